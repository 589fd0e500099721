// The reference change detection: the comparisons and the colour filter written plainly from their
// described steps (one pixel at a time, a division for every differing pixel, a linear area walk),
// with no tracer and no screen. The oracle of the differential tests and a baseline of the benchmarks.
#pragma once

#include <cstdint>

#include "match/colors.h"
#include "match/excluded.h"
#include "snapshot/snapshot.h"

namespace vxref {
namespace compare {

struct FirstChange {
    int result = 0;
    bool refused = false;  // not the same rectangle
    int32_t x = 0, y = 0;  // snapshot-relative
    uint32_t from = 0, to = 0;
};

struct ChangedArea {
    int result = 0;
    bool refused = false;  // not the same rectangle and window: the outputs are not written
    int32_t left = 0, top = 0, right = 0, bottom = 0, NbChangedPixels = 0;
};

// Both slots must be filled (the slot checks are not repeated here).
FirstChange HasChanged(const vx::CSnapShot& s1, const vx::CSnapShot& s2, const vx::ExcludedAreaTable& areas);
ChangedArea LocalizeChanges(const vx::CSnapShot& s1, const vx::CSnapShot& s2,
                            const vx::ExcludedAreaTable& areas);
// -1 when refused.
int KeepChanges(vx::CSnapShot& s1, const vx::CSnapShot& s2);
int KeepColor(vx::CSnapShot& s, const vx::ListedColors& colors, int32_t Color, int32_t ShadeVariation);

}  // namespace compare
}  // namespace vxref
