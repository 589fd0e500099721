// What the savers share: the record of the last file written.
#include <cstdio>
#include <cstdlib>

#include "output/output_state.h"

namespace vx {

void RecordSavedFile(OutputState& state, const char* path) {
    std::snprintf(state.LastFileName, sizeof state.LastFileName, "%s", path);
}

}  // namespace vx
