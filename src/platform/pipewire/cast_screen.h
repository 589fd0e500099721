// The screen of libveskar.so on a desktop that gives frames through PipeWire screen casts: GNOME
// through Mutter's own interface, KDE and the rest through the ScreenCast portal. A session starts on
// the first call that needs the screen and lives until the process ends or the session is lost; each
// capture copies the newest frame every monitor has delivered, waiting only for the first one (5 s at
// most). A lost session (the compositor, PipeWire or the bus gone) fails the call that finds it, with
// its reason, and the next call starts a new one. Windows: these desktops tell a client nothing of
// other clients' windows, so only the desktop (the null handle) can be read.
#pragma once

#include <memory>
#include <string>

#include "platform/pipewire/cast_session.h"
#include "platform/pipewire/cast_streams.h"
#include "platform/screen.h"

namespace vx {

enum class CastSource { kMutter, kPortal };

class CastScreen : public Screen {
  public:
    explicit CastScreen(CastSource source) : m_Source(source) {}
    // Whether the source's service is on the session bus now (for the choice of desktop); false with
    // the reason (no bus, no libdbus, not there).
    static bool offered(CastSource source, std::string* why);
    ~CastScreen() override { end(); }
    CastScreen(const CastScreen&) = delete;
    CastScreen& operator=(const CastScreen&) = delete;

    Hwnd desktopWindow() override { return nullptr; }
    bool windowRect(Hwnd wnd, Rect* out) override;
    bool clientRect(Hwnd wnd, Rect* out) override;
    bool clientToScreen(Hwnd wnd, Point* pt) override;
    int windowText(Hwnd wnd, char* buffer, int capacity) override;
    bool isMinimized(Hwnd) override { return false; }
    bool isVisible(Hwnd wnd) override;
    const char* failureReason() override { return m_Reason.empty() ? nullptr : m_Reason.c_str(); }

    bool capture(const CaptureRequest& request, PixelSink& sink, CaptureOutcome* outcome) override;

    bool outline(Hwnd wnd, bool clientOnly, const Shape* shapes, size_t count) override;
    const char* outlineRefusal() override;
    const char* paintRefusal() override;
    bool paint(Hwnd wnd, bool clientOnly, int x, int y, const uint32_t* pixels, int width, int height,
               std::string* why) override;

    // Frames delivered since the session started (for the tests of the newest frame).
    uint64_t frameCount() { return m_Streams.frameCount(); }

  private:
    // The running session, starting one when there is none; false with the reason in m_Reason (a
    // lost session is ended first, so that the next call starts anew).
    bool session();
    void end();
    // Why a window handle cannot be read on this desktop.
    bool refuseWindow(Hwnd wnd);

    CastSource m_Source;
    std::unique_ptr<CastSession> m_Session;
    CastStreams m_Streams;
    int64_t m_StartedMs = 0;
    std::string m_Reason;
    std::string m_Lost;  // how the last session was lost, until a new one starts
};

}  // namespace vx
