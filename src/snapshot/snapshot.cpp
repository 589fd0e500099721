#include "snapshot/snapshot.h"

#include <cstdlib>

namespace vx {

bool CSnapShot::Resize(size_t bytes) {
    void* block = std::realloc(m_pPixels, bytes == 0 ? 1 : bytes);
    if (!block) return false;
    m_pPixels = static_cast<uint32_t*>(block);
    return true;
}

void CSnapShot::Release() {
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
