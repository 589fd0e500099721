// The overlay-drawing steps: a window (or screen) DC with the stock DC pen and a hollow or DC brush,
// given back in the reverse order when the overlay goes out of scope.
#pragma once

#include <cstdint>

#include "platform/display.h"

namespace vx {

// COLORREF values (0x00BBGGRR) of the overlay colours.
inline constexpr uint32_t kColorrefRed = 0x0000FF;
inline constexpr uint32_t kColorrefGreen = 0x00FF00;
inline constexpr uint32_t kColorrefBlue = 0xFF0000;

class Overlay {
  public:
    // The client-area DC of `wnd` when clientOnly, else its whole-window DC. With `filled`, the
    // stock DC brush takes the pen colour; otherwise the hollow brush is used. Draws nothing when
    // no DC can be had.
    Overlay(Display& display, Hwnd wnd, bool clientOnly, uint32_t penColor, bool filled = false);
    // The screen DC (GetDC of no window), which is not tested for null.
    static Overlay OnScreen(Display& display, uint32_t penColor);
    ~Overlay();
    Overlay(Overlay&& other) noexcept;
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;
    Overlay& operator=(Overlay&&) = delete;

    explicit operator bool() const { return static_cast<bool>(m_Dc); }
    Hdc dc() const { return m_Dc.get(); }
    void setPenColor(uint32_t colorref);
    void rectangle(int left, int top, int right, int bottom);
    void ellipse(int left, int top, int right, int bottom);

  private:
    Overlay(Display& display, ScopedDc dc, uint32_t penColor, bool filled, bool forceSelect);
    void select(uint32_t penColor, bool filled);

    Display& m_Display;
    ScopedDc m_Dc;  // given back after the destructor has put the old pen and brush back
    GdiObject m_OldPen = nullptr;
    GdiObject m_OldBrush = nullptr;
    bool m_Selected = false;
};

}  // namespace vx
