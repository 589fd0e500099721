/*
 * Maps handles to X windows and answers geometry, position, title and state queries with blocking
 * xcb requests, freeing each reply with free. resolve turns a handle into a window id, frameOf
 * climbs QueryTree to the root's direct child, and rootPosition translates a point to root
 * coordinates; area chains the three, and the rectangle queries build on them. A failed reply's
 * result is whatever m_Conn.replyFailed returns. The root's geometry comes from the connection's
 * cached values without a request.
 */
#include "platform/x11/x11_windows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vx {

namespace {

// X coordinates are 16-bit.
constexpr int32_t kMinCoordinate = -32768, kMaxCoordinate = 32767;
// ICCCM's WM_STATE value of an iconified window.
constexpr uint32_t kIconicState = 3;

// Copies UTF-8 text into `buffer` (capacity > 0), dropping a sequence the capacity would cut.
int copyUtf8(const char* text, int n, char* buffer, int capacity) {
    int length = std::min(n, capacity - 1);
    std::memcpy(buffer, text, static_cast<size_t>(length));
    // Only when the text was cut: step back over continuation bytes (10xxxxxx) and, if a lead byte
    // precedes them, drop it with them. For "a\xC3\xA9" with capacity 3, length 2 leaves "a\xC3";
    // no continuation bytes follow it, and 0xC3 is a lead byte, so length becomes 1 and only "a"
    // is kept.
    if (n > length) {
        int start = length;
        while (start > 0 && (static_cast<unsigned char>(buffer[start - 1]) & 0xC0) == 0x80) --start;
        if (start > 0 && static_cast<unsigned char>(buffer[start - 1]) >= 0xC0) length = start - 1;
    }
    buffer[length] = '\0';
    return length;
}

// Converts Latin-1 text (WM_NAME's STRING) to UTF-8 in `buffer` (capacity > 0), whole characters only.
int copyLatin1(const char* text, int n, char* buffer, int capacity) {
    int length = 0;
    for (int i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // ASCII bytes copy as they are; any other byte becomes two UTF-8 bytes, 0xE9 giving 0xC3
        // 0xA9. The loop stops at the first character whose bytes would not fit beside the
        // terminator.
        if (c < 0x80) {
            if (length + 1 > capacity - 1) break;
            buffer[length++] = static_cast<char>(c);
        } else {
            if (length + 2 > capacity - 1) break;
            buffer[length++] = static_cast<char>(0xC0 | (c >> 6));
            buffer[length++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    buffer[length] = '\0';
    return length;
}

// Clamped first so that the cast to int16_t cannot wrap a large coordinate around to the other
// sign.
int16_t clamp16(int32_t v) { return static_cast<int16_t>(std::clamp(v, kMinCoordinate, kMaxCoordinate)); }

}  // namespace

bool X11Windows::resolve(Hwnd wnd, uint32_t* out) {
    const auto v = reinterpret_cast<uintptr_t>(wnd);
    if (v == 0) {
        *out = m_Conn.root();
        return true;
    }
    // X resource ids have 29 bits.
    if (v > 0x1FFFFFFF) return m_Conn.fail("%#lx is not an X window id", static_cast<unsigned long>(v));
    *out = static_cast<uint32_t>(v);
    return true;
}

bool X11Windows::geometry(uint32_t drawable, Rect* rect, int* border, int* depth) {
    if (drawable == m_Conn.root()) {
        *rect = Rect{0, 0, m_Conn.rootWidth(), m_Conn.rootHeight()};
        if (border) *border = 0;
        if (depth) *depth = m_Conn.depth();
        return true;
    }
    xcb_connection_t* c = m_Conn.get();
    xcb_generic_error_t* error = nullptr;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, drawable), &error);
    if (!g) return m_Conn.replyFailed(error, "GetGeometry");
    *rect = Rect{g->x, g->y, g->x + g->width, g->y + g->height};
    if (border) *border = g->border_width;
    if (depth) *depth = g->depth;
    std::free(g);
    return true;
}

bool X11Windows::rootPosition(uint32_t window, int32_t x, int32_t y, Point* out) {
    if (window == m_Conn.root()) {
        *out = Point{x, y};
        return true;
    }
    xcb_connection_t* c = m_Conn.get();
    xcb_generic_error_t* error = nullptr;
    xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, m_Conn.root(), clamp16(x), clamp16(y)), &error);
    if (!t) return m_Conn.replyFailed(error, "TranslateCoordinates");
    // Points beyond the 16-bit range keep their offset from the last one X can translate.
    *out = Point{t->dst_x + (x - clamp16(x)), t->dst_y + (y - clamp16(y))};
    std::free(t);
    return true;
}

bool X11Windows::frameOf(uint32_t window, uint32_t* frame) {
    xcb_connection_t* c = m_Conn.get();
    // Window trees are shallow; the bound only guards against a server that answers nonsense.
    for (int level = 0; level < 64 && window != m_Conn.root(); ++level) {
        xcb_generic_error_t* error = nullptr;
        xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, window), &error);
        if (!t) return m_Conn.replyFailed(error, "QueryTree");
        const uint32_t parent = t->parent;
        std::free(t);
        // Parent 0 (none) or the root ends the climb, leaving window as the root's direct child. A
        // root window skips the loop and is its own frame.
        if (parent == m_Conn.root() || parent == 0) break;
        window = parent;
    }
    *frame = window;
    return true;
}

bool X11Windows::area(Hwnd wnd, bool clientOnly, uint32_t* drawable, Point* origin) {
    uint32_t w = 0;
    // The steps stop at the first failure, and drawable is written only when all three succeed.
    if (!resolve(wnd, &w) || (!clientOnly && !frameOf(w, &w)) || !rootPosition(w, 0, 0, origin)) return false;
    *drawable = w;
    return true;
}

bool X11Windows::windowRect(Hwnd wnd, Rect* out) {
    uint32_t frame = 0;
    Point p;
    Rect g;
    if (!area(wnd, false, &frame, &p) || !geometry(frame, &g, nullptr, nullptr)) return false;
    *out = Rect{p.m_X, p.m_Y, p.m_X + (g.m_Right - g.m_Left), p.m_Y + (g.m_Bottom - g.m_Top)};
    return true;
}

bool X11Windows::clientRect(Hwnd wnd, Rect* out) {
    uint32_t w = 0;
    Rect g;
    if (!resolve(wnd, &w) || !geometry(w, &g, nullptr, nullptr)) return false;
    *out = Rect{0, 0, g.m_Right - g.m_Left, g.m_Bottom - g.m_Top};
    return true;
}

bool X11Windows::clientToScreen(Hwnd wnd, Point* pt) {
    uint32_t w = 0;
    // pt is read and then overwritten in place.
    return resolve(wnd, &w) && rootPosition(w, pt->m_X, pt->m_Y, pt);
}

// _NET_WM_NAME (UTF-8), else WM_NAME (Latin-1 unless it says UTF8_STRING), both asked at once.
int X11Windows::title(Hwnd wnd, char* buffer, int capacity) {
    buffer[0] = '\0';
    uint32_t w = 0;
    if (!wnd || !resolve(wnd, &w)) return 0;  // the root has no title
    xcb_connection_t* c = m_Conn.get();
    const X11Atoms& atoms = m_Conn.atoms();
    // A Latin-1 title needs no more bytes than it gives.
    const auto longs = static_cast<uint32_t>(capacity / 4 + 1);
    // Both requests go out before either reply is read, so one round trip serves both.
    const xcb_get_property_cookie_t cookies[] = {
        xcb_get_property(c, 0, w, atoms.m_NetWmName, atoms.m_Utf8String, 0, longs),
        xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, longs)};
    int length = 0;
    bool failed = false;
    for (const xcb_get_property_cookie_t& cookie : cookies) {
        if (!m_Conn.get()) break;  // lost on the first reply: the second is gone with the connection
        xcb_generic_error_t* error = nullptr;
        xcb_get_property_reply_t* p = xcb_get_property_reply(c, cookie, &error);
        if (!p) {
            // Both fail alike (a window gone); the first error is the reason.
            if (!failed) m_Conn.replyFailed(error, "GetProperty");
            else std::free(error);
            failed = true;
            continue;
        }
        // Only an 8-bit property is taken as text; any other format counts as empty.
        const int n = p->format == 8 ? xcb_get_property_value_length(p) : 0;
        // The first non-empty text wins, so _NET_WM_NAME is preferred, but the second reply is
        // still read and freed.
        if (length == 0 && n > 0) {
            const auto* text = static_cast<const char*>(xcb_get_property_value(p));
            // The first request asked for UTF8_STRING only, so its text is UTF-8; WM_NAME counts
            // as UTF-8 only when its type says so.
            const bool utf8 = &cookie == &cookies[0] || (atoms.m_Utf8String && p->type == atoms.m_Utf8String);
            length = utf8 ? copyUtf8(text, n, buffer, capacity) : copyLatin1(text, n, buffer, capacity);
        }
        std::free(p);
    }
    // A failure of either request returns 0, even if the other one filled the buffer.
    return failed ? 0 : length;
}

bool X11Windows::isMinimized(Hwnd wnd) {
    uint32_t w = 0;
    const uint32_t wmState = m_Conn.atoms().m_WmState;
    // The root, and a server without the WM_STATE atom, are never minimized, and no request is
    // sent for them.
    if (!wnd || !resolve(wnd, &w) || !wmState) return false;
    xcb_connection_t* c = m_Conn.get();
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* p = xcb_get_property_reply(c, xcb_get_property(c, 0, w, wmState, wmState, 0, 1), &error);
    if (!p) return m_Conn.replyFailed(error, "GetProperty");
    uint32_t state = 0;
    // A missing or short property leaves state at 0, which is not iconic.
    if (p->format == 32 && xcb_get_property_value_length(p) >= 4) std::memcpy(&state, xcb_get_property_value(p), 4);
    std::free(p);
    return state == kIconicState;
}

bool X11Windows::isVisible(Hwnd wnd) {
    uint32_t w = 0;
    if (!resolve(wnd, &w)) return false;
    xcb_connection_t* c = m_Conn.get();
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), &error);
    if (!a) return m_Conn.replyFailed(error, "GetWindowAttributes");
    const bool viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return viewable;
}

}  // namespace vx
