// The choice among overlapping answers of the searches that answer with every place: one object,
// one answer.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/memory.h"

namespace vx {

// A w x h rectangle at (x, y) (snapshot-relative top-left corner) with what orders it.
struct Placement {
    int64_t m_Distance;  // to the reference point
    int32_t m_X, m_Y;
    int32_t m_Rank;   // smaller first: the misses, or minus the pixel count
    int32_t m_Value;  // what the record reports (misses, pixels)
};

// Orders the placements (given in row order) by rank, then distance, then row order, and keeps each
// whose rectangle overlaps none kept before it. Returns the kept ones nearest first (ties in row order). The
// rectangles all lie inside a W x H snapshot. Memory failures surface as std::bad_alloc.
Vector<Placement> keepApart(Vector<Placement>& all, int32_t w, int32_t h, int32_t W, int32_t H);

}  // namespace vx
