/*
 * Implements vx::Screen for X11 by opening an X11Call for each request and, only when that call
 * converts to true, handing the work to the window queries, the capture, Composite or the drawing
 * part. Failures surface through the connection's reason, either returned directly or copied into
 * a capture outcome or a paint message. Capture reads either the window's own pixmap or the root
 * image beneath the area. The destructor and endOwnContent run under a SigpipeGuard without
 * opening a call.
 */
#include "platform/x11/x11_screen.h"

#include <cstdio>

namespace vx {

X11Screen::~X11Screen() {
    // The parts release their segment, GC and redirection while they and the connection still exist.
    SigpipeGuard guard;
    m_Conn.close();
}

bool X11Screen::windowRect(Hwnd wnd, Rect* out) {
    X11Call call(m_Conn);
    // The X11Call is made before the null check, so a null out still opens the connection; the &&
    // chain then sends nothing to the server for a null out or an unusable connection.
    return out && call && m_Windows.windowRect(wnd, out);
}

bool X11Screen::clientRect(Hwnd wnd, Rect* out) {
    X11Call call(m_Conn);
    return out && call && m_Windows.clientRect(wnd, out);
}

bool X11Screen::clientToScreen(Hwnd wnd, Point* pt) {
    X11Call call(m_Conn);
    return pt && call && m_Windows.clientToScreen(wnd, pt);
}

int X11Screen::windowText(Hwnd wnd, char* buffer, int capacity) {
    if (!buffer || capacity <= 0) return 0;
    // Emptied before any other check, so every path returning 0 leaves an empty string.
    buffer[0] = '\0';
    if (!wnd) return 0;  // the root has no title, and asking for none needs no server
    X11Call call(m_Conn);
    return call ? m_Windows.title(wnd, buffer, capacity) : 0;
}

bool X11Screen::isMinimized(Hwnd wnd) {
    X11Call call(m_Conn);
    return call && m_Windows.isMinimized(wnd);
}

bool X11Screen::isVisible(Hwnd wnd) {
    X11Call call(m_Conn);
    return call && m_Windows.isVisible(wnd);
}

// Mode 0 reads the root where the area lies; mode 1 the window's own pixmap (x11_composite).
bool X11Screen::capture(const CaptureRequest& request, PixelSink& sink, CaptureOutcome* outcome) {
    CaptureOutcome ignored;
    CaptureOutcome& o = outcome ? *outcome : ignored;
    // The outcome is reset and marked finished before anything can fail, so the caller never sees
    // a previous call's values; a null outcome writes into a local instead.
    o = CaptureOutcome{};
    o.m_Finished = true;
    X11Call call(m_Conn);
    auto unreachable = [&] {
        char what[96];
        if (request.m_Window)
            std::snprintf(what, sizeof what, "X11: can't reach the window %#lx",
                          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(request.m_Window)));
        else
            std::snprintf(what, sizeof what, "X11: can't reach the screen");
        return captureFailed(&o, CaptureStep::kAccess, what, m_Conn.reason());
    };
    if (!call) return unreachable();
    // A 16-bit screen reports 16 bits per pixel; every other depth reports 32.
    o.m_BitsPerPixel = m_Conn.depth() == 16 ? 16 : 32;
    uint32_t window = 0;
    if (request.m_OwnContent) {
        // frameOf writes back into window, so without clientOnly the frame replaces the resolved
        // window before the read.
        if (!m_Windows.resolve(request.m_Window, &window) ||
            (!request.m_ClientOnly && !m_Windows.frameOf(window, &window)))
            return unreachable();
        return m_Composite.read(window, request.m_Left, request.m_Top, request.m_Width, request.m_Height,
                                sink, &o);
    }
    Point origin;
    if (!m_Windows.area(request.m_Window, request.m_ClientOnly, &window, &origin)) return unreachable();
    const Rect screen{0, 0, m_Conn.rootWidth(), m_Conn.rootHeight()};
    // Offsets are added in 64 bits so that an area far off a window cannot overflow int; a client
    // area at root (100, 50) with Left 10 and Top 5 is read from root (110, 55).
    return m_Capture.read(m_Conn.root(), screen, int64_t{origin.m_X} + request.m_Left,
                          int64_t{origin.m_Y} + request.m_Top, request.m_Width, request.m_Height, sink, &o,
                          "the screen");
}

void X11Screen::endOwnContent() {
    SigpipeGuard guard;
    m_Composite.end();
}

bool X11Screen::outline(Hwnd wnd, bool clientOnly, const Shape* shapes, size_t count) {
    X11Call call(m_Conn);
    return call && m_Drawing.outline(wnd, clientOnly, shapes, count);
}

bool X11Screen::paint(Hwnd wnd, bool clientOnly, int x, int y, const uint32_t* pixels, int width, int height,
                      std::string* why) {
    X11Call call(m_Conn);
    if (call && m_Drawing.paint(wnd, clientOnly, x, y, pixels, width, height)) return true;
    // A paint that failed without a connection reason still gets a message.
    if (why) *why = m_Conn.reason() ? m_Conn.reason() : "X11: nothing could be painted";
    return false;
}

}  // namespace vx
