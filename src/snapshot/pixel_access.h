// Direct access to a slot's pixels: lending the buffer, reading and writing one pixel, duplicating a
// slot. None of these restarts the process stopwatch, draws or traces on success.
#pragma once

#include <cstdint>

#include "frame/tracer.h"
#include "snapshot/snapshot.h"

namespace vx {

// The slot's own buffer (no copy) and its size in bytes through pSize, or null and size 0.
// A null pSize is allowed: the buffer is still returned, the size is just not reported.
uint32_t* lendPixels(CTracer& tracer, SlotTable& table, int n, int* pSize);
// The pixel at window position (x, y) of slot `snap`, or -1 (also the value of a pixel 0xFFFFFFFF).
int readPixel(CTracer& tracer, SlotTable& table, int x, int y, int snap);
// Stores `color` unchanged at window position (x, y); false when nothing was written.
bool writePixel(CTracer& tracer, SlotTable& table, int x, int y, int color, int snap);
// Makes slot `dest` an independent copy of slot `src`: pixels, size, rectangle, window, flag and
// screen position.
bool copySnapShot(CTracer& tracer, SlotTable& table, int src, int dest);
// Makes slot `dest` hold the inclusive rectangle (left, top, right, bottom) of slot `src`, given in
// src's window coordinates: its pixels, that rectangle as its own, src's window, flag and the screen
// position of the rectangle. The rectangle must lie inside src; `dest` may be `src`. 1, or 0 with a
// traced error and `dest` unchanged.
int cropToSlot(CTracer& tracer, SlotTable& table, int src, int left, int top, int right, int bottom,
               int dest);

}  // namespace vx
