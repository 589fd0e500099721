/*
 * Keeps one client connection to the compositor and reuses it across calls. open() either reuses
 * the current display after draining its pending events, or tears it down and connects afresh,
 * binding wl_shm, the screencopy manager, the xdg-output manager and every wl_output from the
 * registry. Registry and xdg_output events reach the on* members through C listeners whose user
 * data is the connection; those members keep m_Outputs and each output's logical rectangle. Every
 * wait goes through waitUntil, which flushes and polls against a 5 s deadline and marks the
 * connection broken on a timeout or loss so that the next open() replaces it. Failures are
 * recorded as text by fail() and read back through reason().
 */
#include "platform/wayland/wayland_connection.h"

#include <poll.h>
#include <time.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include "platform/wayland/wayland_calls.h"

namespace vx {

namespace {

// How long one call waits for the compositor before it gives up on it.
constexpr int kDeadlineMs = 5000;

// A monotonic clock, so a wall-clock change cannot move a deadline; e.g. 12 s and 345678901 ns
// gives 12000 + 345 = 12345.
int64_t nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

// Every listener is registered with the connection as its user data; this gets it back.
WaylandConnection* self(void* data) { return static_cast<WaylandConnection*>(data); }

void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    self(data)->onGlobal(registry, name, interface, version);
}
void globalRemove(void* data, wl_registry*, uint32_t name) { self(data)->onGlobalRemove(name); }
const wl_registry_listener kRegistry = {global, globalRemove};

// Position and size share onOutputPlace; the last argument tells them apart.
void position(void* data, zxdg_output_v1* xdg, int32_t x, int32_t y) {
    self(data)->onOutputPlace(xdg, x, y, true);
}
void size(void* data, zxdg_output_v1* xdg, int32_t w, int32_t h) {
    self(data)->onOutputPlace(xdg, w, h, false);
}
void done(void* data, zxdg_output_v1* xdg) { self(data)->onOutputDone(xdg); }
void name(void* data, zxdg_output_v1* xdg, const char* name) { self(data)->onOutputName(xdg, name); }
// The description is not kept, but the slot still needs a function because libwayland calls the
// entry for every event it delivers.
void description(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutput = {position, size, done, name, description};

}  // namespace

WaylandConnection::~WaylandConnection() { close(); }

// The 9-byte prefix is copied without its terminator. vsnprintf writes after it and always ends
// the text inside m_Reason, cutting a longer message. Returning false lets callers write `return
// fail(...)`.
bool WaylandConnection::fail(const char* format, ...) {
    std::memcpy(m_Reason, "Wayland: ", 9);
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_Reason + 9, sizeof m_Reason - 9, format, args);
    va_end(args);
    m_HasReason = true;
    return false;
}

// Outputs still undescribed, or with zero or negative width or height, are skipped. The first
// valid one seeds the box and later ones widen it. For example, (0,0,1920,1080) and
// (1920,0,3200,1440) give (0,0,3200,1440). With no valid output, the default Rect is returned.
Rect WaylandConnection::desktop() const {
    Rect box;
    bool any = false;
    for (const auto& o : m_Outputs) {
        if (!o->m_Known || o->m_Logical.m_Right <= o->m_Logical.m_Left ||
            o->m_Logical.m_Bottom <= o->m_Logical.m_Top)
            continue;
        if (!any) {
            box = o->m_Logical;
            any = true;
            continue;
        }
        box.m_Left = std::min(box.m_Left, o->m_Logical.m_Left);
        box.m_Top = std::min(box.m_Top, o->m_Logical.m_Top);
        box.m_Right = std::max(box.m_Right, o->m_Logical.m_Right);
        box.m_Bottom = std::max(box.m_Bottom, o->m_Logical.m_Bottom);
    }
    return box;
}

bool WaylandConnection::open() {
    m_HasReason = false;
    if (m_Display) {
        // The display is reused only when it was not marked broken, libwayland reports no fatal
        // error, and draining what has arrived succeeds; otherwise it is closed and a new
        // connection is made.
        if (!m_Broken && wl_display_get_error(m_Display) == 0 && readPending("reading its events")) {
            // An output that has just come is not read until it says where it lies.
            const bool unknown =
                std::any_of(m_Outputs.begin(), m_Outputs.end(), [](const auto& o) { return !o->m_Known; });
            // A failed round trip has already recorded its reason; the comma expression closes the
            // connection and still yields false.
            return !unknown || sync("reading a new output") || (close(), false);
        }
        close();
    }
    return connect();
}

bool WaylandConnection::connect() {
    const char* env = std::getenv("WAYLAND_DISPLAY");
    // Used only in messages; wl_display_connect(nullptr) picks the socket itself.
    m_Name = env && *env ? env : "wayland-0";
    // libwayland writes with MSG_NOSIGNAL: a compositor that has gone raises no SIGPIPE here.
    m_Display = wl_display_connect(nullptr);
    if (!m_Display && waylandLibraryFailure()) return fail("%s", waylandLibraryFailure());
    if (!m_Display) {
        // errno is saved before anything else can overwrite it.
        const int error = errno;
        return fail("can't connect to the compositor %s%s (%s)", m_Name.c_str(),
                    env && *env ? "" : " (WAYLAND_DISPLAY is not set)", std::strerror(error));
    }
    m_Registry = wl_display_get_registry(m_Display);
    wl_registry_add_listener(m_Registry, &kRegistry, this);
    // The first round trip gives the globals; the second what the outputs say of themselves.
    if (!sync("listing its globals") || !sync("reading its outputs")) {
        close();
        return false;
    }
    // The required globals are checked only after both round trips. A missing one closes the
    // connection, so the next open() retries from the start.
    if (!m_Shm) {
        close();
        return fail("the compositor %s offers no shared memory (wl_shm)", m_Name.c_str());
    }
    if (!m_Screencopy) {
        const std::string name = m_Name;
        close();
        return fail(
            "the compositor %s offers no screen capture to clients (wlr-screencopy-unstable-v1; wlroots "
            "compositors such as sway have it, GNOME and KDE do not)",
            name.c_str());
    }
    if (!m_XdgOutputs) {
        const std::string name = m_Name;
        close();
        return fail("the compositor %s does not say where its outputs lie (xdg-output-unstable-v1)",
                    name.c_str());
    }
    return true;
}

void WaylandConnection::onGlobal(wl_registry* registry, uint32_t name, const char* interface,
                                 uint32_t version) {
    // Only the first wl_shm, screencopy manager and xdg-output manager are bound, but every
    // wl_output is. The screencopy version is capped at 3 and kept for callers.
    if (std::strcmp(interface, wl_shm_interface.name) == 0 && !m_Shm) {
        m_Shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0 && !m_Screencopy) {
        m_ScreencopyVersion = std::min<uint32_t>(version, 3);
        m_Screencopy = static_cast<zwlr_screencopy_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, m_ScreencopyVersion));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && !m_XdgOutputs) {
        // Version 2 names the outputs and still ends their description with its own done event (3
        // leaves that to wl_output.done).
        m_XdgOutputs = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
            registry, name, &zxdg_output_manager_v1_interface, std::min<uint32_t>(version, 2)));
        // Outputs announced before the manager get their xdg_output now; watchOutput skips those
        // that already have one.
        for (auto& o : m_Outputs) watchOutput(*o);
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        auto out = std::make_unique<WaylandOutput>();
        // The registry name is what onGlobalRemove matches on.
        out->m_GlobalName = name;
        out->m_Output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
        watchOutput(*out);
        m_Outputs.push_back(std::move(out));
    }
}

void WaylandConnection::watchOutput(WaylandOutput& out) {
    // Without the manager, the output is watched later, when onGlobal binds it.
    if (!m_XdgOutputs || out.m_XdgOutput) return;
    out.m_XdgOutput = zxdg_output_manager_v1_get_xdg_output(m_XdgOutputs, out.m_Output);
    zxdg_output_v1_add_listener(out.m_XdgOutput, &kXdgOutput, this);
}

// The xdg_output goes before the wl_output it was made from. erase invalidates the iterator, so
// the loop returns at once. Names of globals other than outputs match nothing and are ignored.
void WaylandConnection::onGlobalRemove(uint32_t name) {
    for (auto it = m_Outputs.begin(); it != m_Outputs.end(); ++it) {
        if ((*it)->m_GlobalName != name) continue;
        if ((*it)->m_XdgOutput) zxdg_output_v1_destroy((*it)->m_XdgOutput);
        wl_output_destroy((*it)->m_Output);
        m_Outputs.erase(it);
        return;
    }
}

// xdg_output sends the position and the size, then done; the size replaces the rectangle's far edges.
void WaylandConnection::onOutputPlace(zxdg_output_v1* xdg, int32_t a, int32_t b, bool position) {
    // Example: from (0,0,0,0), position (1920,0) gives (1920,0,1920,0), then size (2560,1440)
    // gives (1920,0,4480,1440).
    for (auto& o : m_Outputs) {
        if (o->m_XdgOutput != xdg) continue;
        const int32_t w = o->m_Logical.m_Right - o->m_Logical.m_Left,
                      h = o->m_Logical.m_Bottom - o->m_Logical.m_Top;
        if (position)
            o->m_Logical = Rect{a, b, a + w, b + h};
        else
            o->m_Logical = Rect{o->m_Logical.m_Left, o->m_Logical.m_Top, o->m_Logical.m_Left + a,
                                o->m_Logical.m_Top + b};
    }
}

void WaylandConnection::onOutputName(zxdg_output_v1* xdg, const char* name) {
    for (auto& o : m_Outputs)
        if (o->m_XdgOutput == xdg) o->m_Name = name ? name : "";
}

// Later place events still update the rectangle; this flag only lets open() and desktop() use the
// output.
void WaylandConnection::onOutputDone(zxdg_output_v1* xdg) {
    for (auto& o : m_Outputs)
        if (o->m_XdgOutput == xdg) o->m_Known = true;
}

// EPROTO means the compositor sent a protocol error, and its code, interface and object id are
// added to the text. Any other error adds its strerror text. m_Broken makes the next open() close
// and reconnect.
bool WaylandConnection::lost(const char* what) {
    const int error = m_Display ? wl_display_get_error(m_Display) : 0;
    char detail[160] = "";
    if (error == EPROTO) {
        const wl_interface* iface = nullptr;
        uint32_t id = 0;
        const uint32_t code = wl_display_get_protocol_error(m_Display, &iface, &id);
        std::snprintf(detail, sizeof detail, ": protocol error %u on %s@%u", code, iface ? iface->name : "?",
                      id);
    } else if (error) {
        std::snprintf(detail, sizeof detail, " (%s)", std::strerror(error));
    }
    m_Broken = true;
    return fail(
        "the connection to the compositor %s was lost while %s%s (it is opened again on the next call)",
        m_Name.c_str(), what, detail);
}

// libwayland's read protocol: prepare_read refuses (non-zero) while events are queued, and those
// are dispatched instead. After a successful prepare, a poll with timeout 0 decides between
// reading and cancelling, because every prepare must end in exactly one of the two.
bool WaylandConnection::readPending(const char* what) {
    if (wl_display_dispatch_pending(m_Display) < 0) return lost(what);
    if (wl_display_prepare_read(m_Display) != 0)
        return wl_display_dispatch_pending(m_Display) >= 0 || lost(what);
    pollfd p{wl_display_get_fd(m_Display), POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
        if (wl_display_read_events(m_Display) < 0) return lost(what);
    } else {
        wl_display_cancel_read(m_Display);
    }
    return wl_display_dispatch_pending(m_Display) >= 0 || lost(what);
}

bool WaylandConnection::waitUntil(const std::function<bool()>& done, const char* what) {
    // The deadline is fixed once per call, so EINTR retries and partial flushes do not extend it.
    const int64_t deadline = nowMs() + kDeadlineMs;
    for (;;) {
        if (wl_display_dispatch_pending(m_Display) < 0) return lost(what);
        if (done()) return true;
        // prepare_read is retried until the queue is empty, dispatching what blocks it.
        while (wl_display_prepare_read(m_Display) != 0)
            if (wl_display_dispatch_pending(m_Display) < 0) return lost(what);
        // A full socket buffer flushes in parts as the compositor reads.
        pollfd p{wl_display_get_fd(m_Display), POLLIN, 0};
        // EAGAIN means the socket buffer is full. POLLOUT wakes the poll when the compositor
        // drains it, and the next turn flushes again.
        if (wl_display_flush(m_Display) < 0) {
            if (errno != EAGAIN) {
                wl_display_cancel_read(m_Display);
                return lost(what);
            }
            p.events |= POLLOUT;
        }
        const int64_t left = deadline - nowMs();
        // Once the deadline has passed, no poll is made and ready = 0 takes the timeout path.
        const int ready = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR) {
            wl_display_cancel_read(m_Display);
            continue;
        }
        if (ready <= 0) {
            wl_display_cancel_read(m_Display);
            // Whatever was asked may still come: the connection is not trusted with the next call.
            m_Broken = true;
            return fail(
                "the compositor %s did not answer within %d s while %s (the connection is opened "
                "again on the next call)",
                m_Name.c_str(), kDeadlineMs / 1000, what);
        }
        // read_events consumes the prepared read; its events are dispatched at the top of the next
        // turn, before done() is asked again.
        if (p.revents & POLLIN) {
            if (wl_display_read_events(m_Display) < 0) return lost(what);
        } else {
            // With only POLLOUT set, the read is cancelled and the loop comes round to flush the
            // rest.
            wl_display_cancel_read(m_Display);
            if (p.revents & (POLLERR | POLLHUP)) {
                // Nothing left to read and the other end gone.
                wl_display_read_events(m_Display);
                return lost(what);
            }
        }
    }
}

namespace {

// A one-shot callback: it sets the flag that sync() points it at and frees itself.
void syncDone(void* data, wl_callback* callback, uint32_t) {
    *static_cast<bool*>(data) = true;
    wl_callback_destroy(callback);
}
const wl_callback_listener kSync = {syncDone};

}  // namespace

bool WaylandConnection::sync(const char* what) {
    bool done = false;
    wl_callback* callback = wl_display_sync(m_Display);
    wl_callback_add_listener(callback, &kSync, &done);
    // The sync callback's done event comes after every event the compositor sent before it, so
    // done() becoming true means all of those were dispatched.
    if (waitUntil([&] { return done; }, what)) return true;
    // Not answered: the callback must not fire into this frame's flag later.
    if (!done) wl_callback_destroy(callback);
    return false;
}

// Calling close() again with no display does nothing. The bound parts are told first, while the
// objects they hold still exist. Each xdg_output is destroyed before its wl_output, and the
// managers and registry before the disconnect. m_Name, m_Bound and the reason survive, and
// m_Broken is reset for the next connection.
void WaylandConnection::close() {
    if (!m_Display) return;
    for (WaylandBound* part : m_Bound) part->connectionClosing();
    for (auto& o : m_Outputs) {
        if (o->m_XdgOutput) zxdg_output_v1_destroy(o->m_XdgOutput);
        wl_output_destroy(o->m_Output);
    }
    m_Outputs.clear();
    if (m_XdgOutputs) zxdg_output_manager_v1_destroy(m_XdgOutputs);
    if (m_Screencopy) zwlr_screencopy_manager_v1_destroy(m_Screencopy);
    if (m_Shm) wl_shm_destroy(m_Shm);
    if (m_Registry) wl_registry_destroy(m_Registry);
    m_XdgOutputs = nullptr;
    m_Screencopy = nullptr;
    m_ScreencopyVersion = 0;
    m_Shm = nullptr;
    m_Registry = nullptr;
    // Freeing the proxies needs no compositor; disconnecting only closes the socket.
    wl_display_disconnect(m_Display);
    m_Display = nullptr;
    m_Broken = false;
}

}  // namespace vx
