// GenericColorSearch: the nearest square spot (or single pixel) of matching pixels in a snapshot.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "frame/frame.h"
#include "search/search_state.h"
#include "snapshot/snapshot.h"

namespace vx {

// How a search ended. Refused: a null argument, a refused snapshot or no memory, traced as an
// error, with X and Y untouched (the front-ends must not take it for an answer).
enum class SearchOutcome { Refused, NotFound, Found };

// The spot search of one slot: clamps *NbPixel to Size * Size, checks the slot, scans, recounts,
// draws the overlay when asked, traces, and writes *NbPixel, *X and *Y unless refused.
SearchOutcome GenericColorSearch(Frame frame, SlotTable& slots, const SearchState& search, int32_t Size,
                                 int32_t* NbPixel, int32_t* X, int32_t* Y, int32_t Color,
                                 int32_t ShadeVariation, int32_t NoSnapShot);

// Wraps a 64-bit value to 32 bits, as a 32-bit computation would have given it.
inline int32_t Wrap32(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// Clamps a 64-bit value into the 32-bit range.
inline int32_t Saturate32(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// Traces "<label> : the argument <name> is a null pointer" for the first null pointer of the list;
// true when none is null.
bool CheckPointers(CTracer& tracer, const char* label,
                   std::initializer_list<std::pair<const char*, const void*>> args);

}  // namespace vx
