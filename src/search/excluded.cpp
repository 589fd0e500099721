/*
 * Linear scan of the excluded areas, returning at the first area of the same window whose
 * inclusive edges contain the point.
 */
#include "search/excluded.h"

namespace vx {

bool IsExcluded(const ExcludedAreaTable& list, int32_t x, int32_t y, Hwnd wnd) {
    for (int32_t i = 0; i < list.count; ++i) {
        const ExcludedArea& a = list.areas[i];
        if (a.hWnd == wnd && a.left <= x && a.top <= y && x <= a.right && y <= a.bottom) return true;
    }
    return false;
}

}  // namespace vx
