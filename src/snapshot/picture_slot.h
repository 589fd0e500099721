// A picture read from a file put into a slot: the size checks every format shares, and the slot's
// fields set as if the picture had been captured from the target window at (0, 0).
#pragma once

#include <cstdint>
#include <string>

#include "frame/frame.h"
#include "snapshot/snapshot.h"

namespace vx {

// Why a picture of width x height pixels cannot go into a slot (a side above kMaxPictureSide, or more
// bytes than `maxSlotBytes`); empty when it can.
std::string pictureSizeRefusal(int64_t width, int64_t height, size_t maxSlotBytes);

// Gives `slot` the buffer `pixels` (width x height, top row first, from std::malloc; the slot owns it
// from now on, its previous buffer is freed) with the rectangle (0, 0, width - 1, height - 1) and the
// current target window and client-only flag, so that excluded areas and searches work on it as on a
// capture of that window.
void installPicture(Screen& display, SnapShotState& state, CSnapShot& slot, uint32_t* pixels, int width,
                    int height);

// The same fields for a slot whose buffer already holds width x height pixels.
void placePicture(Screen& display, SnapShotState& state, CSnapShot& slot, int width, int height);

}  // namespace vx
