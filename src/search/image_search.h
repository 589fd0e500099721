// The picture search: where the picture of one slot appears in another, within a shade, with some
// pixels ignored and a number of misses allowed, nearest a reference point.
#pragma once

#include <cstdint>

#include "frame/frame.h"
#include "match/match_state.h"
#include "snapshot/snapshot.h"

namespace vx {

// ImageSearch: checks the arguments and both slots, scans (search/image_scan.h), outlines the match
// when debug graphics are on, traces, and writes *X and *Y (the match's top-left corner in window
// coordinates) only when found. 1 when found; 0 when not, or refused with a traced error.
int ImageSearch(Frame frame, SlotTable& slots, const MatchState& match, int32_t NoImage, int32_t* X,
                int32_t* Y, int32_t ShadeVariation, int32_t TransColor, int32_t MaxMisses,
                int32_t NoSnapShot);

}  // namespace vx
