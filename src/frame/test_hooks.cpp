#include "frame/test_hooks.h"

#include "frame/memory.h"

#include <cstdlib>

namespace vx {

void* systemAllocate(size_t bytes) { return std::malloc(bytes); }

const TestHooks& defaultTestHooks() {
    static const TestHooks kDefaults;
    return kDefaults;
}

namespace {

// Per thread, so that calls of two libraries on two threads each reach their own hooks.
thread_local const TestHooks* tCurrentHooks = nullptr;

}  // namespace

const TestHooks& currentHooks() { return tCurrentHooks ? *tCurrentHooks : defaultTestHooks(); }

MemoryScope::MemoryScope(const TestHooks& hooks) : m_Previous(tCurrentHooks) { tCurrentHooks = &hooks; }

MemoryScope::~MemoryScope() { tCurrentHooks = m_Previous; }

}  // namespace vx
