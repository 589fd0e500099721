// Every placement of every picture of a set in one snapshot, and the mask of the pixels that match a
// colour rule: the board reads of a script in one call each.
#pragma once

#include <cstdint>

#include "frame/frame.h"
#include "match/match_state.h"
#include "snapshot/snapshot.h"

namespace vx {

// ImageSetSearchAll: the placements that ImageSearch would accept of each picture of the list (slots
// NoImages[0..NbImages-1], of any sizes; a picture larger than the snapshot has none), as records
// (left, top, misses, index in the list) nearest first (then row order, then the list's order).
// Flags bit 0 keeps every placement; otherwise overlapping placements of the whole set are one
// object, the fewest misses winning, then the earlier picture, then the nearest, then row order.
// Returns how many there are, of which the first MaxResults are written; -1 with a traced error on
// bad input, nothing written.
int searchImageSet(Frame frame, SlotTable& slots, const MatchState& match, const int32_t* NoImages, int32_t NbImages,
                   int32_t XRef, int32_t YRef, int32_t ShadeVariation, int32_t TransColor, int32_t MaxMisses,
                   int32_t Flags, int32_t NoSnapShot, int32_t MaxResults, int32_t* Results);

// ColorMask: one byte per pixel of the slot into Mask (rows Stride bytes apart): 1 where the pixel
// matches Color (-1: any listed colour) within ShadeVariation (exact at 0 or below, as the colour
// searches match) and lies outside the excluded areas, else 0. Returns how many match; -1 with a traced error on bad input, nothing written.
int maskColor(Frame frame, SlotTable& slots, const MatchState& match, int32_t Color, int32_t ShadeVariation,
              int32_t NoSnapShot, uint8_t* Mask, int32_t Stride);

}  // namespace vx
