#include "platform/pipewire/cast_screen.h"

#include <chrono>
#include <cstdio>

#include "platform/pipewire/dbus_link.h"
#include "platform/pipewire/mutter_session.h"
#include "platform/pipewire/portal_session.h"

namespace vx {

namespace {

// How long the first frame of a session may take; later captures never wait.
constexpr int64_t kFirstFrameMs = 5000;

constexpr const char* kNoDrawing =
    "screen cast: the debug drawings are not drawn: a Wayland client cannot draw over the screen or another "
    "client's window (searches, comparisons and files are unaffected)";
constexpr const char* kNoPaint =
    "screen cast: a snapshot cannot be painted back: a Wayland client cannot draw over the screen or another "
    "client's window";

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const char* prefixOf(CastSource s) {
    return s == CastSource::kMutter ? "GNOME (mutter)" : "screen-cast portal";
}

}  // namespace

bool CastScreen::offered(CastSource source, std::string* why) {
    DbusLink link;
    if (!link.open(why)) return false;
    const char* name =
        source == CastSource::kMutter ? "org.gnome.Mutter.ScreenCast" : "org.freedesktop.portal.Desktop";
    // The portal is started by the bus when first called; mutter is the compositor itself.
    if (source == CastSource::kMutter ? link.nameHasOwner(name) : link.nameAvailable(name)) return true;
    *why = std::string(name) + " is not on the session bus";
    return false;
}

bool CastScreen::refuseWindow(Hwnd wnd) {
    char handle[32];
    std::snprintf(handle, sizeof handle, "%lu", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(wnd)));
    if (m_Source == CastSource::kMutter)
        m_Reason = std::string("the window ") + handle +
                   " can't be read: GNOME under Wayland gives no client the positions of other clients' windows, "
                   "so only the desktop (handle 0) is captured";
    else
        m_Reason = std::string("the window ") + handle +
                   " can't be read: the screen-cast portal is asked for monitors only (a window source would need "
                   "a person to pick the window in its dialog and gives no position), so only the desktop "
                   "(handle 0) is captured";
    return false;
}

void CastScreen::end() {
    m_Streams.stop();
    if (m_Session) m_Session->stop();
    m_Session.reset();
}

bool CastScreen::session() {
    std::string why;
    if (m_Session) {
        std::string lost = m_Streams.lost();
        if (lost.empty() && m_Session->alive(&why)) return true;
        if (lost.empty()) lost = why;
        end();
        m_Lost = "the screen-cast session was lost: " + lost;
        m_Reason = std::string(prefixOf(m_Source)) + ": " + m_Lost + " (the next call starts a new one)";
        return false;
    }
    if (m_Source == CastSource::kMutter)
        m_Session = std::make_unique<MutterSession>();
    else
        m_Session = std::make_unique<PortalSession>();
    std::vector<CastMonitor> monitors;
    int fd = -1;
    if (!m_Session->start(&monitors, &fd, &why)) {
        m_Session.reset();
        // Until a session starts again, each failure also says what became of the last one (a single
        // export may ask the screen several times, and the first ask may have found the loss).
        m_Reason = std::string(prefixOf(m_Source)) + ": " + why + (m_Lost.empty() ? "" : " (" + m_Lost + ")");
        return false;
    }
    m_Lost.clear();
    m_StartedMs = nowMs();
    if (!m_Streams.start(monitors, fd, &why)) {
        end();
        m_Reason = std::string(prefixOf(m_Source)) + ": " + why;
        return false;
    }
    return true;
}

bool CastScreen::windowRect(Hwnd wnd, Rect* out) {
    if (!out) return false;
    if (wnd) return refuseWindow(wnd);
    if (!session()) return false;
    Rect d = m_Streams.desktop();
    if (d.m_Right <= d.m_Left) {
        // A session without places waits for its first frames to know the desktop's size.
        std::string why;
        if (!m_Streams.waitFrames(Rect{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2},
                                  m_StartedMs + kFirstFrameMs, &why)) {
            m_Reason = std::string(prefixOf(m_Source)) + ": " + why;
            return false;
        }
        d = m_Streams.desktop();
    }
    *out = d;
    return true;
}

bool CastScreen::clientRect(Hwnd wnd, Rect* out) {
    Rect r;
    if (!out || !windowRect(wnd, &r)) return false;
    *out = Rect{0, 0, r.m_Right - r.m_Left, r.m_Bottom - r.m_Top};
    return true;
}

bool CastScreen::clientToScreen(Hwnd wnd, Point* pt) {
    Rect r;
    if (!pt || !windowRect(wnd, &r)) return false;
    pt->m_X += r.m_Left;
    pt->m_Y += r.m_Top;
    return true;
}

int CastScreen::windowText(Hwnd wnd, char* buffer, int capacity) {
    if (!buffer || capacity <= 0) return 0;
    buffer[0] = '\0';
    if (wnd) refuseWindow(wnd);
    return 0;
}

bool CastScreen::isVisible(Hwnd wnd) { return wnd ? refuseWindow(wnd) : session(); }

bool CastScreen::capture(const CaptureRequest& request, PixelSink& sink, CaptureOutcome* outcome) {
    CaptureOutcome ignored;
    CaptureOutcome& o = outcome ? *outcome : ignored;
    o = CaptureOutcome{};
    o.m_Finished = true;
    auto failed = [&](CaptureStep step, const char* what) {
        o.m_Step = step;
        o.m_What = std::string(prefixOf(m_Source)) + ": " + what;
        o.m_Why = m_Reason;
        return false;
    };
    if (request.m_Window) {
        refuseWindow(request.m_Window);
        return failed(CaptureStep::kAccess, "can't reach the window");
    }
    if (request.m_OwnContent) {
        m_Reason = "capture mode 1 (a window's own content) needs the window, which this desktop does not give "
                   "a client; capture mode 0 reads the screen";
        return failed(CaptureStep::kAccess, "can't reach the window's own content");
    }
    Rect desktop;
    if (!windowRect(nullptr, &desktop)) return failed(CaptureStep::kAccess, "can't reach the screen");
    o.m_BitsPerPixel = 32;
    const int64_t left = int64_t{desktop.m_Left} + request.m_Left,
                  top = int64_t{desktop.m_Top} + request.m_Top;
    const Rect area{static_cast<int>(left), static_cast<int>(top), static_cast<int>(left + request.m_Width),
                    static_cast<int>(top + request.m_Height)};
    std::string why;
    if (!m_Streams.waitFrames(area, m_StartedMs + kFirstFrameMs, &why)) {
        // A session that gives no frame is of no use: the next call starts anew.
        end();
        m_Reason = why;
        return failed(CaptureStep::kCopy, "can't read the screen");
    }
    uint32_t* out = sink.take(request.m_Width, request.m_Height);
    if (!out) {
        m_Reason.clear();
        return failed(CaptureStep::kRead, "can't read the screen");
    }
    m_Streams.copy(left, top, request.m_Width, request.m_Height, out);
    return true;
}

bool CastScreen::outline(Hwnd, bool, const Shape*, size_t) {
    m_Reason = kNoDrawing + 13;
    return false;
}

const char* CastScreen::outlineRefusal() { return kNoDrawing; }

const char* CastScreen::paintRefusal() { return kNoPaint; }

bool CastScreen::paint(Hwnd, bool, int, int, const uint32_t*, int, int, std::string* why) {
    if (why) *why = kNoPaint;
    return false;
}

}  // namespace vx
