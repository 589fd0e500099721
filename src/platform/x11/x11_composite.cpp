#include "platform/x11/x11_composite.h"

#include <xcb/composite.h>

#include <cstdlib>

namespace vx {

namespace {

constexpr const char* kSource = "the window's own content";

}  // namespace

void X11Composite::connectionClosing(xcb_connection_t* conn, bool alive) {
    // A closed connection ends its redirections with it; a live one is told, and the error of a
    // window gone since (its redirection went with it) concerns no one.
    if (m_Redirected && alive)
        std::free(xcb_request_check(
            conn, xcb_composite_unredirect_window_checked(conn, m_Redirected, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
    m_Redirected = 0;
}

void X11Composite::end() {
    if (m_Conn.get()) connectionClosing(m_Conn.get(), !xcb_connection_has_error(m_Conn.get()));
    m_Redirected = 0;
}

bool X11Composite::redirect(uint32_t target) {
    if (m_Redirected == target) return true;
    end();
    xcb_connection_t* c = m_Conn.get();
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_composite_redirect_window_checked(c, target, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
    // BadAccess: a compositing manager already redirects it, and its pixmap can be named all the same.
    if (error && error->error_code != XCB_ACCESS) return m_Conn.replyFailed(error, "RedirectWindow");
    std::free(error);
    if (xcb_connection_has_error(c)) return m_Conn.replyFailed(nullptr, "RedirectWindow");
    m_Redirected = target;
    return true;
}

bool X11Composite::read(uint32_t target, int left, int top, int width, int height, PixelSink& sink,
                        CaptureOutcome* outcome) {
    const std::string what = std::string("X11: can't read ") + kSource;
    const char* refusal = target == m_Conn.root() ? "the root window has no content of its own"
                          : !m_Conn.hasComposite()  ? "the X server has no Composite extension (0.2 or later)"
                                                    : nullptr;
    if (refusal) {
        m_Conn.fail("%s", refusal);
        return captureFailed(outcome, CaptureStep::kCopy, what, m_Conn.reason());
    }

    Rect g;
    int border = 0, depth = 0;
    if (!redirect(target) || !m_Windows.geometry(target, &g, &border, &depth))
        return captureFailed(outcome, CaptureStep::kCopy, what, m_Conn.reason());
    if ((depth == 16) != (m_Conn.depth() == 16)) {
        m_Conn.fail("the window %#x has depth %d, the screen %d", target, depth, m_Conn.depth());
        return captureFailed(outcome, CaptureStep::kCopy, what, m_Conn.reason());
    }
    xcb_connection_t* c = m_Conn.get();
    const uint32_t pixmap = xcb_generate_id(c);
    if (!m_Conn.check(xcb_composite_name_window_pixmap_checked(c, target, pixmap), "NameWindowPixmap"))
        return captureFailed(outcome, CaptureStep::kCopy, what, m_Conn.reason());
    // The pixmap holds the border too; the window's (0, 0) is inside it.
    const Rect readable{border, border, border + (g.m_Right - g.m_Left), border + (g.m_Bottom - g.m_Top)};
    const bool ok = m_Capture.read(pixmap, readable, int64_t{border} + left, int64_t{border} + top, width, height,
                                   sink, outcome, kSource);
    if (m_Conn.get()) xcb_free_pixmap(m_Conn.get(), pixmap);
    return ok;
}

}  // namespace vx
