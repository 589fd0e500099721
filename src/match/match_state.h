// The matching state of a library: the colour list, the distance mode, the excluded areas and the
// cached list table.
#pragma once

#include "frame/test_hooks.h"
#include "match/color_tables.h"
#include "match/colors.h"
#include "match/excluded.h"

namespace vx {

struct MatchState {
    ListedColors ColorList;
    bool bDofusDistanceMode = false;
    ExcludedAreaTable ExcludedAreaList;
    // The list table the searches last built: a cache, rebuilt when the list or the variation differs
    // from the one it was built for, so searches that only read the state may refresh it.
    mutable ColorTableCache m_ColorTables;
    // The table of the picture search's rare colours (its own, so that it never evicts the list's).
    mutable ColorTableCache m_ImageTables;
    const TestHooks* m_Hooks = &defaultTestHooks();
};

}  // namespace vx
