// Image output exports.
#include "exports/library.h"
#include "output/bmp_output.h"
#include "output/image_output.h"

namespace vx {

// At process exit the imaging module is already detached, so the session is abandoned without
// calling it; on a library unload or from the destructor it is stopped normally.
void Library::processDetach(bool processExit) {
    if (processExit)
        m_Os.m_Pictures.abandonSession();
    else
        m_Os.m_Pictures.stopSession();
}

bool Library::saveBmp(int NoSnapShot, const char* FileName) {
    return vx::writeBmpFile(frame(), m_Snapshots.SnapShotTable, m_Output, NoSnapShot, FileName);
}

bool Library::saveJpg(int NoSnapShot, const char* FileName, int Quality) {
    return vx::writeJpegFile(frame(), m_Snapshots.SnapShotTable, m_Output, NoSnapShot, FileName, Quality);
}

bool Library::drawSnapShot(int NoSnapShot) {
    return vx::paintSnapShot(frame(), m_Snapshots.SnapShotTable, NoSnapShot);
}

void Library::startGdiplus() {
    // A refused imaging backend is traced as StartGDIplus's error and no session is attempted.
    if (const char* refusal = m_Os.m_Pictures.refusal()) {
        m_Tracer.Trace(TRACE_ERROR, "StartGDIplus : %s\n", refusal);
        return;
    }
    m_Os.m_Pictures.startSession();
}

void Library::stopGdiplus() { m_Os.m_Pictures.stopSession(); }

int Library::loadSnapShot(const char* FileName, int NoSnapShot) {
    // Takes all of m_Snapshots rather than only the table, unlike the savers; the bool result
    // becomes 1 or 0 for the int export.
    return vx::loadPictureFile(frame(), m_Snapshots, m_Output, FileName, NoSnapShot) ? 1 : 0;
}

int Library::savePng(int NoSnapShot, const char* FileName) {
    return vx::writePngFile(frame(), m_Snapshots.SnapShotTable, m_Output, NoSnapShot, FileName) ? 1 : 0;
}

int Library::setPictureLimit(int MaxPixels) { return vx::choosePictureLimit(m_Tracer, m_Output, MaxPixels); }

// Not traced: a host reads it right after a save, and the save's own line already names the file.
const char* Library::getLastFileName() { return m_Output.m_LastFileName; }

}  // namespace vx
