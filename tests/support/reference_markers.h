// The reference circle-marker search: the pattern test and the column-by-column anchor visit written
// plainly from their described steps. The oracle of the differential tests and the baseline of the
// benchmarks.
#pragma once

#include <cstdint>

#include "snapshot/snapshot.h"

namespace vxref {
namespace markers {

bool IsCircleAt(const vx::CSnapShot& slot, bool red, int32_t x, int32_t y, bool bStrict);

struct Found {
    bool found = false;
    int32_t X = 0, Y = 0;  // window coordinates: the caller's point when nothing is found
};

// The search on a filled slot, from the reference point (X, Y) in window coordinates.
Found FindCircle(const vx::CSnapShot& slot, bool red, int32_t X, int32_t Y, bool bStrict, bool isometric);

}  // namespace markers
}  // namespace vxref
