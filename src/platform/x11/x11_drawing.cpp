#include "platform/x11/x11_drawing.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace vx {

namespace {

// X coordinates are 16-bit.
constexpr int64_t kMinCoordinate = -32768, kMaxCoordinate = 32767;

uint16_t pack565(uint32_t rgb) {
    return static_cast<uint16_t>(((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) | ((rgb >> 3) & 0x1F));
}

// The intersection of [from, from + length) with [0, limit): its start, and its length (0 if none).
void clip(int64_t from, int64_t length, int64_t limit, int64_t* start, int64_t* size) {
    const int64_t a = std::max<int64_t>(from, 0), b = std::min<int64_t>(from + length, limit);
    *start = a;
    *size = std::max<int64_t>(b - a, 0);
}

}  // namespace

void X11Drawing::connectionClosing(xcb_connection_t* conn, bool alive) {
    if (m_Gc && alive) xcb_free_gc(conn, m_Gc);
    m_Gc = 0;
}

uint32_t X11Drawing::gc() {
    if (!m_Gc) {
        // Outlines and drawn snapshots show over every window, as drawings on the Windows screen do.
        m_Gc = xcb_generate_id(m_Conn.get());
        const uint32_t values[] = {XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0};
        xcb_create_gc(m_Conn.get(), m_Gc, m_Conn.root(), XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES, values);
    }
    return m_Gc;
}

uint32_t X11Drawing::pixelOf(uint32_t rgb) const {
    rgb &= 0xFFFFFFu;
    return m_Conn.depth() == 16 ? pack565(rgb) : rgb;
}

// Right and bottom are exclusive: an outline runs along the last pixels inside them, a fill covers
// exactly the box.
bool X11Drawing::outline(Hwnd wnd, bool clientOnly, const Shape* shapes, size_t count) {
    uint32_t window = 0;
    Point origin;
    if (!m_Windows.area(wnd, clientOnly, &window, &origin)) return false;
    if (count == 0) return true;
    if (!shapes) return m_Conn.fail("no shapes to draw");
    xcb_connection_t* c = m_Conn.get();
    const uint32_t root = m_Conn.root(), g = gc();
    const char* request = "PolyRectangle";
    for (size_t i = 0; i < count; ++i) {
        const Shape& s = shapes[i];
        const int64_t x = int64_t{origin.m_X} + s.m_Box.m_Left, y = int64_t{origin.m_Y} + s.m_Box.m_Top;
        const int64_t w = int64_t{s.m_Box.m_Right} - s.m_Box.m_Left,
                      h = int64_t{s.m_Box.m_Bottom} - s.m_Box.m_Top;
        // A shape that reaches past what X can address (16-bit coordinates) is left out whole.
        if (w <= 0 || h <= 0 || x < kMinCoordinate || y < kMinCoordinate || x + w > kMaxCoordinate ||
            y + h > kMaxCoordinate)
            continue;
        const auto xi = static_cast<int16_t>(x), yi = static_cast<int16_t>(y);
        const auto wi = static_cast<uint16_t>(w), hi = static_cast<uint16_t>(h);
        const uint32_t pixel = pixelOf(s.m_Color);
        xcb_change_gc(c, g, XCB_GC_FOREGROUND, &pixel);
        if (s.m_Kind == Shape::kFilledRectangle) {
            const xcb_rectangle_t r{xi, yi, wi, hi};
            xcb_poly_fill_rectangle(c, root, g, 1, &r);
            request = "PolyFillRectangle";
        } else if (s.m_Kind == Shape::kEllipse) {
            const xcb_arc_t arc{xi, yi, static_cast<uint16_t>(wi - 1), static_cast<uint16_t>(hi - 1), 0, 360 * 64};
            xcb_poly_arc(c, root, g, 1, &arc);
            request = "PolyArc";
        } else {
            const xcb_rectangle_t r{xi, yi, static_cast<uint16_t>(wi - 1), static_cast<uint16_t>(hi - 1)};
            xcb_poly_rectangle(c, root, g, 1, &r);
            request = "PolyRectangle";
        }
    }
    // Seen at once, and an error (or a lost server) shows here rather than on a later call.
    return m_Conn.sync(request);
}

bool X11Drawing::paint(Hwnd wnd, bool clientOnly, int x, int y, const uint32_t* pixels, int width, int height) {
    uint32_t window = 0;
    Point origin;
    if (!m_Windows.area(wnd, clientOnly, &window, &origin)) return false;
    int64_t cx, cw, cy, ch;
    clip(x, width, kMaxCoordinate, &cx, &cw);
    clip(y, height, kMaxCoordinate, &cy, &ch);
    if (cw == 0 || ch == 0) return true;
    if (!pixels) return m_Conn.fail("no pixels to paint");
    xcb_connection_t* c = m_Conn.get();
    const uint32_t g = gc();
    const int bytesPerPixel = m_Conn.bytesPerPixel();
    const size_t rowBytes = (static_cast<size_t>(cw) * bytesPerPixel + 3) & ~size_t{3};
    const int64_t rowsPerStrip = std::max<int64_t>(1, static_cast<int64_t>(m_Conn.maxRequestBytes() / rowBytes));
    // Out of memory, std::bad_alloc ends the call at the ABI edge, as everywhere in the library.
    std::vector<uint8_t> strip(rowBytes * static_cast<size_t>(std::min(rowsPerStrip, ch)));
    for (int64_t r0 = cy; r0 < cy + ch; r0 += rowsPerStrip) {
        const int64_t rows = std::min(rowsPerStrip, cy + ch - r0);
        for (int64_t r = 0; r < rows; ++r) {
            const uint32_t* src = pixels + static_cast<size_t>(r0 + r - y) * static_cast<size_t>(width) + (cx - x);
            uint8_t* out = strip.data() + rowBytes * static_cast<size_t>(r);
            if (bytesPerPixel == 4) {
                std::memcpy(out, src, static_cast<size_t>(cw) * 4);
            } else {
                for (int64_t i = 0; i < cw; ++i) {
                    const uint16_t p = pack565(src[i]);
                    std::memcpy(out + i * 2, &p, 2);
                }
            }
        }
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, g, static_cast<uint16_t>(cw), static_cast<uint16_t>(rows),
                      static_cast<int16_t>(cx), static_cast<int16_t>(r0), 0, static_cast<uint8_t>(m_Conn.depth()),
                      static_cast<uint32_t>(rowBytes * static_cast<size_t>(rows)), strip.data());
    }
    // PutImage has no reply: a round trip finds its errors (a window gone, a depth that differs).
    return m_Conn.sync("PutImage");
}

}  // namespace vx
