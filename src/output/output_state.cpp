// What the savers share: the allocator and the record of the last file written.
#include <cstdio>
#include <cstdlib>

#include "output/output_state.h"

namespace vx {

void* SystemAllocate(size_t bytes) { return std::malloc(bytes); }

void RecordSavedFile(OutputState& state, const char* path) {
    std::snprintf(state.LastFileName, sizeof state.LastFileName, "%s", path);
}

}  // namespace vx
