// Windows on sway, through its IPC socket (SWAYSOCK, the i3 JSON protocol): a window's handle is its
// container id; the client area is the container's content (window_rect), the whole window adds its
// border and title bar; both in layout coordinates. The tree is asked for on every query, on a socket
// opened for it, so a restarted sway or a window that moved is always seen as it is now. Other
// compositors have no such socket: there only the desktop is known.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"
#include "platform/wayland/json_reader.h"
#include "platform/wayland/wayland_connection.h"

namespace vx {

struct SwayWindow {
    Rect m_Whole;    // border and title bar included
    Rect m_Content;  // the client area
    std::string m_Title;
    bool m_Shown = false;
    // Why it is not shown ("on the workspace 2, which is hidden"); empty when it is.
    std::string m_Hidden;
};

class SwayWindows {
  public:
    // Failures are recorded on the connection, where the screen reads its reasons.
    explicit SwayWindows(WaylandConnection& conn) : m_Conn(conn) {}

    // The window of a container id; false with the reason (no sway, no such window).
    bool find(Hwnd wnd, SwayWindow* out);
    // The reply of one IPC message (`type`, empty payload), parsed.
    bool ask(uint32_t type, JsonValue* reply);

  private:
    WaylandConnection& m_Conn;
};

}  // namespace vx
