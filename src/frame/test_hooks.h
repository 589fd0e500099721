// What a test may change in one library to reach paths a real run seldom takes: a lower memory
// limit, an allocator that runs dry, and the choice between strategies that give the same answers.
// The library owns one; its layers read it through their state, and nothing but tests sets it.
#pragma once

#include <cstddef>

namespace vx {

// GetRawData reports a slot's size in bytes as a signed 32-bit int, so no slot holds more.
inline constexpr size_t kMaxSlotBytes = 0x7FFFFFFF;

// Whether list matching uses the colour table: when it pays (the default), always, or never.
enum class TablePolicy { kAutomatic, kAlways, kNever };

// std::malloc behind a function of our own: MinGW resolves the address of the C runtime's malloc
// to null in a static initialiser of the DLL, so it cannot be taken directly.
void* systemAllocate(size_t bytes);

struct TestHooks {
    // The largest buffer a capture, duplication or picture may allocate.
    size_t m_MaxSlotBytes = kMaxSlotBytes;
    // Where the savers' and loaders' pixel copies come from.
    void* (*m_Allocate)(size_t bytes) = systemAllocate;
    TablePolicy m_TablePolicy = TablePolicy::kAutomatic;
    // Sends an exact picture search to its rows-as-units scan at once.
    bool m_ImageRowsAsUnits = false;
};

// The hooks of a state that no library has given its own: every default.
const TestHooks& defaultTestHooks();

}  // namespace vx
