// The screen of libveskar.so on a Wayland compositor that offers wlr-screencopy (sway, Hyprland,
// river, labwc): the connection, the capture of the layout and, on sway, the windows through its IPC,
// tied together behind vx::Screen. What Wayland does not let one client do to another is refused
// with its reason: the window's own content (capture mode 1), the debug drawings and DrawSnapShot.
#pragma once

#include "platform/screen.h"
#include "platform/wayland/sway_windows.h"
#include "platform/wayland/wayland_capture.h"
#include "platform/wayland/wayland_connection.h"

namespace vx {

class WaylandScreen : public Screen {
  public:
    WaylandScreen() = default;
    ~WaylandScreen() override { m_Conn.close(); }
    WaylandScreen(const WaylandScreen&) = delete;
    WaylandScreen& operator=(const WaylandScreen&) = delete;

    // Connects now (the backend's choice asks whether this compositor can be read); false with the
    // reason in failureReason().
    bool probe() { return m_Conn.open(); }

    Hwnd desktopWindow() override { return nullptr; }
    bool windowRect(Hwnd wnd, Rect* out) override;
    bool clientRect(Hwnd wnd, Rect* out) override;
    bool clientToScreen(Hwnd wnd, Point* pt) override;
    int windowText(Hwnd wnd, char* buffer, int capacity) override;
    bool isMinimized(Hwnd) override { return false; }  // sway has no minimised state
    bool isVisible(Hwnd wnd) override;
    const char* failureReason() override { return m_Conn.reason(); }

    bool capture(const CaptureRequest& request, PixelSink& sink, CaptureOutcome* outcome) override;

    bool outline(Hwnd wnd, bool clientOnly, const Shape* shapes, size_t count) override;
    const char* outlineRefusal() override;
    const char* paintRefusal() override;
    bool paint(Hwnd wnd, bool clientOnly, int x, int y, const uint32_t* pixels, int width, int height,
               std::string* why) override;

  private:
    // The rectangle (layout coordinates) of a handle's client area or whole window; the desktop's
    // for the null handle. `shownOnly`: a window not on screen is refused with why.
    bool area(Hwnd wnd, bool clientOnly, bool shownOnly, Rect* out);

    // The connection first: the parts bind to it, and it is closed before they go.
    WaylandConnection m_Conn;
    WaylandCapture m_Capture{m_Conn};
    SwayWindows m_Windows{m_Conn};
};

}  // namespace vx
