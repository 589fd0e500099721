#include "frame/test_hooks.h"

#include <cstdlib>

namespace vx {

void* SystemAllocate(size_t bytes) { return std::malloc(bytes); }

const TestHooks& DefaultTestHooks() {
    static const TestHooks kDefaults;
    return kDefaults;
}

}  // namespace vx
