// The screen of libveskar.so on a Linux desktop, chosen at run time on the first call that needs it
// (loading the library connects to nothing):
//   VESKAR_BACKEND=x11|wayland|mutter|portal when set;
//   else, when WAYLAND_DISPLAY is set: GNOME's screen casts (mutter) when org.gnome.Mutter.ScreenCast
//   is on the session bus; wlr-screencopy (wayland) when the compositor offers it; the ScreenCast
//   portal (portal) when org.freedesktop.portal.Desktop is on the session bus;
//   else X11 when DISPLAY can be opened;
//   else none: every call fails with one sentence that names the variables, and the next call
//   looks again (a display started later is found).
// Once a backend is chosen it stays: a lost server or compositor is that backend's to reconnect.
// The Python package decides the same way where to find windows (bindings/python/veskar/_desktop.py);
// bindings/python/tests/test_desktop.py gives both the same environments: change them together.
#pragma once

#include <string>

#include "platform/pipewire/cast_screen.h"
#include "platform/screen.h"
#include "platform/wayland/wayland_screen.h"
#include "platform/x11/x11_screen.h"

namespace vx {

class DesktopChoice : public Screen {
  public:
    Hwnd desktopWindow() override { return nullptr; }
    bool windowRect(Hwnd wnd, Rect* out) override;
    bool clientRect(Hwnd wnd, Rect* out) override;
    bool clientToScreen(Hwnd wnd, Point* pt) override;
    int windowText(Hwnd wnd, char* buffer, int capacity) override;
    bool isMinimized(Hwnd wnd) override;
    bool isVisible(Hwnd wnd) override;
    const char* failureReason() override;
    const char* takeNotice() override;

    bool capture(const CaptureRequest& request, PixelSink& sink, CaptureOutcome* outcome) override;
    void endOwnContent() override;

    bool outline(Hwnd wnd, bool clientOnly, const Shape* shapes, size_t count) override;
    const char* outlineRefusal() override;
    const char* paintRefusal() override;
    bool paint(Hwnd wnd, bool clientOnly, int x, int y, const uint32_t* pixels, int width, int height,
               std::string* why) override;

  private:
    // The chosen backend, choosing it when none is; null when no desktop can be read (m_None says why).
    Screen* chosen();
    void announce(std::string line);

    X11Screen m_X11;
    WaylandScreen m_Wayland;
    CastScreen m_Mutter{CastSource::kMutter};
    CastScreen m_Portal{CastSource::kPortal};
    Screen* m_Chosen = nullptr;
    std::string m_None;
    std::string m_Notice, m_Announced;
    bool m_NoticePending = false;
};

}  // namespace vx
