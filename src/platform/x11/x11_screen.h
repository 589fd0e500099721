// The screen of libveskar.so on X11: the connection, the window queries, the capture (MIT-SHM or
// GetImage), Composite for the window's own content and the drawings, tied together behind
// vx::Screen. Each call guards SIGPIPE and opens (or reopens) the connection before it asks anything.
#pragma once

#include "platform/screen.h"
#include "platform/x11/x11_capture.h"
#include "platform/x11/x11_composite.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_drawing.h"
#include "platform/x11/x11_windows.h"

namespace vx {

class X11Screen : public Screen {
  public:
    X11Screen() = default;
    ~X11Screen() override;
    X11Screen(const X11Screen&) = delete;
    X11Screen& operator=(const X11Screen&) = delete;

    Hwnd desktopWindow() override { return nullptr; }
    bool windowRect(Hwnd wnd, Rect* out) override;
    bool clientRect(Hwnd wnd, Rect* out) override;
    bool clientToScreen(Hwnd wnd, Point* pt) override;
    int windowText(Hwnd wnd, char* buffer, int capacity) override;
    bool isMinimized(Hwnd wnd) override;
    bool isVisible(Hwnd wnd) override;
    const char* failureReason() override { return m_Conn.reason(); }

    bool capture(const CaptureRequest& request, PixelSink& sink, CaptureOutcome* outcome) override;
    void endOwnContent() override;

    bool outline(Hwnd wnd, bool clientOnly, const Shape* shapes, size_t count) override;
    bool paint(Hwnd wnd, bool clientOnly, int x, int y, const uint32_t* pixels, int width, int height,
               std::string* why) override;

  private:
    // The connection first: the parts bind to it, and it is closed before they go.
    X11Connection m_Conn;
    X11Windows m_Windows{m_Conn};
    X11Capture m_Capture{m_Conn};
    X11Composite m_Composite{m_Conn, m_Windows, m_Capture};
    X11Drawing m_Drawing{m_Conn, m_Windows};
};

}  // namespace vx
