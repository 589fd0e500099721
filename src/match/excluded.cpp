/*
 * Records excluded rectangles per window and, for one search box, turns them into a per-column
 * count of the areas covering the current row. init keeps only the snapshot window's areas, clips
 * them to box columns c0..c1 and rows r0..r1, shifts them to box coordinates, and keeps one copy
 * sorted by top and one by bottom. apply must be given rows that never decrease, because advance
 * only moves its two cursors forward. It then passes the match bytes and the per-column counts to
 * the kernel chosen for the CPU level.
 */
#include "match/excluded.h"

#include <algorithm>
#include <new>

#include "match/match_kernels.h"

namespace vx {

void excludeArea(CTracer& tracer, ExcludedAreaTable& list, Hwnd wnd, int32_t left, int32_t top, int32_t right,
                 int32_t bottom) {
    // A full table drops the area without a trace.
    if (list.m_Count >= MAX_EXCLUDED_AREAS) return;
    list.m_Areas[list.m_Count++] = ExcludedArea{wnd, left, top, right, bottom};
    tracer.Trace(TRACE_INFO, "AddExcluded (%d,%d,%d,%d) => %d rect known\n", left, top, right, bottom,
                 list.m_Count);
}

bool inExcludedArea(const ExcludedAreaTable& list, int32_t x, int32_t y, Hwnd wnd) {
    for (int32_t i = 0; i < list.m_Count; ++i) {
        const ExcludedArea& a = list.m_Areas[i];
        // All four edges are inclusive, and only areas recorded for the same window count.
        if (a.m_Wnd == wnd && a.m_Left <= x && a.m_Top <= y && x <= a.m_Right && y <= a.m_Bottom) return true;
    }
    return false;
}

void ExcludedRows::init(const ExcludedAreaTable& list, const CSnapShot& slot, int32_t c0, int32_t c1,
                        int32_t r0, int32_t r1, CpuLevel cpu) {
    m_ClearCovered = matchKernelsFor(cpu).m_ClearCovered;
    m_ByTop.clear();
    m_ByBottom.clear();
    m_Started = m_Ended = 0;
    m_Active = 0;
    m_C0 = c0;
    m_R0 = r0;
    for (int32_t i = 0; i < std::min(list.m_Count, MAX_EXCLUDED_AREAS); ++i) {
        const ExcludedArea& a = list.m_Areas[i];
        if (a.m_Wnd != slot.m_hWnd) continue;
        // Window coordinates to box coordinates, in 64 bits: nothing wraps at the far edges.
        const int64_t left = std::max<int64_t>(int64_t{a.m_Left} - slot.m_Left, c0) - c0;
        const int64_t right = std::min<int64_t>(int64_t{a.m_Right} - slot.m_Left, c1) - c0;
        const int64_t top = std::max<int64_t>(int64_t{a.m_Top} - slot.m_Top, r0) - r0;
        const int64_t bottom = std::min<int64_t>(int64_t{a.m_Bottom} - slot.m_Top, r1) - r0;
        // An area wholly outside the box, or one whose left lies beyond its right, is dropped
        // here.
        if (left > right || top > bottom) continue;
        m_ByTop.push_back(Box{static_cast<int32_t>(left), static_cast<int32_t>(top),
                             static_cast<int32_t>(right), static_cast<int32_t>(bottom)});
    }
    if (m_ByTop.empty()) return;
    m_ByBottom = m_ByTop;
    m_Cover.assign(static_cast<size_t>(c1 - c0) + 1, 0);
    std::stable_sort(m_ByTop.begin(), m_ByTop.end(),
                     [](const Box& a, const Box& b) { return a.m_Top < b.m_Top; });
    std::stable_sort(m_ByBottom.begin(), m_ByBottom.end(),
                     [](const Box& a, const Box& b) { return a.m_Bottom < b.m_Bottom; });
}

void ExcludedRows::cover(const Box& b, int delta) {
    uint16_t* c = m_Cover.data();
    for (int32_t i = b.m_Left; i <= b.m_Right; ++i) c[i] = static_cast<uint16_t>(c[i] + delta);
}

void ExcludedRows::advance(int32_t r) {
    const int32_t row = r - m_R0;
    // Areas that begin at or above this row join before those that ended above it leave, so an
    // area passed over entirely joins and leaves.
    for (; m_Started < m_ByTop.size() && m_ByTop[m_Started].m_Top <= row; ++m_Started, ++m_Active)
        cover(m_ByTop[m_Started], +1);
    // An area leaves only on the first row below its bottom, so its last row stays covered: top 2
    // and bottom 4 join at row 2 and leave at row 5.
    for (; m_Ended < m_ByBottom.size() && m_ByBottom[m_Ended].m_Bottom < row; ++m_Ended, --m_Active)
        cover(m_ByBottom[m_Ended], -1);
}

void ExcludedRows::apply(int32_t r, int32_t from, size_t n, uint8_t* match) {
    if (m_ByTop.empty()) return;
    advance(r);
    // The counts are read from the box column of `from`, for the n match bytes of this row.
    if (m_Active > 0) m_ClearCovered(match, m_Cover.data() + (from - m_C0), n);
}

}  // namespace vx
