// Rectangles of a window whose pixels the searches and change detection ignore.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/cpu_level.h"
#include "frame/memory.h"
#include "frame/tracer.h"
#include "platform/types.h"
#include "snapshot/snapshot.h"

namespace vx {

inline constexpr int MAX_EXCLUDED_AREAS = 1024;

struct ExcludedArea {
    Hwnd m_Wnd = nullptr;
    int32_t m_Left = 0, m_Top = 0, m_Right = 0, m_Bottom = 0;
};

struct ExcludedAreaTable {
    ExcludedArea m_Areas[MAX_EXCLUDED_AREAS];
    int32_t m_Count = 0;
};

// Records an area of `wnd` (window coordinates, inclusive), with its trace; a full table ignores it.
void excludeArea(CTracer& tracer, ExcludedAreaTable& list, Hwnd wnd, int32_t left, int32_t top, int32_t right,
                 int32_t bottom);

// True when (x, y) lies in an area recorded for `wnd` (inclusive edges, first match wins).
bool inExcludedArea(const ExcludedAreaTable& list, int32_t x, int32_t y, Hwnd wnd);

// The same for a snapshot-relative position of a slot: its window point and window.
inline bool IsExcludedInSnapShot(const ExcludedAreaTable& list, const CSnapShot& slot, int32_t x, int32_t y) {
    return inExcludedArea(list, x + slot.m_Left, y + slot.m_Top, slot.m_hWnd);
}

// The areas of one slot's window resolved once for a search or a comparison: clipped to a box of the
// snapshot and swept down its rows, keeping for each column the number of areas that cover it in the
// current row.
class ExcludedRows {
  public:
    // Keeps the areas of `slot`'s window that meet columns c0..c1 and rows r0..r1 (snapshot-relative,
    // inclusive); `cpu` picks the kernel that clears match bytes.
    void init(const ExcludedAreaTable& list, const CSnapShot& slot, int32_t c0, int32_t c1, int32_t r0,
              int32_t r1, CpuLevel cpu);
    // Clears the match bytes of row r that lie in an area; match[i] is column `from` + i. Rows must
    // come in increasing order.
    void apply(int32_t r, int32_t from, size_t n, uint8_t* match);
    // True when (c, r) lies in an area. Rows must come in increasing order.
    bool covers(int32_t r, int32_t c) {
        if (m_ByTop.empty()) return false;
        advance(r);
        return m_Active > 0 && m_Cover[static_cast<size_t>(c - m_C0)] != 0;
    }
    bool empty() const { return m_ByTop.empty(); }

  private:
    struct Box {
        int32_t m_Left, m_Top, m_Right, m_Bottom;  // relative to (c0, r0)
    };
    void cover(const Box& b, int delta);
    // Brings the column cover to row r.
    void advance(int32_t r);

    Vector<Box> m_ByTop, m_ByBottom;
    Vector<uint16_t> m_Cover;  // per column of the box
    size_t m_Started = 0, m_Ended = 0;
    int32_t m_Active = 0, m_C0 = 0, m_R0 = 0;
    void (*m_ClearCovered)(uint8_t* match, const uint16_t* cover, size_t n) = nullptr;
};

}  // namespace vx
