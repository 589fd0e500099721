// Rectangles of a window whose pixels the searches and change detection ignore.
#pragma once

#include <cstdint>

#include "platform/handles.h"
#include "snapshot/snapshot.h"

namespace vx {

inline constexpr int MAX_EXCLUDED_AREAS = 1024;

struct ExcludedArea {
    Hwnd hWnd = nullptr;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct ExcludedAreaTable {
    ExcludedArea areas[MAX_EXCLUDED_AREAS];
    int32_t count = 0;
};

// True when (x, y) lies in an area recorded for `wnd` (inclusive edges, first match wins).
bool IsExcluded(const ExcludedAreaTable& list, int32_t x, int32_t y, Hwnd wnd);

// The same for a snapshot-relative position of a slot: its window point and window.
inline bool IsExcludedInSnapShot(const ExcludedAreaTable& list, const CSnapShot& slot, int32_t x, int32_t y) {
    return IsExcluded(list, x + slot.m_Left, y + slot.m_Top, slot.m_hWnd);
}

}  // namespace vx
