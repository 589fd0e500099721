// Image output exports.
#include "exports/library.h"
#include "output/bmp_output.h"
#include "output/image_output.h"

namespace vx {

void Library::ProcessDetach(bool processExit) {
    if (processExit)
        os.pictures.abandonSession();
    else
        os.pictures.stopSession();
}

bool Library::SaveBMP(int NoSnapShot, const char* FileName) {
    return vx::SaveBMP(frame(), snapshots.SnapShotTable, output, NoSnapShot, FileName);
}

bool Library::SaveJPG(int NoSnapShot, const char* FileName, int Quality) {
    return vx::SaveJPG(frame(), snapshots.SnapShotTable, output, NoSnapShot, FileName, Quality);
}

bool Library::DrawSnapShot(int NoSnapShot) {
    return vx::DrawSnapShot(frame(), snapshots.SnapShotTable, NoSnapShot);
}

void Library::StartGDIplus() {
    if (const char* refusal = os.pictures.refusal()) {
        tracer.Trace(TRACE_ERROR, "StartGDIplus : %s\n", refusal);
        return;
    }
    os.pictures.startSession();
}

void Library::StopGDIplus() { os.pictures.stopSession(); }

int Library::LoadSnapShot(const char* FileName, int NoSnapShot) {
    return vx::LoadSnapShot(frame(), snapshots, output, FileName, NoSnapShot) ? 1 : 0;
}

int Library::SavePNG(int NoSnapShot, const char* FileName) {
    return vx::SavePNG(frame(), snapshots.SnapShotTable, output, NoSnapShot, FileName) ? 1 : 0;
}

int Library::SetPictureLimit(int MaxPixels) { return vx::setPictureLimit(tracer, output, MaxPixels); }

// Not traced: a host reads it right after a save, and the save's own line already names the file.
const char* Library::GetLastFileName() { return output.LastFileName; }

}  // namespace vx
