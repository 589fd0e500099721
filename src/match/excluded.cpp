#include "match/excluded.h"

#include <algorithm>
#include <new>

#include "match/match_kernels.h"

namespace vx {

void AddExcludedArea(CTracer& tracer, ExcludedAreaTable& list, Hwnd wnd, int32_t left, int32_t top,
                     int32_t right, int32_t bottom) {
    if (list.count >= MAX_EXCLUDED_AREAS) return;
    list.areas[list.count++] = ExcludedArea{wnd, left, top, right, bottom};
    tracer.Trace(TRACE_INFO, "AddExcluded (%d,%d,%d,%d) => %d rect known\n", left, top, right, bottom,
                 list.count);
}

bool IsExcluded(const ExcludedAreaTable& list, int32_t x, int32_t y, Hwnd wnd) {
    for (int32_t i = 0; i < list.count; ++i) {
        const ExcludedArea& a = list.areas[i];
        if (a.hWnd == wnd && a.left <= x && a.top <= y && x <= a.right && y <= a.bottom) return true;
    }
    return false;
}

bool ExcludedRows::init(const ExcludedAreaTable& list, const CSnapShot& slot, int32_t c0, int32_t c1,
                        int32_t r0, int32_t r1, CpuLevel cpu) {
    clearCovered_ = MatchKernelsFor(cpu).clearCovered;
    byTop_.clear();
    byBottom_.clear();
    started_ = ended_ = 0;
    active_ = 0;
    c0_ = c0;
    r0_ = r0;
    try {
        for (int32_t i = 0; i < std::min(list.count, MAX_EXCLUDED_AREAS); ++i) {
            const ExcludedArea& a = list.areas[i];
            if (a.hWnd != slot.m_hWnd) continue;
            // Window coordinates to box coordinates, in 64 bits: nothing wraps at the far edges.
            const int64_t left = std::max<int64_t>(int64_t{a.left} - slot.m_Left, c0) - c0;
            const int64_t right = std::min<int64_t>(int64_t{a.right} - slot.m_Left, c1) - c0;
            const int64_t top = std::max<int64_t>(int64_t{a.top} - slot.m_Top, r0) - r0;
            const int64_t bottom = std::min<int64_t>(int64_t{a.bottom} - slot.m_Top, r1) - r0;
            if (left > right || top > bottom) continue;
            byTop_.push_back(Box{static_cast<int32_t>(left), static_cast<int32_t>(top),
                                 static_cast<int32_t>(right), static_cast<int32_t>(bottom)});
        }
        if (byTop_.empty()) return true;
        byBottom_ = byTop_;
        cover_.assign(static_cast<size_t>(c1 - c0) + 1, 0);
    } catch (const std::bad_alloc&) {
        byTop_.clear();
        return false;
    }
    std::stable_sort(byTop_.begin(), byTop_.end(), [](const Box& a, const Box& b) { return a.top < b.top; });
    std::stable_sort(byBottom_.begin(), byBottom_.end(),
                     [](const Box& a, const Box& b) { return a.bottom < b.bottom; });
    return true;
}

void ExcludedRows::cover(const Box& b, int delta) {
    uint16_t* c = cover_.data();
    for (int32_t i = b.left; i <= b.right; ++i) c[i] = static_cast<uint16_t>(c[i] + delta);
}

void ExcludedRows::advance(int32_t r) {
    const int32_t row = r - r0_;
    // Areas that begin at or above this row join before those that ended above it leave, so an
    // area passed over entirely joins and leaves.
    for (; started_ < byTop_.size() && byTop_[started_].top <= row; ++started_, ++active_)
        cover(byTop_[started_], +1);
    for (; ended_ < byBottom_.size() && byBottom_[ended_].bottom < row; ++ended_, --active_)
        cover(byBottom_[ended_], -1);
}

void ExcludedRows::apply(int32_t r, int32_t from, size_t n, uint8_t* match) {
    if (byTop_.empty()) return;
    advance(r);
    if (active_ > 0) clearCovered_(match, cover_.data() + (from - c0_), n);
}

}  // namespace vx
