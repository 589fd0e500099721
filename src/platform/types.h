// The plain types the platform services and the core share: window handles, rectangles, points.
#pragma once

#include <cstdint>

namespace vx {

// Window handles are pointer-sized and opaque to the core; traces print their low 32 bits.
struct WindowTag;
using Hwnd = WindowTag*;

// Low 32 bits of a handle, as "%8X" shows it.
template <class H>
inline unsigned handleBits(H h) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(h));
}

// Right and bottom are exclusive where a backend reports a window's rectangles, as Windows does.
struct Rect {
    int32_t m_Left = 0, m_Top = 0, m_Right = 0, m_Bottom = 0;
};

struct Point {
    int32_t m_X = 0, m_Y = 0;
};

}  // namespace vx
