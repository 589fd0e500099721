// The references of the board reads: a set of pictures searched one placement at a time (every
// placement of every picture, each counted pixel by pixel, then the one-object rule settled by
// comparing each candidate with every one kept), and the colour mask pixel by pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "support/reference_all.h"

namespace vxref {

// ImageSetSearchAll: records (left, top, misses, index). An image without pixels refuses the call.
RefRecords imageSetSearchAll(const RefWorld& w, const std::vector<RefSlot>& images, int32_t XRef, int32_t YRef,
                             int32_t ShadeVariation, int32_t TransColor, int32_t MaxMisses, int32_t Flags);

// ColorMask: the count (-1 when refused) and one byte per pixel of the slot, row after row.
int colorMask(const RefWorld& w, int32_t Color, int32_t ShadeVariation, std::vector<uint8_t>* mask);

}  // namespace vxref
