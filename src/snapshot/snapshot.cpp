/*
 * Manages slot buffers: resizeSlot checks a width x height request against the hooks' byte limit
 * before CSnapShot::resize reallocates, release frees, and CheckSnapShot maps a number to a filled
 * slot or traces why not.
 */
#include "snapshot/snapshot.h"

#include <cstdlib>

namespace vx {

bool CSnapShot::resize(size_t bytes) {
    // Zero bytes becomes 1 so a block is always asked for; on failure realloc keeps the old block,
    // so the slot is untouched.
    void* block = std::realloc(m_pPixels, bytes == 0 ? 1 : bytes);
    if (!block) return false;
    m_pPixels = static_cast<uint32_t*>(block);
    return true;
}

bool SlotTable::resizeSlot(CSnapShot& slot, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    // At most (2^31 - 1)^2 * 4 bytes: fits 64 bits, so the product cannot wrap before the test.
    const uint64_t bytes = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height) * 4u;
    if (bytes > m_Hooks->m_MaxSlotBytes) return false;
    return slot.resize(static_cast<size_t>(bytes));
}

void CSnapShot::release() {
    std::free(m_pPixels);
    m_pPixels = nullptr;
}

CSnapShot* CheckSnapShot(CTracer& tracer, SlotTable& table, int n, const char* label) {
    if (n < 0 || n >= MAX_SNAPSHOTS) {
        tracer.Trace(TRACE_ERROR, "%s : The SnapShot N\xB0%d do not exist\n", label, n);
        return nullptr;
    }
    CSnapShot& slot = table[n];
    if (!slot.m_pPixels) {
        tracer.Trace(TRACE_ERROR, "%s : The SnapShot N\xB0%d is not properly initialized\n", label, n);
        return nullptr;
    }
    return &slot;
}

}  // namespace vx
