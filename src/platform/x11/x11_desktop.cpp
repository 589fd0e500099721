/*
 * Provides a GDI-like screen, device-context and bitmap surface over one XCB connection. Window
 * handles map to X window ids, with null meaning the root; DCs and bitmaps are plain records in
 * vectors, named by ids from newId(). bitBlt from a screen DC reads the root through MIT-SHM when
 * it can, else through core GetImage, and may leave the pixels in the shared segment, owned by one
 * bitmap until the next read or the bitmap's own use copies them out. printWindow reads a window's
 * own content by redirecting it through Composite and naming its pixmap, and keeps the redirection
 * until the target changes or endPrintWindow runs. Outlines and DrawSnapShot draw through one GC
 * created at connect time, and the system services map the console, the counter and text widening
 * to Linux calls.
 */
#include "platform/x11/x11_desktop.h"

#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <xcb/composite.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/memory/memory_handles.h"

namespace vx {

namespace {

using memory::handle;
using memory::id;

// The largest bitmap made, as GDI refuses sizes it cannot allocate.
constexpr uint64_t kMaxBitmapBytes = uint64_t{1} << 28;
// X coordinates are 16-bit.
constexpr int kMaxCoordinate = 32767;

// Writing to a server that has gone raises SIGPIPE, whose default action ends the process. For the
// length of a call the signal is blocked in this thread, and one it raised is taken back before
// the mask is restored, so the host's own handling of SIGPIPE is untouched.
class SigpipeGuard {
  public:
    SigpipeGuard() {
        sigset_t pending;
        sigemptyset(&m_Pipe);
        sigaddset(&m_Pipe, SIGPIPE);
        sigpending(&pending);
        // A SIGPIPE that was already pending belongs to the host, so only one raised while the
        // signal is blocked is consumed later.
        m_WasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_Pipe, &m_Old);
    }
    ~SigpipeGuard() {
        sigset_t pending;
        sigpending(&pending);
        if (!m_WasPending && sigismember(&pending, SIGPIPE) == 1) {
            const timespec none{0, 0};
            // The zero timeout removes the pending signal without waiting; it must come before the
            // mask is restored, or unblocking would deliver it.
            sigtimedwait(&m_Pipe, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &m_Old, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

  private:
    sigset_t m_Pipe, m_Old;
    bool m_WasPending = false;
};

// Names of the core protocol's error codes, for the reasons traced.
const char* errorName(int code) {
    // Indexed by the core error code; only codes 0 to 17 have a name here.
    static const char* const kNames[] = {"Success",  "BadRequest", "BadValue",    "BadWindow",   "BadPixmap",
                                         "BadAtom",  "BadCursor",  "BadFont",     "BadMatch",    "BadDrawable",
                                         "BadAccess", "BadAlloc",  "BadColor",    "BadGC",       "BadIDChoice",
                                         "BadName",  "BadLength",  "BadImplementation"};
    // Codes from 18 up belong to extensions and get a generic label rather than a lookup.
    return code >= 0 && code < 18 ? kNames[code] : "an extension's error";
}

// Expands a 5-6-5 pixel to 0x00RRGGBB as a 16-bit capture leaves it, masked with 0xF8F8F8 (the
// sixth bit of green is dropped, as on Windows).
uint32_t expand565(uint16_t p) {
    // The 0x07C0 mask keeps the five upper green bits. Example: 0xFFFF gives 0xF8F8F8, and 0x0020,
    // the lowest green bit alone, gives 0.
    return ((p & 0xF800u) << 8) | ((p & 0x07C0u) << 5) | ((p & 0x1Fu) << 3);
}

// Copies `count` 32-bit pixels with their top byte cleared.
void copyClear(uint32_t* out, const uint8_t* src, size_t count) {
    // The memcpy lets src be unaligned, and the second pass clears whatever the server leaves in
    // the top byte of a 32-bit Z-pixmap pixel.
    std::memcpy(out, src, count * 4);
    for (size_t i = 0; i < count; ++i) out[i] &= 0xFFFFFFu;  // the row is in the cache by now
}

uint16_t pack565(uint32_t rgb) {
    // Keeps the top 5, 6 and 5 bits of red, green and blue. Example: 0xFF8040 gives 0xF800 | 0x400
    // | 0x8 = 0xFC08.
    return static_cast<uint16_t>(((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) | ((rgb >> 3) & 0x1F));
}

// The intersection of [from, from + length) with [0, limit): its start, and its length (0 if none).
void clip(int64_t from, int64_t length, int64_t limit, int64_t* start, int64_t* size) {
    // Works in 64 bits, so from + length cannot overflow. Example: from -10, length 100, limit 50
    // gives start 0 and size 50; a span wholly outside gives size 0.
    const int64_t a = std::max<int64_t>(from, 0), b = std::min<int64_t>(from + length, limit);
    *start = a;
    *size = std::max<int64_t>(b - a, 0);
}

}  // namespace

// The guard covers disconnect(), which may send unredirect, detach and FreeGC requests to a server
// that has gone.
X11Desktop::~X11Desktop() {
    SigpipeGuard guard;
    disconnect();
}

// --- connection ---

bool X11Desktop::fail(const char* format, ...) {
    // vsnprintf truncates to m_Reason's size; returning false lets callers write `return
    // fail(...)`.
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_Reason, sizeof m_Reason, format, args);
    va_end(args);
    m_HasReason = true;
    return false;
}

// Null unless a call since the last reset recorded a reason.
const char* X11Desktop::failureReason() { return m_HasReason ? m_Reason : nullptr; }

bool X11Desktop::connected() {
    // The reason is reset on entry, so what it holds was recorded after this call began.
    m_HasReason = false;
    if (m_Conn) {
        // Reading what is pending finds a server that has gone before a request is spent on it; the
        // connection is then opened again at once. What comes is the root's ConfigureNotify events
        // and the errors of requests sent without a reply, which the calls that sent them no longer await.
        for (xcb_generic_event_t* e; (e = xcb_poll_for_event(m_Conn));) {
            noteEvent(e);
            std::free(e);
        }
        if (!xcb_connection_has_error(m_Conn)) return true;
        // An error state after draining means the server went away: everything tied to the old
        // connection is released before a new one is opened.
        disconnect();
    }
    // Only tested for presence and used in messages; xcb_connect with a null name reads DISPLAY
    // itself.
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        if (std::getenv("WAYLAND_DISPLAY"))
            return fail("no X display: DISPLAY is not set, and Wayland without Xwayland is not supported");
        return fail("no X display: DISPLAY is not set");
    }
    int screenNumber = 0;
    xcb_connection_t* conn = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(conn)) {
        xcb_disconnect(conn);
        return fail("can't open the X display %s", name);
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    // The screen number comes from the display name; stepping past the last screen leaves rem at
    // 0.
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(conn);
        return fail("the X display %s has no screen %d", name, screenNumber);
    }
    const xcb_screen_t* screen = it.data;
    // Only the true-colour layouts that Windows' own 16 and 32-bit captures give are read.
    const xcb_visualtype_t* visual = nullptr;
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem && !visual; xcb_depth_next(&d))
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual) visual = v.data;
    const int depth = screen->root_depth;
    // Depth 24 or 32 needs 8-8-8 masks, depth 16 needs 5-6-5; every other visual, including 8-bit
    // PseudoColor, is refused.
    const bool rgb = visual && visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                     ((depth >= 24 && visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
                       visual->blue_mask == 0xFF) ||
                      (depth == 16 && visual->red_mask == 0xF800 && visual->green_mask == 0x07E0 &&
                       visual->blue_mask == 0x1F));
    if (!rgb) {
        xcb_disconnect(conn);
        return fail("the X display %s has depth %d%s: only 16-bit (5-6-5) and 24 or 32-bit true colour "
                    "screens are read",
                    name, depth, depth == 8 ? " (PseudoColor)" : "");
    }
    m_Conn = conn;
    m_Root = screen->root;
    m_Depth = depth;
    m_RootWidth = screen->width_in_pixels;
    m_RootHeight = screen->height_in_pixels;
    // Its ConfigureNotify events keep the root's size without a request per capture.
    const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(conn, m_Root, XCB_CW_EVENT_MASK, &events);
    // Decides between ShmGetImage and core GetImage for every later read; ensureSegment clears it
    // again if the server cannot attach this process's memory.
    m_HasShm = xcb_get_extension_data(conn, &xcb_shm_id)->present;
    m_HasComposite = false;
    if (xcb_get_extension_data(conn, &xcb_composite_id)->present) {
        // NameWindowPixmap needs version 0.2.
        xcb_composite_query_version_reply_t* v =
            xcb_composite_query_version_reply(conn, xcb_composite_query_version(conn, 0, 4), nullptr);
        // NameWindowPixmap needs at least 0.2: a server answering 0.4 passes, one answering 0.1
        // fails, and a null reply leaves Composite off.
        m_HasComposite = v && (v->major_version > 0 || v->minor_version >= 2);
        std::free(v);
    }
    // Both InternAtom requests are sent before either reply is awaited; only_if_exists 0 creates a
    // missing atom, and a failed reply leaves 0.
    xcb_intern_atom_cookie_t a = xcb_intern_atom(conn, 0, 12, "_NET_WM_NAME");
    xcb_intern_atom_cookie_t b = xcb_intern_atom(conn, 0, 11, "UTF8_STRING");
    xcb_intern_atom_reply_t* ra = xcb_intern_atom_reply(conn, a, nullptr);
    xcb_intern_atom_reply_t* rb = xcb_intern_atom_reply(conn, b, nullptr);
    m_NetWmName = ra ? ra->atom : 0;
    m_Utf8String = rb ? rb->atom : 0;
    std::free(ra);
    std::free(rb);
    // Outlines and drawn snapshots show over every window, as a screen DC draws on Windows.
    m_Gc = xcb_generate_id(conn);
    const uint32_t values[] = {XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0};
    // The values follow the mask bits' order, subwindow mode first; graphics_exposures 0 keeps
    // copies through this GC from generating GraphicsExpose or NoExposure events.
    xcb_create_gc(conn, m_Gc, m_Root, XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES, values);
    // A connection that broke anywhere in the setup fails it here; disconnect() releases what was
    // already made.
    if (xcb_connection_has_error(conn)) {
        disconnect();
        return fail("the connection to the X display %s was lost while opening it", name);
    }
    return true;
}

void X11Desktop::noteEvent(const xcb_generic_event_t* e) {
    // Masking the top bit treats events sent through SendEvent like ones the server generated.
    if ((e->response_type & 0x7F) != XCB_CONFIGURE_NOTIFY) return;
    const auto* c = reinterpret_cast<const xcb_configure_notify_event_t*>(e);
    if (c->window == m_Root) {
        m_RootWidth = c->width;
        m_RootHeight = c->height;
    }
}

// Order matters: unredirect() and releaseSegment() send requests through m_Conn, and
// releaseSegment() first copies the segment owner's pixels into the bitmap's own buffer, so both
// run before xcb_disconnect; the root, the depth and the root's size stay as they were.
void X11Desktop::disconnect() {
    if (!m_Conn) return;
    unredirect();
    releaseSegment();
    if (!xcb_connection_has_error(m_Conn)) xcb_free_gc(m_Conn, m_Gc);
    xcb_disconnect(m_Conn);
    m_Conn = nullptr;
    m_Gc = 0;
    m_HasShm = m_HasComposite = false;
}

// An X error becomes the reason with its code and name. A null error means the reply never came,
// which is taken as a lost connection: disconnect() clears m_Conn so the next connected() opens a
// new one.
bool X11Desktop::replyFailed(xcb_generic_error_t* error, const char* request) {
    if (error) {
        const int code = error->error_code;
        std::free(error);
        return fail("X error %d (%s) in %s", code, errorName(code), request);
    }
    disconnect();
    return fail("the connection to the X server was lost in %s (it is opened again on the next call)", request);
}

// --- windows ---

bool X11Desktop::xWindow(Hwnd wnd, uint32_t* out) {
    // A null handle stands for the root, which is also what desktopWindow() returns.
    const uintptr_t v = id(wnd);
    if (v == 0) {
        *out = m_Root;
        return true;
    }
    // X resource ids have 29 bits.
    if (v > 0x1FFFFFFF) return fail("%#lx is not an X window id", static_cast<unsigned long>(v));
    *out = static_cast<uint32_t>(v);
    return true;
}

bool X11Desktop::geometry(uint32_t drawable, Rect* rect, int* border, int* depth) {
    // The root's size comes from the values that ConfigureNotify keeps current, saving a round
    // trip per capture.
    if (drawable == m_Root) {
        *rect = Rect{0, 0, m_RootWidth, m_RootHeight};
        if (border) *border = 0;
        if (depth) *depth = m_Depth;
        return true;
    }
    xcb_generic_error_t* error = nullptr;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(m_Conn, xcb_get_geometry(m_Conn, drawable), &error);
    if (!g) return replyFailed(error, "GetGeometry");
    *rect = Rect{g->x, g->y, g->x + g->width, g->y + g->height};
    if (border) *border = g->border_width;
    if (depth) *depth = g->depth;
    std::free(g);
    return true;
}

bool X11Desktop::rootPosition(uint32_t window, int32_t x, int32_t y, Point* out) {
    if (window == m_Root) {
        *out = Point{x, y};
        return true;
    }
    // X coordinates are signed 16-bit: x = 40000 is sent as 32767, and the 7233 cut off is added
    // back to the translated result.
    const auto clamp16 = [](int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, kMaxCoordinate)); };
    xcb_generic_error_t* error = nullptr;
    xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
        m_Conn, xcb_translate_coordinates(m_Conn, window, m_Root, clamp16(x), clamp16(y)), &error);
    if (!t) return replyFailed(error, "TranslateCoordinates");
    // Points beyond the 16-bit range keep their offset from the last one X can translate.
    *out = Point{t->dst_x + (x - clamp16(x)), t->dst_y + (y - clamp16(y))};
    std::free(t);
    return true;
}

bool X11Desktop::frameOf(uint32_t window, uint32_t* frame) {
    // Window trees are shallow; the bound only guards against a server that answers nonsense.
    for (int depth = 0; depth < 64; ++depth) {
        if (window == m_Root) break;
        xcb_generic_error_t* error = nullptr;
        xcb_query_tree_reply_t* t = xcb_query_tree_reply(m_Conn, xcb_query_tree(m_Conn, window), &error);
        if (!t) return replyFailed(error, "QueryTree");
        const uint32_t parent = t->parent;
        std::free(t);
        // A parent of 0 also ends the walk; the result is the ancestor whose parent is the root,
        // so a top-level window without a frame is its own frame, and the root gives the root.
        if (parent == m_Root || parent == 0) break;
        window = parent;
    }
    *frame = window;
    return true;
}

// Null maps to the root in xWindow(), so this handle addresses the whole screen.
Hwnd X11Desktop::desktopWindow() { return nullptr; }

bool X11Desktop::windowRect(Hwnd wnd, Rect* out) {
    SigpipeGuard guard;
    uint32_t w = 0, frame = 0;
    Rect g;
    Point p;
    if (!out || !connected() || !xWindow(wnd, &w) || !frameOf(w, &frame) || !geometry(frame, &g, nullptr, nullptr) ||
        !rootPosition(frame, 0, 0, &p))
        return false;
    *out = Rect{p.x, p.y, p.x + (g.right - g.left), p.y + (g.bottom - g.top)};
    return true;
}

bool X11Desktop::clientRect(Hwnd wnd, Rect* out) {
    SigpipeGuard guard;
    uint32_t w = 0;
    Rect g;
    if (!out || !connected() || !xWindow(wnd, &w) || !geometry(w, &g, nullptr, nullptr)) return false;
    *out = Rect{0, 0, g.right - g.left, g.bottom - g.top};
    return true;
}

bool X11Desktop::clientToScreen(Hwnd wnd, Point* pt) {
    SigpipeGuard guard;
    uint32_t w = 0;
    // The point is translated in place; on failure it may be left unchanged.
    return pt && connected() && xWindow(wnd, &w) && rootPosition(w, pt->x, pt->y, pt);
}

// _NET_WM_NAME (UTF-8), else WM_NAME; cut at a character boundary.
int X11Desktop::windowText(Hwnd wnd, char* buffer, int capacity) {
    if (!buffer || capacity <= 0) return 0;
    buffer[0] = '\0';
    if (!wnd) return 0;  // the root has no title
    SigpipeGuard guard;
    uint32_t w = 0;
    if (!connected() || !xWindow(wnd, &w)) return 0;
    // Property lengths are counted in 32-bit units: capacity 256 asks for 65 units, 260 bytes,
    // enough to see that a longer title would not fit.
    const uint32_t longs = static_cast<uint32_t>(capacity / 4 + 1);
    xcb_get_property_cookie_t net =
        xcb_get_property(m_Conn, 0, w, m_NetWmName, m_Utf8String, 0, longs);
    // Both GetProperty requests are sent before either reply is awaited.
    xcb_get_property_cookie_t old = xcb_get_property(m_Conn, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, longs);
    int length = 0;
    // The first 8-bit property with any bytes wins, so _NET_WM_NAME is preferred; the WM_NAME
    // reply is still read and freed, so no reply is left pending.
    for (xcb_get_property_cookie_t cookie : {net, old}) {
        xcb_generic_error_t* error = nullptr;
        xcb_get_property_reply_t* p = xcb_get_property_reply(m_Conn, cookie, &error);
        if (!p) {
            // An error on one property does not end the call; only a lost connection, which
            // replyFailed turns into a null m_Conn, does.
            replyFailed(error, "GetProperty");
            if (!m_Conn) return 0;
            continue;
        }
        const int n = p->format == 8 ? xcb_get_property_value_length(p) : 0;
        if (length == 0 && n > 0) {
            // One byte is kept for the terminator.
            length = std::min(n, capacity - 1);
            std::memcpy(buffer, xcb_get_property_value(p), static_cast<size_t>(length));
            // A UTF-8 sequence cut by the capacity is dropped whole.
            if (n > length) {
                int start = length;
                while (start > 0 && (static_cast<unsigned char>(buffer[start - 1]) & 0xC0) == 0x80) --start;
                if (start > 0 && static_cast<unsigned char>(buffer[start - 1]) >= 0xC0) length = start - 1;
            }
            buffer[length] = '\0';
        }
        std::free(p);
    }
    return length;
}

bool X11Desktop::isIconic(Hwnd wnd) {
    SigpipeGuard guard;
    uint32_t w = 0;
    if (!wnd || !connected() || !xWindow(wnd, &w)) return false;
    // ICCCM's WM_STATE: IconicState is 3.
    xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(m_Conn, xcb_intern_atom(m_Conn, 1, 8, "WM_STATE"), nullptr);
    const uint32_t atom = a ? a->atom : 0;
    std::free(a);
    if (!atom) return false;
    xcb_get_property_reply_t* p =
        xcb_get_property_reply(m_Conn, xcb_get_property(m_Conn, 0, w, atom, atom, 0, 1), nullptr);
    // The format and the length are checked before the first 32-bit value is read.
    const bool iconic = p && p->format == 32 && xcb_get_property_value_length(p) >= 4 &&
                        *static_cast<const uint32_t*>(xcb_get_property_value(p)) == 3;
    std::free(p);
    return iconic;
}

bool X11Desktop::isWindowVisible(Hwnd wnd) {
    SigpipeGuard guard;
    uint32_t w = 0;
    if (!connected() || !xWindow(wnd, &w)) return false;
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(m_Conn, xcb_get_window_attributes(m_Conn, w), &error);
    // replyFailed returns false, so a window that cannot be queried reads as not visible.
    if (!a) return replyFailed(error, "GetWindowAttributes");
    const bool viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return viewable;
}

// --- DCs and bitmaps ---

Hdc X11Desktop::newWindowDc(uint32_t drawable) {
    // The drawable's origin in root coordinates is fixed when the DC is made; drawShape adds it to
    // place shapes on the root, and a screen blit adds it to its source position.
    Point origin;
    if (!rootPosition(drawable, 0, 0, &origin)) return nullptr;
    const uintptr_t h = newId();
    m_Dcs.push_back(Dc{h, false, drawable, origin.x, origin.y, memory::kDefaultBitmap, memory::kDefaultPen,
                       memory::kDefaultBrush, 0, 0xFFFFFF});
    return handle<Hdc>(h);
}

Hdc X11Desktop::getDC(Hwnd wnd) {
    SigpipeGuard guard;
    uint32_t w = 0;
    if (!connected() || !xWindow(wnd, &w)) return nullptr;
    return newWindowDc(w);
}

// A whole-window DC addresses the frame, so its origin is the frame's top-left.
Hdc X11Desktop::getWindowDC(Hwnd wnd) {
    SigpipeGuard guard;
    uint32_t w = 0, frame = 0;
    if (!connected() || !xWindow(wnd, &w) || !frameOf(w, &frame)) return nullptr;
    return newWindowDc(frame);
}

X11Desktop::Dc* X11Desktop::findDc(Hdc dc) {
    // A linear search over the records; a handle that is not found gives null.
    auto it = std::find_if(m_Dcs.begin(), m_Dcs.end(), [&](const Dc& d) { return d.id == id(dc); });
    return it == m_Dcs.end() ? nullptr : &*it;
}

X11Desktop::Bitmap* X11Desktop::findBitmap(uintptr_t bitmap) {
    auto it = std::find_if(m_Bitmaps.begin(), m_Bitmaps.end(), [&](const Bitmap& b) { return b.id == bitmap; });
    return it == m_Bitmaps.end() ? nullptr : &*it;
}

bool X11Desktop::isScreenDc(Hdc dc) {
    const Dc* d = findDc(dc);
    return d && !d->memory;
}

// Only screen DCs are released here; memory DCs go through deleteDC, and 0 answers a handle that
// is neither.
int X11Desktop::releaseDC(Hwnd, Hdc dc) {
    Dc* d = findDc(dc);
    if (!d || d->memory) return 0;
    // The index comes from the record's pointer; any other pointer into m_Dcs is stale after the
    // erase.
    m_Dcs.erase(m_Dcs.begin() + (d - m_Dcs.data()));
    return 1;
}

Hdc X11Desktop::createCompatibleDC(Hdc dc) {
    // A null source DC is allowed and gives a memory DC just the same; an unknown non-null one is
    // refused.
    if (dc && !findDc(dc)) return nullptr;
    const uintptr_t h = newId();
    // A memory DC has no drawable and a zero origin; it draws only into its selected bitmap.
    m_Dcs.push_back(Dc{h, true, 0, 0, 0, memory::kDefaultBitmap, memory::kDefaultPen, memory::kDefaultBrush, 0,
                       0xFFFFFF});
    return handle<Hdc>(h);
}

bool X11Desktop::deleteDC(Hdc dc) {
    Dc* d = findDc(dc);
    if (!d || !d->memory) return false;
    // Clearing the flag lets deleteObject free the bitmap that was selected into this DC.
    if (Bitmap* b = findBitmap(d->bitmap)) b->selected = false;
    m_Dcs.erase(m_Dcs.begin() + (d - m_Dcs.data()));
    return true;
}

GdiObject X11Desktop::createCompatibleBitmap(Hdc dc, int width, int height) {
    if (!findDc(dc) || width <= 0 || height <= 0) return nullptr;
    // The operands are widened before multiplying, so the product cannot overflow: 16384 x 4096 x
    // 4 equals 2^28 and is accepted, while one more row is refused.
    if (uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height) * 4u > kMaxBitmapBytes)
        return nullptr;
    const uintptr_t h = newId();
    // The record starts with no pixels; materialize() allocates them on first use, and a bitmap
    // never written reads black.
    m_Bitmaps.push_back(Bitmap{h, width, height, {}, false, false});
    return handle<GdiObject>(h);
}

bool X11Desktop::deleteObject(GdiObject obj) {
    Bitmap* b = findBitmap(id(obj));
    // A bitmap still selected into a DC is refused, as GDI does.
    if (!b || b->selected) return false;
    // Ownership of the segment goes with the record, so detachFromSegment never looks for a bitmap
    // that no longer exists.
    if (m_SegmentOwner == b->id) m_SegmentOwner = 0;
    m_Bitmaps.erase(m_Bitmaps.begin() + (b - m_Bitmaps.data()));
    return true;
}

GdiObject X11Desktop::selectObject(Hdc dc, GdiObject obj) {
    Dc* d = findDc(dc);
    if (!d || !obj) return nullptr;
    const uintptr_t o = id(obj);
    using namespace memory;
    // Stock and default pens and brushes go to their slots; any other object is taken as a bitmap.
    uintptr_t* slot = o == kStockDcPen || o == kDefaultPen                               ? &d->pen
                      : o == kStockDcBrush || o == kStockNullBrush || o == kDefaultBrush ? &d->brush
                                                                                         : &d->bitmap;
    if (slot == &d->bitmap) {
        Bitmap* b = findBitmap(o);
        // A bitmap goes only into a memory DC and into one DC at a time, while the default bitmap
        // can be selected back to free the current one.
        if (o != kDefaultBitmap && (!b || b->selected || !d->memory)) return nullptr;
        if (Bitmap* old = findBitmap(d->bitmap)) old->selected = false;
        if (b) b->selected = true;
    }
    const uintptr_t old = *slot;
    *slot = o;
    // The previous object is returned, as GDI does, so the caller can select it back.
    return handle<GdiObject>(old);
}

GdiObject X11Desktop::stockObject(StockObject which) { return memory::StockHandle(which); }

// --- pixels ---

bool X11Desktop::ensureSegment(size_t bytes) {
    // A segment is reused while it is large enough, so it only grows.
    if (m_ShmAddr && m_ShmSize >= bytes) return true;
    releaseSegment();
    // IPC_PRIVATE makes a new segment, and mode 0600 gives access to this user only.
    const int shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shmId < 0) return false;
    void* addr = shmat(shmId, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
        shmctl(shmId, IPC_RMID, nullptr);
        return false;
    }
    const uint32_t seg = xcb_generate_id(m_Conn);
    // The attach is checked at once, so a server that cannot reach this memory is found here
    // rather than in the first read.
    xcb_generic_error_t* error = xcb_request_check(m_Conn, xcb_shm_attach_checked(m_Conn, seg, shmId, 0));
    // Marked for removal at once: the segment goes when both sides have detached, even if this
    // process ends without unloading the library.
    shmctl(shmId, IPC_RMID, nullptr);
    if (error || xcb_connection_has_error(m_Conn)) {
        // A server that cannot reach this machine's memory (a remote display) is read without SHM.
        std::free(error);
        shmdt(addr);
        // From now on every read goes through core GetImage.
        m_HasShm = false;
        return false;
    }
    m_ShmId = shmId;
    m_ShmAddr = addr;
    m_ShmSize = bytes;
    m_ShmSeg = seg;
    return true;
}

void X11Desktop::releaseSegment() {
    // The owner's pixels are copied out before the segment is unmapped, or the bitmap would point
    // into memory that no longer exists.
    detachFromSegment();
    if (!m_ShmAddr) return;
    if (m_Conn && !xcb_connection_has_error(m_Conn)) {
        // The detach is unchecked; the flush sends it now, and any error it brings is drained by
        // the next connected().
        xcb_shm_detach(m_Conn, m_ShmSeg);
        xcb_flush(m_Conn);
    }
    shmdt(m_ShmAddr);
    m_ShmAddr = nullptr;
    m_ShmSize = 0;
    m_ShmId = -1;
}

bool X11Desktop::detachFromSegment() {
    Bitmap* owner = m_SegmentOwner ? findBitmap(m_SegmentOwner) : nullptr;
    // Ownership is cleared whatever happens next, so the segment can be reused.
    m_SegmentOwner = 0;
    if (!owner || !owner->inSegment) return true;
    std::vector<uint32_t> pixels;
    try {
        pixels.resize(static_cast<size_t>(owner->width) * owner->height);
    } catch (...) {
        owner->inSegment = false;  // what cannot be kept reads black
        return false;
    }
    // copyRow rebuilds every row in full width, with black around the part the segment held.
    for (int r = 0; r < owner->height; ++r) copyRow(*owner, r, pixels.data() + static_cast<size_t>(r) * owner->width);
    owner->pixels.swap(pixels);
    owner->inSegment = false;
    return true;
}

bool X11Desktop::getImage(uint32_t drawable, int x, int y, int w, int h, Image* image) {
    const int bpp = m_Depth == 16 ? 16 : 32;
    // Rows are padded to 4 bytes: 101 pixels take 204 bytes at 16 bits per pixel and 404 at 32.
    const int stride = ((w * bpp / 8) + 3) & ~3;
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(h);
    // The segment is about to be overwritten, so its current owner's pixels are copied out first.
    detachFromSegment();
    // When the segment cannot be had, the core GetImage below is used instead.
    if (m_HasShm && ensureSegment(bytes)) {
        xcb_generic_error_t* error = nullptr;
        xcb_shm_get_image_reply_t* r = xcb_shm_get_image_reply(
            m_Conn,
            xcb_shm_get_image(m_Conn, drawable, static_cast<int16_t>(x), static_cast<int16_t>(y),
                              static_cast<uint16_t>(w), static_cast<uint16_t>(h), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                              m_ShmSeg, 0),
            &error);
        if (!r) return replyFailed(error, "ShmGetImage");
        const int depth = r->depth;
        std::free(r);
        if ((depth == 16) != (bpp == 16)) return fail("the drawable %#x has depth %d, the screen %d", drawable, depth, m_Depth);
        *image = Image{static_cast<const uint8_t*>(m_ShmAddr), stride, bpp, nullptr};
        return true;
    }
    xcb_generic_error_t* error = nullptr;
    xcb_get_image_reply_t* r = xcb_get_image_reply(
        m_Conn,
        xcb_get_image(m_Conn, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<int16_t>(x), static_cast<int16_t>(y),
                      static_cast<uint16_t>(w), static_cast<uint16_t>(h), ~0u),
        &error);
    if (!r) return replyFailed(error, "GetImage");
    if ((r->depth == 16) != (bpp == 16) ||
        static_cast<size_t>(xcb_get_image_data_length(r)) < bytes) {
        const int depth = r->depth;
        std::free(r);
        return fail("the drawable %#x has depth %d, the screen %d", drawable, depth, m_Depth);
    }
    *image = Image{xcb_get_image_data(r), stride, bpp, r};
    return true;
}

void X11Desktop::freeImage(Image* image) {
    // An image from the segment has a null reply, and freeing null does nothing.
    std::free(image->reply);
    image->reply = nullptr;
}

void X11Desktop::copyRow(const Bitmap& bitmap, int row, uint32_t* out) const {
    const auto w = static_cast<size_t>(bitmap.width);
    if (bitmap.inSegment) {
        const int bpp = m_Depth == 16 ? 16 : 32;
        const int stride = ((bitmap.segW * bpp / 8) + 3) & ~3;
        // The segment holds only the part read from the screen; rows above or below it read black.
        if (row < bitmap.segY || row >= bitmap.segY + bitmap.segH) {
            std::memset(out, 0, w * 4);
            return;
        }
        const auto left = static_cast<size_t>(bitmap.segX), count = static_cast<size_t>(bitmap.segW);
        std::memset(out, 0, left * 4);
        // segX + segW never exceeds the bitmap's width, because bitBlt derives them from clipping
        // the destination to it.
        std::memset(out + left + count, 0, (w - left - count) * 4);
        const uint8_t* src =
            static_cast<const uint8_t*>(m_ShmAddr) + static_cast<size_t>(stride) * (row - bitmap.segY);
        if (bpp == 32) {
            // The segment's pixels have the screen's layout: 32-bit rows are copied with the top
            // byte cleared, 16-bit ones expanded from 5-6-5.
            copyClear(out + left, src, count);
        } else {
            for (size_t c = 0; c < count; ++c) {
                uint16_t p;
                std::memcpy(&p, src + c * 2, 2);
                out[left + c] = expand565(p);
            }
        }
    } else if (bitmap.pixels.empty()) {
        std::memset(out, 0, w * 4);
    } else {
        // A bitmap with its own pixels stores them row after row, with no padding.
        std::memcpy(out, bitmap.pixels.data() + static_cast<size_t>(row) * w, w * 4);
    }
}

bool X11Desktop::materialize(Bitmap& bitmap) {
    // A bitmap that owns the segment gets its pixels copied out first, since a write into the
    // segment would be lost at the next read.
    if (m_SegmentOwner == bitmap.id && !detachFromSegment())
        return fail("no memory for a %d x %d bitmap", bitmap.width, bitmap.height);
    // Existing pixels are kept; a bitmap without any gets width x height zeros, which read black.
    if (!bitmap.pixels.empty()) return true;
    try {
        bitmap.pixels.assign(static_cast<size_t>(bitmap.width) * bitmap.height, 0);
    } catch (...) {
        return fail("no memory for a %d x %d bitmap", bitmap.width, bitmap.height);
    }
    return true;
}

// Writes the image's w x h pixels at (x, y); the caller must keep that rectangle inside the
// bitmap.
bool X11Desktop::store(Bitmap& bitmap, int x, int y, const Image& image, int w, int h) {
    if (!materialize(bitmap)) return false;
    for (int r = 0; r < h; ++r) {
        const uint8_t* src = image.data + static_cast<size_t>(image.stride) * r;
        uint32_t* out = bitmap.pixels.data() + static_cast<size_t>(y + r) * bitmap.width + x;
        if (image.bitsPerPixel == 32) {
            copyClear(out, src, static_cast<size_t>(w));
        } else {
            for (int c = 0; c < w; ++c) {
                uint16_t p;
                std::memcpy(&p, src + static_cast<size_t>(c) * 2, 2);
                out[c] = expand565(p);
            }
        }
    }
    return true;
}

bool X11Desktop::bitBlt(Hdc dst, int x, int y, int width, int height, Hdc src, int srcX, int srcY) {
    SigpipeGuard guard;
    m_HasReason = false;
    Dc* d = findDc(dst);
    Dc* s = findDc(src);
    // Only a memory DC can receive pixels; the source may be a memory DC or a screen DC.
    if (!d || !s || !d->memory) return false;
    Bitmap* b = findBitmap(d->bitmap);
    if (!b) return false;
    // The destination rectangle, within the bitmap.
    int64_t dx, dy, w, h;
    // Everything below works on this clipped rectangle; a destination that lies wholly outside the
    // bitmap gives zero sizes and a copy that does nothing.
    clip(x, width, b->width, &dx, &w);
    clip(y, height, b->height, &dy, &h);
    if (s->memory) {
        const Bitmap* from = findBitmap(s->bitmap);
        if (!materialize(*b)) return false;
        // The row buffer has the source's width; with only the default bitmap selected in the
        // source, every pixel read is black.
        std::vector<uint32_t> row(from ? static_cast<size_t>(from->width) : 0);
        for (int64_t r = dy; r < dy + h; ++r) {
            uint32_t* out = b->pixels.data() + r * b->width;
            // Destination row r reads source row srcY + (r - y): with y = -5 and srcY = 0,
            // destination row 0 reads source row 5.
            const int64_t sy = srcY + (r - y);
            const bool rowInside = from && sy >= 0 && sy < from->height;
            if (rowInside) copyRow(*from, static_cast<int>(sy), row.data());
            for (int64_t c = dx; c < dx + w; ++c) {
                const int64_t sx = srcX + (c - x);
                // Source pixels outside the source bitmap read black, as do all pixels of a row
                // outside it.
                out[c] = rowInside && sx >= 0 && sx < from->width ? row[static_cast<size_t>(sx)] : 0;
            }
        }
        return true;
    }
    if (!connected()) return false;
    Rect root;
    // The root's size comes from the values ConfigureNotify keeps current, with no round trip.
    if (!geometry(m_Root, &root, nullptr, nullptr)) return false;
    // The part of the screen the copy reads; what lies outside reads black, as BitBlt gives it.
    int64_t sx, sy, sw, sh;
    // The screen column for destination column dx is originX + srcX + (dx - x). Example: origin 0,
    // srcX -20, x 0, width 100 and a screen 1920 wide give sx 0 and sw 80, and ox below becomes
    // 20, so bitmap columns 0 to 19 stay black.
    clip(int64_t{s->originX} + srcX + (dx - x), w, root.right - root.left, &sx, &sw);
    clip(int64_t{s->originY} + srcY + (dy - y), h, root.bottom - root.top, &sy, &sh);
    const int64_t ox = dx + (sx - (int64_t{s->originX} + srcX + (dx - x)));
    const int64_t oy = dy + (sy - (int64_t{s->originY} + srcY + (dy - y)));
    // The fast path needs the destination to cover the whole bitmap and some part of the screen to
    // be read.
    const bool whole = dx == 0 && dy == 0 && w == b->width && h == b->height && sw > 0 && sh > 0;
    if (whole && m_HasShm) {
        // The common case, a capture on the screen (perhaps reaching past its edge, as a whole-area
        // capture does): the pixels stay in the segment, and the read of the bitmap copies them from
        // there, once, with black around them.
        Image image;
        if (!getImage(m_Root, static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(sw),
                      static_cast<int>(sh), &image))
            return false;
        // Read through the segment: the bitmap drops its own buffer and records where the screen
        // part lies, and copyRow later copies it out, with black around it.
        if (!image.reply) {
            b->pixels.clear();
            b->pixels.shrink_to_fit();
            b->inSegment = true;
            b->segX = static_cast<int>(ox);
            b->segY = static_cast<int>(oy);
            b->segW = static_cast<int>(sw);
            b->segH = static_cast<int>(sh);
            m_SegmentOwner = b->id;
            return true;
        }
        // Core GetImage in the whole-bitmap case: the bitmap is cleared, then the part read is
        // stored at its offset.
        bool ok = materialize(*b);
        if (ok) std::fill(b->pixels.begin(), b->pixels.end(), 0u);
        ok = ok && store(*b, static_cast<int>(ox), static_cast<int>(oy), image, static_cast<int>(sw),
                         static_cast<int>(sh));
        freeImage(&image);
        return ok;
    }
    if (!materialize(*b)) return false;
    // The destination rectangle is cleared first, so whatever lies beyond the screen reads black.
    for (int64_t r = dy; r < dy + h; ++r) std::fill_n(b->pixels.data() + r * b->width + dx, w, 0u);
    // No part of the screen falls in the copy: the rectangle stays black and the call still
    // succeeds.
    if (sw == 0 || sh == 0) return true;
    Image image;
    if (!getImage(m_Root, static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(sw), static_cast<int>(sh),
                  &image))
        return false;
    const bool ok = store(*b, static_cast<int>(ox), static_cast<int>(oy), image, static_cast<int>(sw),
                          static_cast<int>(sh));
    freeImage(&image);
    return ok;
}

int X11Desktop::getDIBits(Hdc dc, GdiObject bitmap, unsigned startLine, unsigned lines, void* bits,
                          BitmapInfo* info) {
    const Bitmap* b = findBitmap(id(bitmap));
    if (!findDc(dc) || !b || !info) return 0;
    BitmapInfoHeader& h = info->bmiHeader;
    // A null bits pointer asks only for the format, which is written into the header.
    if (!bits) {
        // The display's format: a 16-bit screen reports 16 bits, as GDI does, so the capture masks.
        const int bitCount = m_Depth == 16 ? 16 : 32;
        h.biWidth = b->width;
        h.biHeight = b->height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<uint16_t>(bitCount);
        h.biCompression = 0;
        h.biSizeImage = static_cast<uint32_t>(b->width * (bitCount / 8) * b->height);
        return 1;
    }
    // Pixels are handed out only as uncompressed 32-bit rows, so the caller must ask for that
    // format.
    if (h.biBitCount != 32 || h.biCompression != 0) return 0;
    unsigned copied = 0;
    // The sum is taken in 64 bits so a large startLine cannot wrap around; copying stops after the
    // requested lines or at the bitmap's last row.
    for (; copied < lines && uint64_t{startLine} + copied < static_cast<uint64_t>(b->height); ++copied) {
        const int dibRow = static_cast<int>(startLine + copied);
        // A positive biHeight means a bottom-up DIB: with height 100, DIB row 0 is bitmap row 99;
        // a negative one keeps the rows in order.
        const int row = h.biHeight < 0 ? dibRow : b->height - 1 - dibRow;
        copyRow(*b, row, static_cast<uint32_t*>(bits) + static_cast<size_t>(copied) * b->width);
    }
    return static_cast<int>(copied);
}

unsigned X11Desktop::systemPaletteEntries(Hdc, PaletteEntry*) {
    // Only true-colour screens are accepted in connected(), so there is no palette to report.
    return 0;  // only true-colour screens are read
}

// --- capture mode 1 ---

void X11Desktop::unredirect() {
    // Nothing is sent once the connection is in an error state; the record is cleared either way.
    if (m_Redirected && m_Conn && !xcb_connection_has_error(m_Conn)) {
        // The window may be gone by now; its redirection went with it, and the error is dropped.
        std::free(xcb_request_check(
            m_Conn, xcb_composite_unredirect_window_checked(m_Conn, m_Redirected, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
    }
    m_Redirected = 0;
}

void X11Desktop::endPrintWindow() {
    // A request may be sent to a server that has gone, hence the guard.
    SigpipeGuard guard;
    unredirect();
}

bool X11Desktop::printWindow(Hwnd wnd, Hdc dc, unsigned flags) {
    SigpipeGuard guard;
    Dc* d = findDc(dc);
    // Only a memory DC with a bitmap of its own can receive the window's content.
    Bitmap* b = d && d->memory ? findBitmap(d->bitmap) : nullptr;
    uint32_t w = 0, target = 0;
    if (!b || !connected() || !xWindow(wnd, &w)) return false;
    target = w;
    // Unless only the client area is asked for, the frame that a reparenting window manager adds
    // is read.
    if (!(flags & kPrintClientOnly) && !frameOf(w, &target)) return false;
    if (target == m_Root) return fail("the root window has no content of its own");
    if (!m_HasComposite) return fail("the X server has no Composite extension (0.2 or later)");
    // The redirection is kept from one call to the next while the target stays the same, so a
    // window is not redirected again on every capture.
    if (m_Redirected != target) {
        unredirect();
        xcb_generic_error_t* error = xcb_request_check(
            m_Conn, xcb_composite_redirect_window_checked(m_Conn, target, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
        // BadAccess: a compositing manager already redirects it, and its pixmap can be named all the same.
        if (error && error->error_code != XCB_ACCESS) return replyFailed(error, "RedirectWindow");
        std::free(error);
        if (!m_Conn) return false;
        m_Redirected = target;
    }
    Rect g;
    int border = 0, depth = 0;
    // The geometry is read after the redirection; the border width it gives places the window's
    // content within the pixmap.
    if (!geometry(target, &g, &border, &depth)) return false;
    if ((depth == 16) != (m_Depth == 16)) return fail("the window %#x has depth %d, the screen %d", target, depth, m_Depth);
    const uint32_t pixmap = xcb_generate_id(m_Conn);
    xcb_generic_error_t* error =
        xcb_request_check(m_Conn, xcb_composite_name_window_pixmap_checked(m_Conn, target, pixmap));
    // A null error with a broken connection goes to replyFailed as a lost connection.
    if (error || !m_Conn || xcb_connection_has_error(m_Conn)) return replyFailed(error, "NameWindowPixmap");
    // The pixmap holds the border too; the window's (0, 0) is inside it.
    const int w2 = std::min(b->width, g.right - g.left), h2 = std::min(b->height, g.bottom - g.top);
    bool ok = materialize(*b);
    if (ok) std::fill(b->pixels.begin(), b->pixels.end(), 0u);
    if (ok && w2 > 0 && h2 > 0) {
        Image image;
        ok = getImage(pixmap, border, border, w2, h2, &image) && store(*b, 0, 0, image, w2, h2);
        freeImage(&image);
    }
    // The named pixmap is freed unchecked; m_Conn is null after a lost connection, and nothing is
    // then sent.
    if (m_Conn) xcb_free_pixmap(m_Conn, pixmap);
    return ok;
}

// --- drawing ---

uint32_t X11Desktop::pixelOf(uint32_t colorref) const {
    // A COLORREF holds 0x00BBGGRR; it is swapped to 0x00RRGGBB, so 0x0000FF, red, becomes
    // 0xFF0000, or 0xF800 on a 16-bit screen.
    const uint32_t rgb = ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
    return m_Depth == 16 ? pack565(rgb) : rgb;
}

void X11Desktop::setDCPenColor(Hdc dc, uint32_t colorref) {
    // Kept in the record and turned into a pixel value only when a shape is drawn.
    if (Dc* d = findDc(dc)) d->penColor = colorref;
}

void X11Desktop::setDCBrushColor(Hdc dc, uint32_t colorref) {
    if (Dc* d = findDc(dc)) d->brushColor = colorref;
}

// An outline drawn on the root, over every window, with the DC's pen; filled with its brush unless
// the hollow brush is selected. GDI's right and bottom edges are exclusive.
bool X11Desktop::drawShape(Hdc dc, bool ellipse, int left, int top, int right, int bottom) {
    SigpipeGuard guard;
    Dc* d = findDc(dc);
    if (!d || d->memory || !connected()) return false;
    // Coordinates are relative to the DC's window, and its origin places them on the root, where
    // all drawing goes.
    const int64_t x = int64_t{d->originX} + left, y = int64_t{d->originY} + top;
    const int64_t w = int64_t{right} - left, h = int64_t{bottom} - top;
    // An empty shape, or one reaching outside the 16-bit range, is skipped and still reported as
    // drawn.
    if (w <= 0 || h <= 0 || x < -32768 || y < -32768 || x + w > kMaxCoordinate || y + h > kMaxCoordinate) return true;
    const auto xi = static_cast<int16_t>(x), yi = static_cast<int16_t>(y);
    const auto wi = static_cast<uint16_t>(w), hi = static_cast<uint16_t>(h);
    if (d->brush != memory::kStockNullBrush) {
        const uint32_t fill = pixelOf(d->brushColor);
        xcb_change_gc(m_Conn, m_Gc, XCB_GC_FOREGROUND, &fill);
        if (ellipse) {
            // X measures arc angles in 64ths of a degree, so 360 * 64 draws the full ellipse.
            const xcb_arc_t arc{xi, yi, wi, hi, 0, 360 * 64};
            xcb_poly_fill_arc(m_Conn, m_Root, m_Gc, 1, &arc);
        } else {
            const xcb_rectangle_t r{xi, yi, wi, hi};
            xcb_poly_fill_rectangle(m_Conn, m_Root, m_Gc, 1, &r);
        }
    }
    const uint32_t pen = pixelOf(d->penColor);
    xcb_change_gc(m_Conn, m_Gc, XCB_GC_FOREGROUND, &pen);
    if (ellipse) {
        // An X outline of width w covers w + 1 pixels, so one is taken off: left 10 and right 20
        // give columns 10 to 19.
        const xcb_arc_t arc{xi, yi, static_cast<uint16_t>(wi - 1), static_cast<uint16_t>(hi - 1), 0, 360 * 64};
        xcb_poly_arc(m_Conn, m_Root, m_Gc, 1, &arc);
    } else {
        const xcb_rectangle_t r{xi, yi, static_cast<uint16_t>(wi - 1), static_cast<uint16_t>(hi - 1)};
        xcb_poly_rectangle(m_Conn, m_Root, m_Gc, 1, &r);
    }
    // The outline is seen at once, and a lost server shows here rather than on a later call.
    if (xcb_flush(m_Conn) <= 0) return replyFailed(nullptr, "PolyRectangle");
    return true;
}

bool X11Desktop::rectangle(Hdc dc, int left, int top, int right, int bottom) {
    return drawShape(dc, false, left, top, right, bottom);
}

bool X11Desktop::ellipse(Hdc dc, int left, int top, int right, int bottom) {
    return drawShape(dc, true, left, top, right, bottom);
}

// DrawSnapShot: the pixels are put into the DC's window (its frame for a whole-window DC, the root
// for the screen), over its subwindows, in strips that fit the server's request size.
bool X11Desktop::paintImage(Hdc dc, int x, int y, const uint8_t* topRow, std::ptrdiff_t stride, int width,
                            int height) {
    SigpipeGuard guard;
    Dc* d = findDc(dc);
    if (!d || d->memory || !connected()) return false;
    int64_t cx, cw, cy, ch;
    // Destination coordinates are clipped to 0 through 32767 in the drawable's own space; the
    // drawable may still clip further.
    clip(x, width, kMaxCoordinate, &cx, &cw);
    clip(y, height, kMaxCoordinate, &cy, &ch);
    if (cw == 0 || ch == 0) return true;
    const int bytesPerPixel = m_Depth == 16 ? 2 : 4;
    const size_t rowBytes = (static_cast<size_t>(cw) * bytesPerPixel + 3) & ~size_t{3};
    // The limit is in 4-byte units and 64 bytes are kept for the request header, as
    // maxRequestBytes does in the connection.
    const size_t maxBytes = size_t{xcb_get_maximum_request_length(m_Conn)} * 4 - 64;
    // At least one row per strip. Example: 1920 pixels at 32 bits per pixel make 7680-byte rows,
    // and 1048508 bytes hold 136 of them.
    const int64_t rowsPerStrip = std::max<int64_t>(1, static_cast<int64_t>(maxBytes / rowBytes));
    std::vector<uint8_t> strip;
    for (int64_t r0 = cy; r0 < cy + ch; r0 += rowsPerStrip) {
        const int64_t rows = std::min(rowsPerStrip, cy + ch - r0);
        strip.assign(rowBytes * static_cast<size_t>(rows), 0);
        for (int64_t r = 0; r < rows; ++r) {
            // Source pixels are always 4 bytes wide; the stride may be negative for a bottom-up
            // source, and (cx - x) skips the columns that clipping removed.
            const uint8_t* src = topRow + stride * (r0 + r - y) + (cx - x) * 4;
            uint8_t* out = strip.data() + rowBytes * static_cast<size_t>(r);
            if (bytesPerPixel == 4) {
                std::memcpy(out, src, static_cast<size_t>(cw) * 4);
            } else {
                for (int64_t c = 0; c < cw; ++c) {
                    uint32_t v;
                    std::memcpy(&v, src + c * 4, 4);
                    // A 16-bit screen gets the source pixels packed to 5-6-5.
                    const uint16_t p = pack565(v);
                    std::memcpy(out + c * 2, &p, 2);
                }
            }
        }
        // PutImage has no reply; the strips go out without waiting, and their errors are found by
        // the round trip below.
        xcb_put_image(m_Conn, XCB_IMAGE_FORMAT_Z_PIXMAP, d->drawable, m_Gc, static_cast<uint16_t>(cw),
                      static_cast<uint16_t>(rows), static_cast<int16_t>(cx), static_cast<int16_t>(r0), 0,
                      static_cast<uint8_t>(m_Depth), static_cast<uint32_t>(strip.size()), strip.data());
    }
    // PutImage has no reply: a round trip finds its errors (a window gone, a depth that differs).
    xcb_generic_error_t* error = nullptr;
    xcb_get_input_focus_reply_t* sync = xcb_get_input_focus_reply(m_Conn, xcb_get_input_focus(m_Conn), &error);
    if (!sync) return replyFailed(error, "PutImage");
    std::free(sync);
    for (xcb_generic_event_t* e; (e = xcb_poll_for_event(m_Conn));) {
        // The first error ends the call; the events after it stay queued until the next
        // connected() drains them.
        const bool isError = e->response_type == 0;
        const int code = isError ? reinterpret_cast<xcb_generic_error_t*>(e)->error_code : 0;
        noteEvent(e);
        std::free(e);
        if (isError) return fail("X error %d (%s) in PutImage", code, errorName(code));
    }
    return true;
}

// --- SystemServices ---

// No modal box on Linux: the caption and the text go to standard error, where nobody has to press OK.
void X11Desktop::messageBox(const char* text, const char* caption) {
    // A null caption or text prints as empty.
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
}

void X11Desktop::consoleWrite(const char* text) {
    if (text) std::fputs(text, stderr);
}

bool X11Desktop::counterFrequency(uint64_t* frequency) {
    *frequency = 1'000'000'000;
    return true;
}

uint64_t X11Desktop::counterValue() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // CLOCK_MONOTONIC never goes back when the wall clock is set, so differences of two values
    // stay valid.
    return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(t.tv_nsec);
}

// Bytes widened one by one: file names go back to the same bytes when the codecs narrow them.
int X11Desktop::ansiToWide(const char* src, int srcLength, char16_t* dst, int dstCapacity) {
    // 0 answers a null pointer, a negative length or too little room, and also an empty input.
    if (!src || !dst || srcLength < 0 || srcLength > dstCapacity) return 0;
    // Each byte becomes the code unit of the same value, so byte 0xE9 becomes U+00E9 with no
    // decoding.
    for (int i = 0; i < srcLength; ++i) dst[i] = static_cast<unsigned char>(src[i]);
    return srcLength;
}

}  // namespace vx
