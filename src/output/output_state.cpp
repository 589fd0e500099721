// What the savers share: the record of the last file written.
#include <cstdio>
#include <cstdlib>

#include "output/output_state.h"

namespace vx {

void recordSavedFile(OutputState& state, const char* path) {
    std::snprintf(state.m_LastFileName, sizeof state.m_LastFileName, "%s", path);
}

}  // namespace vx
