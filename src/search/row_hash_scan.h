// The exact picture search when every picture pixel counts, with the picture's rows as units: its
// cost does not depend on the content, so the candidate pass hands over to it when checking
// candidates grows costly (many near-matches) and for every match of a repetitive scene.
#pragma once

#include "frame/memory.h"
#include "search/image_kernels.h"
#include "search/image_scan.h"

namespace vx {

// The nearest match (the first in row order among equals) into `out`. `care` holds the picture's
// lanes, every one set.
void rowHashNearest(const PixelView& snapshot, const ImageQuery& q, const ImageKernels& kernels,
                    const uint32_t* care, ImageMatch* out);

// Every match, in row order, into `all` (emptied first).
void rowHashEvery(const PixelView& snapshot, const ImageQuery& q, const ImageKernels& kernels,
                  const uint32_t* care, Vector<MatchedPlacement>* all);

}  // namespace vx
