// The matching state of a library: the colour list, the distance mode, the excluded areas and the
// cached list table.
#pragma once

#include "match/color_tables.h"
#include "match/colors.h"
#include "match/excluded.h"

namespace vx {

// Whether list matching uses the colour table: when it pays (the default), always, or never. Tests
// set it per library to reach every path.
enum class TablePolicy { Automatic, Always, Never };

struct MatchState {
    ColorTable ColorList;
    bool bDofusDistanceMode = false;
    ExcludedAreaTable ExcludedAreaList;
    // The list table the searches last built: a cache, rebuilt when the list or the variation differs
    // from the one it was built for, so searches that only read the state may refresh it.
    mutable ColorTableCache colorTables;
    TablePolicy tablePolicy = TablePolicy::Automatic;
    // The table of the picture search's rare colours (its own, so that it never evicts the list's).
    mutable ColorTableCache imageTables;
    // Tests set it to send an exact picture search to its rows-as-units scan at once.
    bool imageRowsAsUnits = false;
};

}  // namespace vx
