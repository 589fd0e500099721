// The debug drawings with the DC pen and the hollow or DC brush, and DrawSnapShot through GDI+.
#include <cstdio>

#include "platform/win32/gdi_backend.h"

namespace vx {

namespace {

// COLORREF (0x00BBGGRR) of a colour 0x00RRGGBB.
uint32_t colorref(uint32_t rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF); }

// A GDI+ graphics object deleted when it goes out of scope.
struct ScopedGraphics {
    GdiPlusCalls& m_Calls;
    GpGraphics m_Handle = nullptr;
    ~ScopedGraphics() {
        if (m_Handle) m_Calls.deleteGraphics(m_Handle);
    }
};

}  // namespace

bool GdiScreen::outline(Hwnd wnd, bool clientOnly, const Shape* shapes, size_t count) {
    // The screen's DC (GetDC of no window) is not tested for null.
    ScopedDc dc(m_Calls, wnd, wnd ? clientOnly : true);
    if (!dc && wnd) return false;
    if (count == 0) return true;
    const Hdc h = dc.get();
    // The stock DC pen and, for filled shapes, the DC brush take the shape's colour; the others are
    // drawn with the hollow brush. What was selected goes back before the DC is given back.
    const GdiObject oldPen = m_Calls.selectObject(h, m_Calls.stockObject(StockObject::kDcPen));
    uint32_t pen = colorref(shapes[0].m_Color);
    m_Calls.setDCPenColor(h, pen);
    bool filled = shapes[0].m_Kind == Shape::kFilledRectangle;
    auto selectBrush = [&](bool fill) {
        const GdiObject old = m_Calls.selectObject(
            h, m_Calls.stockObject(fill ? StockObject::kDcBrush : StockObject::kNullBrush));
        if (fill) m_Calls.setDCBrushColor(h, pen);
        return old;
    };
    const GdiObject oldBrush = selectBrush(filled);
    for (size_t i = 0; i < count; ++i) {
        const Shape& s = shapes[i];
        const bool fill = s.m_Kind == Shape::kFilledRectangle;
        if (colorref(s.m_Color) != pen) {
            pen = colorref(s.m_Color);
            m_Calls.setDCPenColor(h, pen);
            if (fill && filled) m_Calls.setDCBrushColor(h, pen);
        }
        if (fill != filled) {
            filled = fill;
            selectBrush(fill);
        }
        if (s.m_Kind == Shape::kEllipse)
            m_Calls.ellipse(h, s.m_Box.m_Left, s.m_Box.m_Top, s.m_Box.m_Right, s.m_Box.m_Bottom);
        else
            m_Calls.rectangle(h, s.m_Box.m_Left, s.m_Box.m_Top, s.m_Box.m_Right, s.m_Box.m_Bottom);
    }
    m_Calls.selectObject(h, oldPen);
    m_Calls.selectObject(h, oldBrush);
    return true;
}

bool GdiScreen::paint(Hwnd wnd, bool clientOnly, int x, int y, const uint32_t* pixels, int width, int height,
                      std::string* why) {
    GdiPlusCalls& gdiplus = m_Pictures.gdiplus();
    m_Pictures.startSession();
    auto fail = [&](const char* text, int status) {
        char line[160];
        std::snprintf(line, sizeof line, "%s (status %d)", text, status);
        *why = line;
        return false;
    };
    // Declared first so that it is freed last: the image reads these bits until it is disposed of.
    BottomUpCopy bitmap;
    if (!bitmap.build(pixels, width, height, m_Pictures.m_Allocate))
        return fail("not enough memory for a copy of the SnapShot", kImagingOutOfMemory);
    ScopedImage image{gdiplus};
    int status = gdiplus.createBitmapFromGdiDib(&bitmap.m_Header, bitmap.bits(), &image.m_Handle);
    if (status != kImagingOk || !image.m_Handle) return fail("no image of the SnapShot", status);
    ScopedDc dc(m_Calls, wnd, clientOnly);
    if (!dc) return fail("no device context for the window", kImagingWin32Error);
    // Destroyed before the DC is released.
    ScopedGraphics graphics{gdiplus};
    status = gdiplus.createFromHDC(dc.get(), &graphics.m_Handle);
    if (status != kImagingOk || !graphics.m_Handle) return fail("can't draw on the window", status);
    status = gdiplus.drawImageI(graphics.m_Handle, image.m_Handle, x, y);
    if (status != kImagingOk) return fail("can't draw on the window", status);
    return true;
}

}  // namespace vx
