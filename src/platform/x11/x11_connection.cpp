/*
 * Keeps one XCB connection to the display named by DISPLAY and turns every X failure into a reason
 * string that starts with "X11: ". open() drains pending events to find a server that has gone,
 * and then reconnects through connect(). connect() picks the screen, accepts only a 5-6-5 or 8-8-8
 * true-colour root visual, subscribes to the root's structure events and sends the extension,
 * version and atom queries before it awaits any of them. check(), sync() and replyFailed() feed X
 * errors and lost connections into fail(); close() first lets each bound part release what it
 * holds while requests can still be sent.
 */
#include "platform/x11/x11_connection.h"

#include <time.h>
#include <xcb/composite.h>
#include <xcb/shm.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vx {

namespace {

// The core protocol's error codes, by number.
const char* const kCoreErrors[] = {"Success",   "BadRequest", "BadValue",  "BadWindow",   "BadPixmap",
                                   "BadAtom",   "BadCursor",  "BadFont",   "BadMatch",    "BadDrawable",
                                   "BadAccess", "BadAlloc",   "BadColor",  "BadGC",       "BadIDChoice",
                                   "BadName",   "BadLength",  "BadImplementation"};

// What an error's resource_id field holds for a core error code: a resource, a value, or nothing.
const char* resourceKind(int code) {
    // BadValue (2) and BadAtom (5) carry a value or an atom; the listed codes, from BadWindow to
    // BadIDChoice, carry a resource id; any other code, such as BadRequest or BadMatch, carries
    // nothing worth printing.
    switch (code) {
        case 2: return "value";
        case 5: return "atom";
        case 3: case 4: case 6: case 7: case 9: case 12: case 13: case 14: return "resource";
        default: return nullptr;
    }
}

}  // namespace

// Notes whether SIGPIPE was already pending before it is blocked, so the destructor consumes only
// a SIGPIPE raised during the guarded call; pthread_sigmask saves the caller's mask in m_Old.
SigpipeGuard::SigpipeGuard() {
    sigset_t pending;
    sigemptyset(&m_Pipe);
    sigaddset(&m_Pipe, SIGPIPE);
    sigpending(&pending);
    m_WasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &m_Pipe, &m_Old);
}

// The zero timeout lets sigtimedwait remove a pending SIGPIPE without waiting; it has to run
// before the old mask comes back, or unblocking would deliver the signal and its default action
// would end the process.
SigpipeGuard::~SigpipeGuard() {
    sigset_t pending;
    sigpending(&pending);
    if (!m_WasPending && sigismember(&pending, SIGPIPE) == 1) {
        const timespec none{0, 0};
        sigtimedwait(&m_Pipe, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &m_Old, nullptr);
}

// The guard covers close(), which may flush release requests to a server that has already gone.
X11Connection::~X11Connection() {
    SigpipeGuard guard;
    close();
}

// The prefix fills the first five bytes, and vsnprintf writes after it, truncated to the rest of
// the 256-byte buffer and NUL-terminated there; returning false lets callers write `return
// fail(...)`.
bool X11Connection::fail(const char* format, ...) {
    std::memcpy(m_Reason, "X11: ", 5);
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_Reason + 5, sizeof m_Reason - 5, format, args);
    va_end(args);
    m_HasReason = true;
    return false;
}

// Core codes 0 to 17 index the table; MIT-SHM's error is known only by the extension's first error
// code recorded at connect time, and the -1 kept without SHM never matches a code.
const char* X11Connection::errorName(int code) const {
    if (code >= 0 && code < static_cast<int>(sizeof kCoreErrors / sizeof *kCoreErrors)) return kCoreErrors[code];
    if (m_ShmFirstError >= 0 && code == m_ShmFirstError) return "BadShmSeg";
    return nullptr;
}

// A null error means a reply never came, which is taken as a lost connection: close() runs first
// so bound parts forget their resources, and the next open() connects again.
bool X11Connection::replyFailed(xcb_generic_error_t* error, const char* request) {
    if (!error) {
        close();
        return fail("the connection to the X server was lost in %s (it is opened again on the next call)", request);
    }
    const int code = error->error_code;
    const uint32_t resource = error->resource_id;
    std::free(error);
    const char* name = errorName(code);
    // Example: code 3 from GetGeometry with resource 0x400001 gives "X11: BadWindow (request
    // GetGeometry, resource 0x400001)". Codes from 18 up get "resource" only when they have a
    // name, which here means BadShmSeg; an unnamed code prints as "error N" without the id.
    const char* kind = code < 18 ? resourceKind(code) : (name ? "resource" : nullptr);
    char label[32];
    if (!name) {
        std::snprintf(label, sizeof label, "error %d", code);
        name = label;
    }
    if (kind) return fail("%s (request %s, %s %#x)", name, request, kind, resource);
    return fail("%s (request %s)", name, request);
}

// xcb_request_check blocks until the server has handled the request, and it returns null both on
// success and on a broken connection, hence the second test.
bool X11Connection::check(xcb_void_cookie_t cookie, const char* request) {
    xcb_generic_error_t* error = xcb_request_check(m_Conn, cookie);
    if (error) return replyFailed(error, request);
    if (xcb_connection_has_error(m_Conn)) return replyFailed(nullptr, request);
    return true;
}

// GetInputFocus serves only as a cheap request that has a reply; the server answers in order, so
// the errors of earlier requests arrive before this reply.
bool X11Connection::sync(const char* request) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(m_Conn, xcb_get_input_focus(m_Conn), &error);
    if (!reply) return replyFailed(error, request);
    std::free(reply);
    // The errors of the requests before the round trip came before its reply, and are queued now.
    xcb_generic_error_t* first = nullptr;
    // Only the first error is kept (replyFailed frees it); later errors and ordinary events go
    // through noteEvent and are freed, so the root's size stays current.
    for (xcb_generic_event_t* e; (e = xcb_poll_for_event(m_Conn));) {
        if (e->response_type == 0 && !first) {
            first = reinterpret_cast<xcb_generic_error_t*>(e);
            continue;
        }
        noteEvent(e);
        std::free(e);
    }
    return first ? replyFailed(first, request) : true;
}

// The server gives its limit in 4-byte units, and 64 bytes are kept back for the header: 262143
// units give 1048508 bytes. With no connection, or a limit of 64 units or fewer, 4096 is returned.
size_t X11Connection::maxRequestBytes() const {
    const size_t units = m_Conn ? xcb_get_maximum_request_length(m_Conn) : 0;
    return units > 64 ? units * 4 - 64 : 4096;
}

bool X11Connection::open() {
    m_HasReason = false;
    if (m_Conn) {
        // Reading what is pending finds a server that has gone before a request is spent on it. What
        // comes is the root's ConfigureNotify events and the errors of requests that nobody awaits
        // (a detach, a freed pixmap), which concern no call any more.
        for (xcb_generic_event_t* e; (e = xcb_poll_for_event(m_Conn));) {
            noteEvent(e);
            std::free(e);
        }
        // An error state after draining means the server went away; the old connection is closed,
        // which lets the bound parts forget their resources, and a new one is opened at once.
        if (!xcb_connection_has_error(m_Conn)) return true;
        close();
    }
    return connect();
}

bool X11Connection::connect() {
    // The variable is only tested for presence and used in messages; xcb_connect with a null name
    // reads DISPLAY itself.
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        if (std::getenv("WAYLAND_DISPLAY"))
            return fail("no X display: DISPLAY is not set (a Wayland session without Xwayland: VESKAR_BACKEND=wayland "
                        "reads a wlroots compositor)");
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
    // 0, which is refused below.
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(conn);
        return fail("the X display %s has no screen %d", name, screenNumber);
    }
    const xcb_screen_t* screen = it.data;
    // Only the true-colour layouts that Windows' own 16 and 32-bit captures give are read.
    const xcb_visualtype_t* visual = nullptr;
    // The root visual is looked up among the visuals of every allowed depth, and the outer loop
    // stops once it has been found.
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem && !visual; xcb_depth_next(&d))
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual) visual = v.data;
    const int depth = screen->root_depth;
    // Depth 24 or 32 needs 8-8-8 masks in the low 24 bits, depth 16 needs 5-6-5; any other visual
    // class, such as an 8-bit PseudoColor screen, is refused.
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
    // Sent unchecked: an error from it would surface later, through the event queue.
    xcb_change_window_attributes(conn, m_Root, XCB_CW_EVENT_MASK, &events);

    // Every question of the setup is sent before the first answer is awaited: one round trip.
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(conn, &xcb_shm_id);
    // xcb_get_extension_data returns the cached QueryExtension reply and sends the query on first
    // use; a null result counts as absent.
    m_HasShm = shm && shm->present;
    m_ShmFirstError = m_HasShm ? shm->first_error : -1;
    const xcb_query_extension_reply_t* composite = xcb_get_extension_data(conn, &xcb_composite_id);
    const bool compositePresent = composite && composite->present;
    xcb_composite_query_version_cookie_t version{};
    // The cookie stays zero when Composite is absent, and its reply is then never awaited.
    if (compositePresent) version = xcb_composite_query_version(conn, 0, 4);
    // The lengths are the names' byte counts without a terminator; only_if_exists 0 makes the
    // server create either atom if it lacks it.
    xcb_intern_atom_cookie_t netWmName = xcb_intern_atom(conn, 0, 12, "_NET_WM_NAME");
    xcb_intern_atom_cookie_t utf8String = xcb_intern_atom(conn, 0, 11, "UTF8_STRING");
    // Only if it exists: without a window manager that sets it, no window is iconic.
    xcb_intern_atom_cookie_t wmState = xcb_intern_atom(conn, 1, 8, "WM_STATE");

    m_HasComposite = false;
    if (compositePresent) {
        // NameWindowPixmap needs version 0.2.
        xcb_composite_query_version_reply_t* v = xcb_composite_query_version_reply(conn, version, nullptr);
        // Example: a server answering 0.4 or 1.0 passes, 0.1 fails, and a null reply leaves
        // Composite off.
        m_HasComposite = v && (v->major_version > 0 || v->minor_version >= 2);
        std::free(v);
    }
    // An atom whose reply failed is stored as 0.
    uint32_t* const atoms[] = {&m_Atoms.m_NetWmName, &m_Atoms.m_Utf8String, &m_Atoms.m_WmState};
    const xcb_intern_atom_cookie_t cookies[] = {netWmName, utf8String, wmState};
    for (size_t i = 0; i < 3; ++i) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(conn, cookies[i], nullptr);
        *atoms[i] = r ? r->atom : 0;
        std::free(r);
    }
    // The pipelined requests are not checked one by one: a connection that broke anywhere in the
    // setup fails it here, and close() clears the connection, the root and the extension flags.
    if (xcb_connection_has_error(conn)) {
        close();
        return fail("the connection to the X display %s was lost while opening it", name);
    }
    return true;
}

void X11Connection::noteEvent(const xcb_generic_event_t* e) {
    // The top bit of response_type marks an event sent through SendEvent; masking it treats such
    // events like ones the server generated.
    if ((e->response_type & 0x7F) != XCB_CONFIGURE_NOTIFY) return;
    const auto* c = reinterpret_cast<const xcb_configure_notify_event_t*>(e);
    if (c->window == m_Root) {
        m_RootWidth = c->width;
        m_RootHeight = c->height;
    }
}

// Bound parts are told while the connection is still open, so they can queue release requests,
// which the flush then sends before the disconnect; the depth and the root's size are left as they
// were.
void X11Connection::close() {
    if (!m_Conn) return;
    const bool alive = !xcb_connection_has_error(m_Conn);
    for (ConnectionBound* part : m_Bound) part->connectionClosing(m_Conn, alive);
    if (alive) xcb_flush(m_Conn);
    xcb_disconnect(m_Conn);
    m_Conn = nullptr;
    m_Root = 0;
    m_HasShm = m_HasComposite = false;
    m_ShmFirstError = -1;
    m_Atoms = X11Atoms{};
}

}  // namespace vx
