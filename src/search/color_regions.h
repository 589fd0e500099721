// The regions of a colour: the matching pixels of a snapshot grouped into 8-connected regions.
#pragma once

#include <cstdint>

#include "frame/frame.h"
#include "match/match_state.h"
#include "snapshot/snapshot.h"

namespace vx {

// ColorRegions: the regions of at least MinPixels pixels matching Color (-1: any listed colour)
// within ShadeVariation (exact at 0 or below), excluded pixels left out, as records (left, top,
// right, bottom, pixels), largest first. Returns how many regions there are, of which the first
// MaxResults are written; -1 with a traced error on bad input.
int findColorRegions(Frame frame, SlotTable& slots, const MatchState& match, int32_t Color,
                     int32_t ShadeVariation, int32_t MinPixels, int32_t NoSnapShot, int32_t MaxResults,
                     int32_t* Results);

}  // namespace vx
