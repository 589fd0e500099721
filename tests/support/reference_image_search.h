// The reference picture search and crop: plain implementations written straight from the rules
// (every placement, every picture pixel, a linear walk of the excluded areas), with no tracer and no
// screen. The oracle of the picture-search differential tests and the baseline of its benchmark.
#pragma once

#include <cstdint>
#include <vector>

#include "support/reference_search.h"

namespace vxref {

struct RefImageSearch {
    int result = 0;
    int32_t X = 0;  // unchanged unless found
    int32_t Y = 0;
    bool refused = false;  // bad input: a traced error
};

// The snapshot, areas and distance mode come from `w`; `image` is the picture's slot (no pixels: a
// refused slot).
RefImageSearch ImageSearch(const RefWorld& w, const RefSlot& image, int32_t X, int32_t Y,
                           int32_t ShadeVariation, int32_t TransColor, int32_t MaxMisses);

// The pixels of the inclusive window rectangle of `s`, row by row; empty when the rectangle is not
// inside the slot.
std::vector<uint32_t> CropPixels(const RefSlot& s, int32_t left, int32_t top, int32_t right, int32_t bottom);

}  // namespace vxref
