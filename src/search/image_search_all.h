// Every placement of a picture at once, and the misses of one placement.
#pragma once

#include <cstdint>

#include "frame/frame.h"
#include "match/match_state.h"
#include "snapshot/snapshot.h"

namespace vx {

// ImageSearchAll: every placement that ImageSearch would accept, overlapping ones reduced to the one
// with fewest misses (then nearest, then first in row order), as records (left, top, misses) nearest
// first. Returns how many there are, of which the first MaxResults are written; -1 with a traced
// error on bad input.
int searchEveryPicture(Frame frame, SlotTable& slots, const MatchState& match, int32_t NoImage, int32_t XRef,
                       int32_t YRef, int32_t ShadeVariation, int32_t TransColor, int32_t MaxMisses,
                       int32_t NoSnapShot, int32_t MaxResults, int32_t* Results);

// ImageMisses: the misses of the picture placed with its top-left corner at (X, Y), by ImageSearch's
// rules; -1 with a traced error for a bad slot, a negative shade or a placement outside the snapshot.
int countPictureMisses(Frame frame, SlotTable& slots, const MatchState& match, int32_t NoImage, int32_t X,
                       int32_t Y, int32_t ShadeVariation, int32_t TransColor, int32_t NoSnapShot);

}  // namespace vx
