/*
 * Selects a pen and a brush of one colour into a device context for the overlay's lifetime, and
 * puts the previous ones back when it is destroyed. The window constructor and OnScreen both go
 * through the private constructor. That constructor selects only when the DC is valid or selection
 * is forced, and OnScreen forces it for the DC it gets with a null window. m_Selected records
 * whether the destructor has anything to restore, and a move hands it over so that only one object
 * restores.
 */
#include "frame/overlay.h"

#include <utility>

namespace vx {

Overlay::Overlay(Display& display, Hwnd wnd, bool clientOnly, uint32_t penColor, bool filled)
    : Overlay(display, ScopedDc(display, wnd, clientOnly), penColor, filled, false) {}

Overlay::Overlay(Display& display, ScopedDc dc, uint32_t penColor, bool filled, bool forceSelect)
    : m_Display(display), m_Dc(std::move(dc)) {
    if (m_Dc || forceSelect) select(penColor, filled);
}

Overlay Overlay::OnScreen(Display& display, uint32_t penColor) {
    return Overlay(display, ScopedDc(display, nullptr, true), penColor, false, true);
}

Overlay::Overlay(Overlay&& other) noexcept
    : m_Display(other.m_Display),
      m_Dc(std::move(other.m_Dc)),
      m_OldPen(other.m_OldPen),
      m_OldBrush(other.m_OldBrush),
      m_Selected(other.m_Selected) {
    other.m_Selected = false;
}

void Overlay::select(uint32_t penColor, bool filled) {
    const Hdc dc = m_Dc.get();
    m_OldPen = m_Display.selectObject(dc, m_Display.stockObject(StockObject::DcPen));
    m_Display.setDCPenColor(dc, penColor);
    if (filled) {
        m_OldBrush = m_Display.selectObject(dc, m_Display.stockObject(StockObject::DcBrush));
        m_Display.setDCBrushColor(dc, penColor);
    } else {
        // Unfilled shapes get the null brush, so rectangle and ellipse leave their inside
        // untouched.
        m_OldBrush = m_Display.selectObject(dc, m_Display.stockObject(StockObject::NullBrush));
    }
    m_Selected = true;
}

Overlay::~Overlay() {
    if (!m_Selected) return;
    m_Display.selectObject(m_Dc.get(), m_OldPen);
    m_Display.selectObject(m_Dc.get(), m_OldBrush);
}

void Overlay::setPenColor(uint32_t colorref) { m_Display.setDCPenColor(m_Dc.get(), colorref); }
void Overlay::rectangle(int l, int t, int r, int b) { m_Display.rectangle(m_Dc.get(), l, t, r, b); }
void Overlay::ellipse(int l, int t, int r, int b) { m_Display.ellipse(m_Dc.get(), l, t, r, b); }

}  // namespace vx
