// The target window (SetHWnd) and the capture of one of its rectangles into a slot (SnapShot).
#pragma once

#include <cstdint>

#include "frame/frame.h"
#include "snapshot/snapshot.h"

namespace vx {

// Makes `hWnd` the target (null: the desktop, measured by its client area); outlines it in green
// when overlays are on and traces its title and screen rectangle when text tracing is on.
void setTargetWindow(Frame frame, SnapShotState& state, Hwnd hWnd, bool clientOnly);

// What SetHWnd traces and outlines: the client area (clientOnly) or the whole window on the screen, its
// right and bottom edges just outside it; all zero when the window cannot be measured.
Rect targetOnScreen(Screen& display, Hwnd wnd, bool clientOnly);

// Chooses what captures read: 0 what the screen shows, 1 the window's own content (PrintWindow).
// Returns the previous mode, or -1 with a traced error for any other value.
int chooseCaptureMode(Frame frame, SnapShotState& state, int mode);

// Captures the inclusive rectangle (left, top, right, bottom) of the target window into slot
// `noSnapShot`; (0, 0, 0, 0) means the whole measured area. 1 on success, else 0.
int takeSnapShot(Frame frame, SnapShotState& state, int left, int top, int right, int bottom, int noSnapShot);

// The target's client area (clientOnly) or whole window, relative to the window's top-left corner;
// its width and height are the measured area. A window the screen cannot measure gives an empty area
// (all zero), so only (0, 0, 0, 0) still fits, and that capture then fails.
Rect getTargetArea(Screen& display, Hwnd wnd, bool clientOnly);

// Pixel kernels of the capture, apart so they can be tested and timed on their own.
// Clears the undefined top byte of every pixel, or applies the 16-bit mask 0xF8F8F8.
void finishCapturedPixels(uint32_t* pixels, size_t count, bool b16Bits);

}  // namespace vx
