// The colour search's process-wide state: the colour list, the distance mode and the excluded areas.
#pragma once

#include "search/color_tables.h"
#include "search/colors.h"
#include "search/excluded.h"

namespace vx {

struct SearchState {
    ColorTable ColorList;
    bool bDofusDistanceMode = false;
    ExcludedAreaTable ExcludedAreaList;
    // The list table the searches last built: a cache, rebuilt when the list or the variation differs
    // from the one it was built for, so searches that only read the state may refresh it.
    mutable ColorTableCache colorTables;
};

}  // namespace vx
