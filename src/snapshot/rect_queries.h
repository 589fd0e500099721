// Where things are: a slot's rectangle in window coordinates (GetSnapShotRect), and the target
// window's rectangle on the screen (GetTargetRect), so that a host keeps no copy of either.
#pragma once

#include "frame/frame.h"
#include "snapshot/snapshot.h"

namespace vx {

// Writes slot `noSnapShot`'s inclusive rectangle (window coordinates). 1, or 0 with a traced error
// and nothing written for an empty or unknown slot or a null output.
int snapShotRect(CTracer& tracer, SlotTable& table, int noSnapShot, int* left, int* top, int* right,
                 int* bottom);

// Writes the inclusive screen rectangle of the target's client area or whole window, as SetHWnd chose:
// its W x H pixels, so that SnapShot(0, 0, right - left, bottom - top, n) captures exactly them. 1, or 0
// with a traced error and nothing written when a pointer is null or the window measures no area.
int targetRect(Frame frame, SnapShotState& state, int* left, int* top, int* right, int* bottom);

}  // namespace vx
