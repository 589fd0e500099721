// The Wayland backend's connection to the compositor named by WAYLAND_DISPLAY: the globals it needs
// (wl_shm, the wlr-screencopy manager, the outputs with their place in the layout through
// xdg-output), and the one way its failures are told. Like the X11 connection it opens on the first
// call that needs it, never at load; every call first reads what is pending, so a compositor that has
// gone is noticed, the call fails with that reason and the next one connects again. Every wait has a
// deadline: a compositor that stops answering fails the call instead of hanging the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"

struct wl_display;
struct wl_registry;
struct wl_shm;
struct wl_output;
struct zwlr_screencopy_manager_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace vx {

// One output of the compositor, where the layout places it (logical coordinates).
struct WaylandOutput {
    uint32_t m_GlobalName = 0;
    wl_output* m_Output = nullptr;
    zxdg_output_v1* m_XdgOutput = nullptr;
    std::string m_Name;
    Rect m_Logical;
    // Until the first xdg_output.done the output's place is unknown and it is not read.
    bool m_Known = false;
};

// A part of the backend that keeps compositor objects from one call to the next (the shared
// memory pool): told before the connection they belong to closes.
class WaylandBound {
  public:
    virtual ~WaylandBound() = default;
    virtual void connectionClosing() = 0;
};

class WaylandConnection {
  public:
    WaylandConnection() = default;
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    // Opens the connection when there is none (or the last one was lost) and takes the events
    // pending on it; false with the reason when no usable connection can be had. Clears the
    // previous call's reason.
    bool open();
    void close();
    void bind(WaylandBound* part) { m_Bound.push_back(part); }

    wl_display* display() const { return m_Display; }
    wl_shm* shm() const { return m_Shm; }
    zwlr_screencopy_manager_v1* screencopy() const { return m_Screencopy; }
    uint32_t screencopyVersion() const { return m_ScreencopyVersion; }
    const std::vector<std::unique_ptr<WaylandOutput>>& outputs() const { return m_Outputs; }
    // The bounding box of every output's place in the layout; empty without outputs.
    Rect desktop() const;

    // Sends what is queued and dispatches events until `done()` holds; false (reason recorded) on a
    // loss, a protocol error or the deadline, after which the connection is only good for destroying
    // the caller's objects: the next open() replaces it.
    bool waitUntil(const std::function<bool()>& done, const char* what);
    // One round trip: every event the compositor sent before it has been dispatched.
    bool sync(const char* what);

    // Records why the call fails and returns false.
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const char* reason() const { return m_HasReason ? m_Reason : nullptr; }

    // Listener entry points (C callbacks forward here).
    void onGlobal(wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    void onGlobalRemove(uint32_t name);
    void onOutputPlace(zxdg_output_v1* xdg, int32_t x, int32_t y, bool position);
    void onOutputName(zxdg_output_v1* xdg, const char* name);
    void onOutputDone(zxdg_output_v1* xdg);

  private:
    bool connect();
    // Asks xdg-output for the output's place.
    void watchOutput(WaylandOutput& out);
    // The connection's fatal error as the call's reason ("lost", a protocol error); closes it.
    bool lost(const char* what);
    // Reads and dispatches what has already arrived, without waiting.
    bool readPending(const char* what);

    wl_display* m_Display = nullptr;
    wl_registry* m_Registry = nullptr;
    wl_shm* m_Shm = nullptr;
    zwlr_screencopy_manager_v1* m_Screencopy = nullptr;
    uint32_t m_ScreencopyVersion = 0;
    zxdg_output_manager_v1* m_XdgOutputs = nullptr;
    std::vector<std::unique_ptr<WaylandOutput>> m_Outputs;
    std::vector<WaylandBound*> m_Bound;
    std::string m_Name;  // the display's name, for the reasons
    bool m_Broken = false;
    char m_Reason[320] = {};
    bool m_HasReason = false;
};

}  // namespace vx
