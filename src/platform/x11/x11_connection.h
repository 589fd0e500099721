// The X11 backend's connection to the server named by DISPLAY, and the one way its failures are
// told. The connection opens on the first call that needs it, never at load; every call first reads
// what is pending, so a server that has gone is noticed and the next call connects again. An X error
// or a missing reply becomes the call's failure reason ("X11: BadWindow (request GetGeometry,
// resource 0x400001)"), a lost connection a closed one.
#pragma once

#include <signal.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx {

// A part of the backend that keeps X resources from one call to the next (a shared segment, a GC,
// a redirection): told before the connection they belong to closes.
class ConnectionBound {
  public:
    virtual ~ConnectionBound() = default;
    // `alive`: whether requests can still be sent to let the resources go; else they are only forgotten.
    virtual void connectionClosing(xcb_connection_t* conn, bool alive) = 0;
};

// Atoms the queries use, looked up once per connection (0 when the server has none).
struct X11Atoms {
    uint32_t m_NetWmName = 0;
    uint32_t m_Utf8String = 0;
    uint32_t m_WmState = 0;
};

class X11Connection {
  public:
    X11Connection() = default;
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // Opens the connection when there is none and takes the events pending on it; false with the
    // reason when no usable connection can be had. Clears the previous call's reason.
    bool open();
    // Lets the parts release what they keep, then closes the connection (if any).
    void close();
    // Registers a part whose resources live as long as each connection.
    void bind(ConnectionBound* part) { m_Bound.push_back(part); }

    xcb_connection_t* get() const { return m_Conn; }
    uint32_t root() const { return m_Root; }
    int depth() const { return m_Depth; }
    // Bytes per pixel of the screen's images: 2 at depth 16, else 4.
    int bytesPerPixel() const { return m_Depth == 16 ? 2 : 4; }
    int rootWidth() const { return m_RootWidth; }
    int rootHeight() const { return m_RootHeight; }
    const X11Atoms& atoms() const { return m_Atoms; }
    bool hasShm() const { return m_HasShm; }
    // MIT-SHM cannot be used with this server after all (a remote display): plain GetImage from now on.
    void dropShm() { m_HasShm = false; }
    bool hasComposite() const { return m_HasComposite; }
    // The largest request the server takes, in bytes, less room for the request's header.
    size_t maxRequestBytes() const;

    // Records why the call fails and returns false.
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Turns an X error of `request` into the reason, or a missing reply into a lost connection
    // (closed); frees the error; returns false.
    bool replyFailed(xcb_generic_error_t* error, const char* request);
    // Waits for a checked request that has no reply; false with its error as the reason.
    bool check(xcb_void_cookie_t cookie, const char* request);
    // A round trip that finds the errors of the unchecked requests sent in this call (drawing
    // requests have no reply); false with the first one as the reason.
    bool sync(const char* request);
    // Why the current call failed; null when it has not.
    const char* reason() const { return m_HasReason ? m_Reason : nullptr; }

  private:
    // Takes what an event says about the root (its size).
    void noteEvent(const xcb_generic_event_t* e);
    bool connect();
    // The name of an error code, core or MIT-SHM; null for one without a name here.
    const char* errorName(int code) const;

    xcb_connection_t* m_Conn = nullptr;
    uint32_t m_Root = 0;
    int m_Depth = 0;
    // The root's size, kept up to date by its ConfigureNotify events (a screen resized by RandR).
    int m_RootWidth = 0, m_RootHeight = 0;
    bool m_HasShm = false;
    bool m_HasComposite = false;
    int m_ShmFirstError = -1;
    X11Atoms m_Atoms;
    std::vector<ConnectionBound*> m_Bound;
    char m_Reason[256] = {};
    bool m_HasReason = false;
};

// Writing to a server that has gone raises SIGPIPE, whose default action ends the process. For the
// length of a call the signal is blocked in this thread, and one it raised is taken back before
// the mask is restored, so the host's own handling of SIGPIPE is untouched.
class SigpipeGuard {
  public:
    SigpipeGuard();
    ~SigpipeGuard();
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

  private:
    sigset_t m_Pipe, m_Old;
    bool m_WasPending = false;
};

// One call of the backend: SIGPIPE guarded and the connection opened (or its failure recorded) for
// as long as it lasts. Test it before using the connection.
class X11Call {
  public:
    explicit X11Call(X11Connection& conn) : m_Open(conn.open()) {}
    explicit operator bool() const { return m_Open; }

  private:
    SigpipeGuard m_Guard;  // declared first: blocks SIGPIPE before open() writes anything
    bool m_Open;
};

}  // namespace vx
