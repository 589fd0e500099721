// The entry points of the colour search: the spot search itself, its ready-made forms (single
// pixels, listed colours, the two-step progressive match), and the pixel count of a whole snapshot.
#pragma once

#include <cstdint>

#include "frame/frame.h"
#include "match/match_state.h"
#include "snapshot/snapshot.h"

namespace vx {

// How a search ended. Refused: a null argument, a refused snapshot or no memory, traced as an
// error, with X and Y untouched (the front-ends must not take it for an answer).
enum class SearchOutcome { kRefused, kNotFound, kFound };

// The spot search of one slot: clamps *NbPixel to Size * Size, checks the slot, scans, recounts,
// draws the overlay when asked, traces, and writes *NbPixel, *X and *Y unless refused.
SearchOutcome searchSpot(Frame frame, SlotTable& slots, const MatchState& match, int32_t Size,
                         int32_t* NbPixel, int32_t* X, int32_t* Y, int32_t Color, int32_t ShadeVariation,
                         int32_t NoSnapShot);

// The spot search for any listed colour, exact.
int searchListedSpot(Frame frame, SlotTable& slots, const MatchState& match, int32_t Size, int32_t* NbPixel,
                     int32_t* X, int32_t* Y, int32_t NoSnapShot);

// The exact single-pixel search for Color (-1: any listed colour), after a slot check under `label`.
int pixelSearch(Frame frame, SlotTable& slots, const MatchState& match, const char* label, int32_t* X,
                int32_t* Y, int32_t Color, int32_t NoSnapShot);

// An exact match, then (only with a positive variation and when that was not enough) a shade
// match, each asked for OptPixels and judged against *MinPixels.
int searchProgressively(Frame frame, SlotTable& slots, const MatchState& match, int32_t SpotSize,
                        int32_t* MinPixels, int32_t OptPixels, int32_t* XRef, int32_t* YRef, int32_t Color,
                        int32_t ShadeVariation, int32_t NoSnapShot);

// The pixels of the whole slot equal to (or within ShadeVariation of) the masked Color.
int countColor(Frame frame, SlotTable& slots, bool b16Bits, int32_t Color, int32_t NoSnapShot,
               int32_t ShadeVariation);

}  // namespace vx
