// The regions that changed between two snapshots of one area.
#pragma once

#include <cstdint>

#include "frame/frame.h"
#include "match/excluded.h"
#include "snapshot/snapshot.h"

namespace vx {

// ChangedRegions: the pixels LocalizeChanges counts (different, outside excluded areas), grouped so
// that two changed pixels whose Chebyshev distance is at most Gap + 1 share a region, as records
// (left, top, right, bottom, pixels) of the regions of at least MinPixels pixels, largest first.
// Returns how many regions there are, of which the first MaxResults are written; -1 with a traced
// error on bad input.
int findChangedRegions(Frame frame, SlotTable& table, const ExcludedAreaTable& excluded, int32_t NoSnapShot1,
                       int32_t NoSnapShot2, int32_t Gap, int32_t MinPixels, int32_t MaxResults,
                       int32_t* Results);

}  // namespace vx
