// The colour search's process-wide state: the colour list, the distance mode and the excluded areas.
#pragma once

#include "search/colors.h"
#include "search/excluded.h"

namespace vx {

struct SearchState {
    ColorTable ColorList;
    bool bDofusDistanceMode = false;
    ExcludedAreaTable ExcludedAreaList;
};

}  // namespace vx
