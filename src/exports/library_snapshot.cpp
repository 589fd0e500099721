// Target window, capture and snapshot access exports.
#include "exports/library.h"
#include "snapshot/capture.h"
#include "snapshot/pixel_access.h"
#include "snapshot/put_snapshot.h"
#include "snapshot/rect_queries.h"

namespace vx {

// Unlike the per-slot accessors below, which get only the tracer and the slot table, this gets the
// whole frame and the whole snapshot state, as do snapShot, setCaptureMode, putSnapShot and
// getTargetRect.
void Library::setHWnd(Hwnd hWnd, bool bClientOnly) {
    vx::setTargetWindow(frame(), m_Snapshots, hWnd, bClientOnly);
}

// The rectangle and slot number go through unchanged, and the result is whatever takeSnapShot
// returns.
int Library::snapShot(int left, int top, int right, int bottom, int NoSnapShot) {
    return vx::takeSnapShot(frame(), m_Snapshots, left, top, right, bottom, NoSnapShot);
}

int Library::setCaptureMode(int Mode) { return vx::chooseCaptureMode(frame(), m_Snapshots, Mode); }

// The size is written through pSize rather than returned.
uint32_t* Library::getRawData(int NoSnapShot, int* pSize) {
    return vx::lendPixels(m_Tracer, m_Snapshots.SnapShotTable, NoSnapShot, pSize);
}

int Library::vxGetPixel(int x, int y, int Snap) {
    return vx::readPixel(m_Tracer, m_Snapshots.SnapShotTable, x, y, Snap);
}

bool Library::vxSetPixel(int x, int y, int Color, int Snap) {
    return vx::writePixel(m_Tracer, m_Snapshots.SnapShotTable, x, y, Color, Snap);
}

// Copies between two slots of the same table, with src and dest passed as given.
bool Library::duplicateSnapShot(int src, int dest) {
    return vx::copySnapShot(m_Tracer, m_Snapshots.SnapShotTable, src, dest);
}

int Library::cropSnapShot(int NoSrc, int left, int top, int right, int bottom, int NoDest) {
    return vx::cropToSlot(m_Tracer, m_Snapshots.SnapShotTable, NoSrc, left, top, right, bottom, NoDest);
}

// The host's buffer goes through with its own Stride, next to Width and Height.
int Library::putSnapShot(const unsigned int* Pixels, int Width, int Height, int Stride, int NoSnapShot) {
    return vx::putHostPixels(frame(), m_Snapshots, Pixels, Width, Height, Stride, NoSnapShot);
}

int Library::getSnapShotRect(int NoSnapShot, int* left, int* top, int* right, int* bottom) {
    return vx::snapShotRect(m_Tracer, m_Snapshots.SnapShotTable, NoSnapShot, left, top, right, bottom);
}

// Takes no slot number, unlike getSnapShotRect, and asks the same snapshot state that setHWnd is
// given.
int Library::getTargetRect(int* left, int* top, int* right, int* bottom) {
    return vx::targetRect(frame(), m_Snapshots, left, top, right, bottom);
}

}  // namespace vx
