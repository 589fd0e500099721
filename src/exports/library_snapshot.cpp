// Target window, capture and snapshot access exports.
#include "exports/library.h"

namespace vx {

void Library::SetHWnd(Hwnd, bool) {}
int Library::SnapShot(int, int, int, int, int) { return 0; }
uint32_t* Library::GetRawData(int, int* pSize) {
    if (pSize) *pSize = 0;
    return nullptr;
}
int Library::VxGetPixel(int, int, int) { return -1; }
bool Library::VxSetPixel(int, int, int, int) { return false; }
bool Library::DuplicateSnapShot(int, int) { return false; }

}  // namespace vx
