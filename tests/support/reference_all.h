// The references of the searches that answer with every match at once, written plainly from their
// rules: every placement and window counted pixel by pixel, overlaps settled by comparing each
// candidate with every one kept, regions grown by a flood fill, change groups by comparing every pair
// of changed pixels. The oracle of their differential tests and fuzz target.
#pragma once

#include <cstdint>
#include <vector>

#include "support/reference_image_search.h"
#include "support/reference_search.h"

namespace vxref {

// What one call returns: the number of records (-1 when refused) and every record, in order (the
// call writes the first MaxResults of them).
struct RefRecords {
    int result = 0;
    std::vector<int32_t> records;
};

// The misses of `image` at the snapshot-relative placement (x, y), which lies inside the slot.
int64_t RefPlacementMisses(const RefWorld& w, const RefSlot& image, int64_t x, int64_t y, int32_t ShadeVariation,
                           int32_t TransColor);

RefRecords ImageSearchAll(const RefWorld& w, const RefSlot& image, int32_t XRef, int32_t YRef,
                          int32_t ShadeVariation, int32_t TransColor, int32_t MaxMisses);
RefRecords GenericColorSearchAll(const RefWorld& w, int32_t Size, int32_t NbPixel, int32_t XRef, int32_t YRef,
                                 int32_t Color, int32_t ShadeVariation);
RefRecords ColorRegions(const RefWorld& w, int32_t Color, int32_t ShadeVariation, int32_t MinPixels);
// `w` holds the first snapshot and the areas; `second` the other snapshot's pixels (same size).
RefRecords ChangedRegions(const RefWorld& w, const uint32_t* second, int32_t Gap, int32_t MinPixels);
// -1 when refused.
int ImageMisses(const RefWorld& w, const RefSlot& image, int32_t X, int32_t Y, int32_t ShadeVariation,
                int32_t TransColor);

}  // namespace vxref
