// The debug drawings' colours and shapes, drawn on a window by the screen's outline().
#pragma once

#include <cstdint>

#include "platform/screen.h"

namespace vx {

// The overlay colours, 0x00RRGGBB.
inline constexpr uint32_t kOverlayRed = 0xFF0000;
inline constexpr uint32_t kOverlayGreen = 0x00FF00;
inline constexpr uint32_t kOverlayBlue = 0x0000FF;

// A shape with GDI's edges: right and bottom exclusive.
inline Shape outlineShape(Shape::Kind kind, uint32_t color, int left, int top, int right, int bottom) {
    Shape s;
    s.m_Kind = kind;
    s.m_Color = color;
    s.m_Box = Rect{left, top, right, bottom};
    return s;
}

}  // namespace vx
