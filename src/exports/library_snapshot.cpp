// Target window, capture and snapshot access exports.
#include "exports/library.h"
#include "snapshot/capture.h"
#include "snapshot/pixel_access.h"
#include "snapshot/put_snapshot.h"
#include "snapshot/rect_queries.h"

namespace vx {

void Library::SetHWnd(Hwnd hWnd, bool bClientOnly) { vx::SetHWnd(frame(), snapshots, hWnd, bClientOnly); }

int Library::SnapShot(int left, int top, int right, int bottom, int NoSnapShot) {
    return vx::SnapShot(frame(), snapshots, left, top, right, bottom, NoSnapShot);
}

int Library::SetCaptureMode(int Mode) { return vx::SetCaptureMode(frame(), snapshots, Mode); }

uint32_t* Library::GetRawData(int NoSnapShot, int* pSize) {
    return vx::GetRawData(tracer, snapshots.SnapShotTable, NoSnapShot, pSize);
}

int Library::VxGetPixel(int x, int y, int Snap) {
    return vx::VxGetPixel(tracer, snapshots.SnapShotTable, x, y, Snap);
}

bool Library::VxSetPixel(int x, int y, int Color, int Snap) {
    return vx::VxSetPixel(tracer, snapshots.SnapShotTable, x, y, Color, Snap);
}

bool Library::DuplicateSnapShot(int src, int dest) {
    return vx::DuplicateSnapShot(tracer, snapshots.SnapShotTable, src, dest);
}

int Library::CropSnapShot(int NoSrc, int left, int top, int right, int bottom, int NoDest) {
    return vx::CropSnapShot(tracer, snapshots.SnapShotTable, NoSrc, left, top, right, bottom, NoDest);
}

int Library::PutSnapShot(const unsigned int* Pixels, int Width, int Height, int Stride, int NoSnapShot) {
    return vx::PutSnapShot(frame(), snapshots, Pixels, Width, Height, Stride, NoSnapShot);
}

int Library::GetSnapShotRect(int NoSnapShot, int* left, int* top, int* right, int* bottom) {
    return vx::GetSnapShotRect(tracer, snapshots.SnapShotTable, NoSnapShot, left, top, right, bottom);
}

int Library::GetTargetRect(int* left, int* top, int* right, int* bottom) {
    return vx::GetTargetRect(frame(), snapshots, left, top, right, bottom);
}

}  // namespace vx
