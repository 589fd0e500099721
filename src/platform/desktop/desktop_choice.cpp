/*
 * Picks the screen backend lazily and forwards every window, capture, outline and paint call to
 * it. chosen() decides on the first call that needs a backend: VESKAR_BACKEND names one outright;
 * otherwise a set WAYLAND_DISPLAY tries GNOME's cast, wlr-screencopy and then the portal, and a
 * set DISPLAY tries X11. A backend that is found is kept for good, but a failure is not cached, so
 * later calls probe again. Each decision is turned into a one-line notice that the caller collects
 * with takeNotice().
 */
#include "platform/desktop/desktop_choice.h"

#include <cstdlib>
#include <cstring>

namespace vx {

namespace {

// True only when the variable exists and is non-empty, so an empty WAYLAND_DISPLAY counts as
// unset.
bool set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

}  // namespace

// m_Announced dedupes, while m_Notice holds the line until takeNotice() hands it out; a different
// line replaces a notice not yet taken.
void DesktopChoice::announce(std::string line) {
    // The same answer on every call while no desktop can be read is traced once.
    if (line == m_Announced) return;
    m_Announced = line;
    m_Notice = std::move(line);
    m_NoticePending = true;
}

// Only success is stored in m_Chosen; after a failure each later call runs every probe again.
Screen* DesktopChoice::chosen() {
    if (m_Chosen) return m_Chosen;
    const char* forced = std::getenv("VESKAR_BACKEND");
    // Names are matched exactly with strcmp, so "X11" is refused and detection is not tried as a
    // fallback.
    if (forced && *forced) {
        if (std::strcmp(forced, "x11") == 0) m_Chosen = &m_X11;
        if (std::strcmp(forced, "wayland") == 0) m_Chosen = &m_Wayland;
        if (std::strcmp(forced, "mutter") == 0) m_Chosen = &m_Mutter;
        if (std::strcmp(forced, "portal") == 0) m_Chosen = &m_Portal;
        if (m_Chosen) {
            announce(std::string("desktop: ") + forced + " (VESKAR_BACKEND=" + forced + ")");
            return m_Chosen;
        }
        m_None = std::string("no desktop to capture: VESKAR_BACKEND is \"") + forced +
                 "\"; set it to x11, wayland, mutter or portal, or leave it unset to choose from WAYLAND_DISPLAY, the "
                 "session bus and DISPLAY";
        announce(m_None);
        return nullptr;
    }
    // Kept as the Wayland half of the final failure text when no backend is found.
    std::string wayland = "WAYLAND_DISPLAY is not set";
    if (set("WAYLAND_DISPLAY")) {
        const std::string display = std::getenv("WAYLAND_DISPLAY");
        // GNOME first: mutter offers no wlr-screencopy, and its own screen casts need no dialog.
        std::string mutter;
        if (CastScreen::offered(CastSource::kMutter, &mutter)) {
            m_Chosen = &m_Mutter;
            announce("desktop: mutter (WAYLAND_DISPLAY=" + display +
                     " and org.gnome.Mutter.ScreenCast is on the session bus: GNOME's screen casts through PipeWire)");
            return m_Chosen;
        }
        if (m_Wayland.probe()) {
            m_Chosen = &m_Wayland;
            announce(std::string("desktop: wayland (WAYLAND_DISPLAY=") + std::getenv("WAYLAND_DISPLAY") +
                     " offers wlr-screencopy)");
            return m_Chosen;
        }
        // The probe may leave no reason behind, hence the "?" in the messages.
        const std::string screencopy = m_Wayland.failureReason() ? m_Wayland.failureReason() : "?";
        std::string portal;
        if (CastScreen::offered(CastSource::kPortal, &portal)) {
            m_Chosen = &m_Portal;
            announce("desktop: portal (WAYLAND_DISPLAY=" + display + " can't be read through wlr-screencopy (" +
                     screencopy + ") and the ScreenCast portal is on the session bus)");
            return m_Chosen;
        }
        // `portal` holds the reason CastScreen::offered gave for refusing the portal.
        wayland = "WAYLAND_DISPLAY=" + display + " can't be read (" + screencopy + "; " + portal + ")";
    }
    std::string x11 = "DISPLAY is not set";
    if (set("DISPLAY")) {
        Rect probe;
        // Asking for the rect of a null window tests whether the X display can be opened at all.
        if (m_X11.windowRect(nullptr, &probe)) {
            m_Chosen = &m_X11;
            announce(std::string("desktop: x11 (DISPLAY=") + std::getenv("DISPLAY") +
                     (set("WAYLAND_DISPLAY") ? "; " + wayland : std::string()) + ")");
            return m_Chosen;
        }
        x11 = std::string("DISPLAY=") + std::getenv("DISPLAY") + " can't be opened (" +
              (m_X11.failureReason() ? m_X11.failureReason() : "?") + ")";
    }
    m_None =
        "no desktop to capture: " + wayland + " and " + x11 + " (VESKAR_BACKEND=x11, wayland, mutter or portal chooses one)";
    announce(m_None);
    return nullptr;
}

// The pointer stays valid until the next announce() overwrites m_Notice.
const char* DesktopChoice::takeNotice() {
    if (!m_NoticePending) return nullptr;
    m_NoticePending = false;
    return m_Notice.c_str();
}

// Before chosen() has failed, m_None is empty and this returns null; afterwards it returns the
// whole failure text.
const char* DesktopChoice::failureReason() {
    if (m_Chosen) return m_Chosen->failureReason();
    return m_None.empty() ? nullptr : m_None.c_str();
}

bool DesktopChoice::windowRect(Hwnd wnd, Rect* out) {
    Screen* s = chosen();
    return s && s->windowRect(wnd, out);
}

bool DesktopChoice::clientRect(Hwnd wnd, Rect* out) {
    Screen* s = chosen();
    return s && s->clientRect(wnd, out);
}

bool DesktopChoice::clientToScreen(Hwnd wnd, Point* pt) {
    Screen* s = chosen();
    return s && s->clientToScreen(wnd, pt);
}

int DesktopChoice::windowText(Hwnd wnd, char* buffer, int capacity) {
    // Clearing the buffer first means a caller with no backend still gets an empty string
    // alongside the 0.
    if (buffer && capacity > 0) buffer[0] = '\0';
    Screen* s = chosen();
    return s ? s->windowText(wnd, buffer, capacity) : 0;
}

bool DesktopChoice::isMinimized(Hwnd wnd) {
    Screen* s = chosen();
    return s && s->isMinimized(wnd);
}

bool DesktopChoice::isVisible(Hwnd wnd) {
    Screen* s = chosen();
    return s && s->isVisible(wnd);
}

bool DesktopChoice::capture(const CaptureRequest& request, PixelSink& sink, CaptureOutcome* outcome) {
    if (Screen* s = chosen()) return s->capture(request, sink, outcome);
    // With no backend, the failure is reported as an access step whose text is m_None.
    if (outcome) {
        *outcome = CaptureOutcome{};
        outcome->m_Step = CaptureStep::kAccess;
        outcome->m_What = m_None;
    }
    return false;
}

void DesktopChoice::endOwnContent() {
    // Nothing to let go of before a backend is chosen; choosing one here would connect for nothing.
    if (m_Chosen) m_Chosen->endOwnContent();
}

bool DesktopChoice::outline(Hwnd wnd, bool clientOnly, const Shape* shapes, size_t count) {
    Screen* s = chosen();
    return s && s->outline(wnd, clientOnly, shapes, count);
}

// Unlike failureReason(), this returns an empty string rather than null when nothing has failed
// yet.
const char* DesktopChoice::outlineRefusal() {
    Screen* s = chosen();
    return s ? s->outlineRefusal() : m_None.c_str();
}

const char* DesktopChoice::paintRefusal() {
    Screen* s = chosen();
    return s ? s->paintRefusal() : m_None.c_str();
}

bool DesktopChoice::paint(Hwnd wnd, bool clientOnly, int x, int y, const uint32_t* pixels, int width,
                          int height, std::string* why) {
    if (Screen* s = chosen()) return s->paint(wnd, clientOnly, x, y, pixels, width, height, why);
    if (why) *why = m_None;
    return false;
}

}  // namespace vx
