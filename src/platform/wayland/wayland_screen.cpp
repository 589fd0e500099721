/*
 * Implements the Screen interface on Wayland by combining the connection, the screencopy capture
 * and the sway window list. Each call first opens or reopens the connection, then resolves the
 * handle through area(): the null handle stands for the whole layout from desktop(), and any other
 * handle is looked up in SwayWindows for its content or whole rectangle. capture() turns the
 * request into layout coordinates for WaylandCapture and maps its failures to capture steps.
 * Drawing over the screen and painting back are refused with fixed texts.
 */
#include "platform/wayland/wayland_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vx {

namespace {

// The refusal getters return these texts whole; fail() adds its own "Wayland: ", so callers pass
// them 9 characters in.
constexpr const char* kNoDrawing =
    "Wayland: the debug drawings are not drawn: a Wayland client cannot draw over the screen or another "
    "client's window (searches, comparisons and files are unaffected)";
constexpr const char* kNoPaint =
    "Wayland: a snapshot cannot be painted back: a Wayland client cannot draw over the screen or another "
    "client's window";
constexpr const char* kNoOwnContent =
    "Wayland: capture mode 1 (the window's own content) needs per-window capture, which this compositor does "
    "not offer (ext-image-copy-capture); capture mode 0 reads what the screen shows";

// A null why becomes an empty text; returns false so callers can return it directly.
bool captureFailed(CaptureOutcome* o, CaptureStep step, const char* what, const char* why) {
    o->m_Step = step;
    o->m_What = what;
    o->m_Why = why ? why : "";
    return false;
}

}  // namespace

// The null handle needs no lookup and is never refused as hidden. A shown check only applies when
// shownOnly is asked for.
bool WaylandScreen::area(Hwnd wnd, bool clientOnly, bool shownOnly, Rect* out) {
    if (!wnd) {
        *out = m_Conn.desktop();
        return true;
    }
    SwayWindow w;
    if (!m_Windows.find(wnd, &w)) return false;
    if (shownOnly && !w.m_Shown)
        return m_Conn.fail("the window %lu (\"%s\") is not on screen: it is %s",
                           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(wnd)), w.m_Title.c_str(),
                           w.m_Hidden.c_str());
    *out = clientOnly ? w.m_Content : w.m_Whole;
    return true;
}

bool WaylandScreen::windowRect(Hwnd wnd, Rect* out) {
    return out && m_Conn.open() && area(wnd, false, false, out);
}

bool WaylandScreen::clientRect(Hwnd wnd, Rect* out) {
    Rect r;
    if (!out || !m_Conn.open() || !area(wnd, true, false, &r)) return false;
    *out = Rect{0, 0, r.m_Right - r.m_Left, r.m_Bottom - r.m_Top};
    return true;
}

bool WaylandScreen::clientToScreen(Hwnd wnd, Point* pt) {
    Rect r;
    if (!pt || !m_Conn.open() || !area(wnd, true, false, &r)) return false;
    // Adds the content's corner: (10,20) with content at (100,50) becomes (110,70).
    pt->m_X += r.m_Left;
    pt->m_Y += r.m_Top;
    return true;
}

int WaylandScreen::windowText(Hwnd wnd, char* buffer, int capacity) {
    if (!buffer || capacity <= 0) return 0;
    buffer[0] = '\0';
    if (!wnd || !m_Conn.open()) return 0;
    SwayWindow w;
    if (!m_Windows.find(wnd, &w)) return 0;
    // Cut at a character boundary, as the X11 titles are.
    size_t n = std::min(w.m_Title.size(), static_cast<size_t>(capacity - 1));
    if (n < w.m_Title.size())
        while (n > 0 && (static_cast<unsigned char>(w.m_Title[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer, w.m_Title.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

bool WaylandScreen::isVisible(Hwnd wnd) {
    if (!m_Conn.open()) return false;
    // The desktop counts as visible once connected. A hidden window records why it is hidden but
    // still returns false.
    if (!wnd) return true;
    SwayWindow w;
    if (!m_Windows.find(wnd, &w)) return false;
    if (!w.m_Shown) m_Conn.fail("the window is %s", w.m_Hidden.c_str());
    return w.m_Shown;
}

bool WaylandScreen::capture(const CaptureRequest& request, PixelSink& sink, CaptureOutcome* outcome) {
    CaptureOutcome ignored;
    // A caller without an outcome gets one written to a local, so the code below never checks for
    // null.
    CaptureOutcome& o = outcome ? *outcome : ignored;
    o = CaptureOutcome{};
    o.m_Finished = true;
    char what[112];
    if (request.m_Window)
        std::snprintf(what, sizeof what, "Wayland: can't reach the window %lu",
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(request.m_Window)));
    else
        std::snprintf(what, sizeof what, "Wayland: can't reach the screen");
    // Every failure before the read is reported as the access step with the connection's reason.
    if (!m_Conn.open()) return captureFailed(&o, CaptureStep::kAccess, what, m_Conn.reason());
    o.m_BitsPerPixel = 32;
    if (request.m_OwnContent) {
        m_Conn.fail("%s", kNoOwnContent + 9);
        return captureFailed(&o, CaptureStep::kAccess, what, m_Conn.reason());
    }
    Rect r;
    if (!area(request.m_Window, request.m_ClientOnly, true, &r))
        return captureFailed(&o, CaptureStep::kAccess, what, m_Conn.reason());
    bool asked = false;
    // Request offsets are relative to the resolved area; adding them in 64 bits keeps large values
    // from overflowing.
    if (m_Capture.read(int64_t{r.m_Left} + request.m_Left, int64_t{r.m_Top} + request.m_Top, request.m_Width,
                       request.m_Height, sink, &asked))
        return true;
    // Whether the read got as far as asking, as `asked` reports it, chooses between the read and
    // the copy step.
    return captureFailed(&o, asked ? CaptureStep::kRead : CaptureStep::kCopy,
                         "Wayland: can't read the screen", m_Conn.reason());
}

// Refuses every drawing, recording the reason so failureReason() can report it.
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
