#include "platform/wayland/wayland_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vx {

namespace {

constexpr const char* kNoDrawing =
    "Wayland: the debug drawings are not drawn: a Wayland client cannot draw over the screen or another "
    "client's window (searches, comparisons and files are unaffected)";
constexpr const char* kNoPaint =
    "Wayland: a snapshot cannot be painted back: a Wayland client cannot draw over the screen or another "
    "client's window";
constexpr const char* kNoOwnContent =
    "Wayland: capture mode 1 (the window's own content) needs per-window capture, which this compositor does "
    "not offer (ext-image-copy-capture); capture mode 0 reads what the screen shows";

bool CaptureFailed(CaptureOutcome* o, CaptureStep step, const char* what, const char* why) {
    o->step = step;
    o->what = what;
    o->why = why ? why : "";
    return false;
}

}  // namespace

bool WaylandScreen::area(Hwnd wnd, bool clientOnly, bool shownOnly, Rect* out) {
    if (!wnd) {
        *out = m_Conn.desktop();
        return true;
    }
    SwayWindow w;
    if (!m_Windows.find(wnd, &w)) return false;
    if (shownOnly && !w.shown)
        return m_Conn.fail("the window %lu (\"%s\") is not on screen: it is %s",
                           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(wnd)), w.title.c_str(),
                           w.hidden.c_str());
    *out = clientOnly ? w.content : w.whole;
    return true;
}

bool WaylandScreen::windowRect(Hwnd wnd, Rect* out) {
    return out && m_Conn.open() && area(wnd, false, false, out);
}

bool WaylandScreen::clientRect(Hwnd wnd, Rect* out) {
    Rect r;
    if (!out || !m_Conn.open() || !area(wnd, true, false, &r)) return false;
    *out = Rect{0, 0, r.right - r.left, r.bottom - r.top};
    return true;
}

bool WaylandScreen::clientToScreen(Hwnd wnd, Point* pt) {
    Rect r;
    if (!pt || !m_Conn.open() || !area(wnd, true, false, &r)) return false;
    pt->x += r.left;
    pt->y += r.top;
    return true;
}

int WaylandScreen::windowText(Hwnd wnd, char* buffer, int capacity) {
    if (!buffer || capacity <= 0) return 0;
    buffer[0] = '\0';
    if (!wnd || !m_Conn.open()) return 0;
    SwayWindow w;
    if (!m_Windows.find(wnd, &w)) return 0;
    // Cut at a character boundary, as the X11 titles are.
    size_t n = std::min(w.title.size(), static_cast<size_t>(capacity - 1));
    if (n < w.title.size())
        while (n > 0 && (static_cast<unsigned char>(w.title[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer, w.title.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

bool WaylandScreen::isVisible(Hwnd wnd) {
    if (!m_Conn.open()) return false;
    if (!wnd) return true;
    SwayWindow w;
    if (!m_Windows.find(wnd, &w)) return false;
    if (!w.shown) m_Conn.fail("the window is %s", w.hidden.c_str());
    return w.shown;
}

bool WaylandScreen::capture(const CaptureRequest& request, PixelSink& sink, CaptureOutcome* outcome) {
    CaptureOutcome ignored;
    CaptureOutcome& o = outcome ? *outcome : ignored;
    o = CaptureOutcome{};
    o.finished = true;
    char what[112];
    if (request.window)
        std::snprintf(what, sizeof what, "Wayland: can't reach the window %lu",
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(request.window)));
    else
        std::snprintf(what, sizeof what, "Wayland: can't reach the screen");
    if (!m_Conn.open()) return CaptureFailed(&o, CaptureStep::Access, what, m_Conn.reason());
    o.bitsPerPixel = 32;
    if (request.ownContent) {
        m_Conn.fail("%s", kNoOwnContent + 9);
        return CaptureFailed(&o, CaptureStep::Access, what, m_Conn.reason());
    }
    Rect r;
    if (!area(request.window, request.clientOnly, true, &r))
        return CaptureFailed(&o, CaptureStep::Access, what, m_Conn.reason());
    bool asked = false;
    if (m_Capture.read(int64_t{r.left} + request.left, int64_t{r.top} + request.top, request.width,
                       request.height, sink, &asked))
        return true;
    return CaptureFailed(&o, asked ? CaptureStep::Read : CaptureStep::Copy, "Wayland: can't read the screen",
                         m_Conn.reason());
}

bool WaylandScreen::outline(Hwnd, bool, const Shape*, size_t) {
    m_Conn.fail("%s", kNoDrawing + 9);
    return false;
}

const char* WaylandScreen::outlineRefusal() { return kNoDrawing; }

const char* WaylandScreen::paintRefusal() { return kNoPaint; }

bool WaylandScreen::paint(Hwnd, bool, int, int, const uint32_t*, int, int, std::string* why) {
    if (why) *why = kNoPaint;
    return false;
}

}  // namespace vx
