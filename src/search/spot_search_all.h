// Every spot of a colour at once: the windows of the spot search that hold enough matching pixels,
// one per object.
#pragma once

#include <cstdint>

#include "frame/frame.h"
#include "match/match_state.h"
#include "snapshot/snapshot.h"

namespace vx {

// GenericColorSearchAll: the Size x Size windows holding at least NbPixel matching pixels (lowered to
// Size * Size; every window at 0 or below), overlapping ones reduced to the one with most pixels
// (then nearest, then first in row order), as records (x, y, pixels) nearest first: (x, y) where
// GenericColorSearch would report that window. Returns how many there are, of which the first
// MaxResults are written; -1 with a traced error on bad input.
int searchEverySpot(Frame frame, SlotTable& slots, const MatchState& match, int32_t Size, int32_t NbPixel,
                    int32_t XRef, int32_t YRef, int32_t Color, int32_t ShadeVariation, int32_t NoSnapShot,
                    int32_t MaxResults, int32_t* Results);

}  // namespace vx
