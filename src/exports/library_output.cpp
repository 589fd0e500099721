// Image output exports.
#include "exports/library.h"
#include "output/bmp_output.h"
#include "output/image_output.h"

namespace vx {

void Library::ProcessDetach(bool processExit) {
    if (processExit)
        vx::AbandonGDIplus(output);
    else
        vx::StopGDIplus(os.imaging, output);
}

bool Library::SaveBMP(int NoSnapShot, const char* FileName) {
    return vx::SaveBMP(frame(), snapshots.SnapShotTable, output, NoSnapShot, FileName);
}

bool Library::SaveJPG(int NoSnapShot, const char* FileName, int Quality) {
    return vx::SaveJPG(frame(), snapshots.SnapShotTable, output, NoSnapShot, FileName, Quality);
}

bool Library::DrawSnapShot(int NoSnapShot) {
    return vx::DrawSnapShot(frame(), snapshots.SnapShotTable, output, NoSnapShot);
}

void Library::StartGDIplus() {
    if (!os.imaging.available()) {
        tracer.Trace(TRACE_ERROR, "StartGDIplus : GDI+ can't be loaded from the system folder\n");
        return;
    }
    vx::StartGDIplus(os.imaging, output);
}

void Library::StopGDIplus() { vx::StopGDIplus(os.imaging, output); }

int Library::LoadSnapShot(const char* FileName, int NoSnapShot) {
    return vx::LoadSnapShot(frame(), snapshots, output, FileName, NoSnapShot) ? 1 : 0;
}

int Library::SavePNG(int NoSnapShot, const char* FileName) {
    return vx::SavePNG(frame(), snapshots.SnapShotTable, output, NoSnapShot, FileName) ? 1 : 0;
}

// Not traced: a host reads it right after a save, and the save's own line already names the file.
const char* Library::GetLastFileName() { return output.LastFileName; }

}  // namespace vx
