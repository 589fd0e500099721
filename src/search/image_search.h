// The picture search: where the picture of one slot appears in another, within a shade, with some
// pixels ignored and a number of misses allowed, nearest a reference point.
#pragma once

#include <cstdint>
#include <memory>

#include "frame/frame.h"
#include "frame/memory.h"
#include "match/match_state.h"
#include "snapshot/snapshot.h"

namespace vx {

// ImageSearch: checks the arguments and both slots, scans (search/image_scan.h), outlines the match
// when debug graphics are on, traces, and writes *X and *Y (the match's top-left corner in window
// coordinates) only when found. 1 when found; 0 when not, or refused with a traced error.
int searchPicture(Frame frame, SlotTable& slots, const MatchState& match, int32_t NoImage, int32_t* X,
                  int32_t* Y, int32_t ShadeVariation, int32_t TransColor, int32_t MaxMisses,
                  int32_t NoSnapShot);

// The excluded pixels of the slot's window as one byte per pixel (1: excluded), or null when no area
// meets the slot.
Buffer<uint8_t> blockedPixels(const MatchState& state, const CSnapShot& slot, CpuLevel cpu);

// Outlines a match of w x h at (x, y) in red and circles the reference point (refX, refY) in blue, on
// the slot's window (window coordinates).
void drawMatch(Frame& f, const CSnapShot& slot, int32_t x, int32_t y, int32_t w, int32_t h, int32_t refX,
               int32_t refY);

}  // namespace vx
