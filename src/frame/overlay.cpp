#include "frame/overlay.h"

namespace vx {

Overlay::Overlay(Display& display, Hwnd wnd, bool clientOnly, uint32_t penColor, bool filled)
    : Overlay(display, wnd, clientOnly ? display.getDC(wnd) : display.getWindowDC(wnd), penColor, filled,
              false) {}

Overlay::Overlay(Display& display, Hwnd wnd, Hdc dc, uint32_t penColor, bool filled, bool forceSelect)
    : m_Display(display), m_Wnd(wnd), m_Dc(dc) {
    if (m_Dc || forceSelect) select(penColor, filled);
}

Overlay Overlay::OnScreen(Display& display, uint32_t penColor) {
    return Overlay(display, nullptr, display.getDC(nullptr), penColor, false, true);
}

Overlay::Overlay(Overlay&& other) noexcept
    : m_Display(other.m_Display),
      m_Wnd(other.m_Wnd),
      m_Dc(other.m_Dc),
      m_OldPen(other.m_OldPen),
      m_OldBrush(other.m_OldBrush),
      m_Selected(other.m_Selected) {
    other.m_Dc = nullptr;
    other.m_Selected = false;
}

void Overlay::select(uint32_t penColor, bool filled) {
    m_OldPen = m_Display.selectObject(m_Dc, m_Display.stockObject(StockObject::DcPen));
    m_Display.setDCPenColor(m_Dc, penColor);
    if (filled) {
        m_OldBrush = m_Display.selectObject(m_Dc, m_Display.stockObject(StockObject::DcBrush));
        m_Display.setDCBrushColor(m_Dc, penColor);
    } else {
        m_OldBrush = m_Display.selectObject(m_Dc, m_Display.stockObject(StockObject::NullBrush));
    }
    m_Selected = true;
}

Overlay::~Overlay() {
    if (!m_Selected) return;
    m_Display.selectObject(m_Dc, m_OldPen);
    m_Display.selectObject(m_Dc, m_OldBrush);
    m_Display.releaseDC(m_Wnd, m_Dc);
}

void Overlay::setPenColor(uint32_t colorref) { m_Display.setDCPenColor(m_Dc, colorref); }
void Overlay::rectangle(int l, int t, int r, int b) { m_Display.rectangle(m_Dc, l, t, r, b); }
void Overlay::ellipse(int l, int t, int r, int b) { m_Display.ellipse(m_Dc, l, t, r, b); }

}  // namespace vx
