// The colour search's process-wide state: the colour list, the distance mode and the excluded areas.
#pragma once

namespace vx {

struct SearchState {
    bool bDofusDistanceMode = false;
};

}  // namespace vx
