#include "snapshot/capture.h"
#include "frame/int_math.h"

#include <climits>

#include "frame/overlay.h"

namespace vx {

namespace {

constexpr int kTitleCapacity = 128;

// A measured width or height (to - from). Kept below INT_MAX so that the inclusive width of a
// rectangle reaching it, right - left + 1, still fits an int.
int32_t extent(int32_t from, int32_t to) {
    const int64_t d = int64_t{to} - from;
    return static_cast<int32_t>(d < INT32_MIN ? INT32_MIN : d > INT32_MAX - 1 ? INT32_MAX - 1 : d);
}

// The window's title, at most 127 characters; empty when it has none.
void readTitle(Screen& display, Hwnd wnd, char (&title)[kTitleCapacity]) {
    title[0] = '\0';
    display.windowText(wnd, title, kTitleCapacity);
    title[kTitleCapacity - 1] = '\0';
}

// What the screen has to say once (the desktop a run-time choice settled on, and why).
void traceNotice(Screen& display, CTracer& tracer) {
    if (const char* notice = display.takeNotice()) tracer.Trace(TRACE_INFO, "%s\n", notice);
}

// The client area's corners in screen coordinates; false when the screen cannot tell.
bool clientOnScreen(Screen& display, Hwnd wnd, Rect* out) {
    Rect client;
    if (!display.clientRect(wnd, &client)) return false;
    Point topLeft{client.m_Left, client.m_Top};
    Point bottomRight{client.m_Right, client.m_Bottom};
    if (!display.clientToScreen(wnd, &topLeft) || !display.clientToScreen(wnd, &bottomRight)) return false;
    *out = Rect{topLeft.m_X, topLeft.m_Y, bottomRight.m_X, bottomRight.m_Y};
    return true;
}

// What SetHWnd outlines and traces: the client area or the window, in screen coordinates; all zero
// when the window cannot be measured.
Rect measureTarget(Screen& display, Hwnd wnd, bool clientOnly) {
    Rect r;
    const bool measured = clientOnly ? clientOnScreen(display, wnd, &r) : display.windowRect(wnd, &r);
    return measured ? r : Rect{};
}

// The slot a capture fills: its buffer is resized to the rectangle's size only once the pixels are
// there to be read, so that a failure before leaves the slot as it was.
class SlotSink : public PixelSink {
  public:
    SlotSink(SlotTable& table, CSnapShot& slot) : m_Table(table), m_Slot(slot) {}
    uint32_t* take(int width, int height) override {
        // The slot's size must be the rectangle's, or its fields would not describe its buffer; the
        // size is set only once the buffer has it.
        if (!m_Table.resizeSlot(m_Slot, width, height)) return nullptr;
        m_Slot.m_Width = width;
        m_Slot.m_Height = height;
        return m_Slot.m_pPixels;
    }

  private:
    SlotTable& m_Table;
    CSnapShot& m_Slot;
};

}  // namespace

Rect targetOnScreen(Screen& display, Hwnd wnd, bool clientOnly) {
    return measureTarget(display, wnd, clientOnly);
}

void setTargetWindow(Frame frame, SnapShotState& state, Hwnd hWnd, bool clientOnly) {
    Screen& display = frame.m_Os.m_Screen;
    if (!hWnd) {
        const Hwnd desktop = display.desktopWindow();
        // Already the desktop: the flag keeps its value whatever the argument.
        if (state.CurrentWindow == desktop) return;
        hWnd = desktop;
        clientOnly = true;
    }
    // What mode 1 keeps for the old target (an X11 redirection) is for that target only.
    if (state.m_CaptureMode == 1 && hWnd != state.CurrentWindow) display.endOwnContent();
    state.CurrentWindow = hWnd;
    state.bClientOnly = clientOnly;

    CTracer& tracer = frame.m_Tracer;
    if (!tracer.m_bDebugGraphique && tracer.m_DebugModeTxt == 0) return;  // nothing more to ask the screen
    const Rect r = measureTarget(display, hWnd, clientOnly);
    traceNotice(display, tracer);
    if (tracer.m_bDebugGraphique) {
        const Shape outline =
            outlineShape(Shape::kRectangle, kOverlayGreen, r.m_Left, r.m_Top, r.m_Right, r.m_Bottom);
        if (const char* refusal = display.outlineRefusal())
            tracer.Trace(TRACE_INFO, "SetHWnd(%8X) : %s\n", handleBits(hWnd), refusal);
        else
            display.outline(nullptr, true, &outline, 1);
    }
    if (tracer.m_DebugModeTxt != 0) {
        char title[kTitleCapacity];
        readTitle(display, hWnd, title);
        tracer.Trace(TRACE_RESULT, "SetHWnd(%8X) => Window position (Title:%s) = (%d, %d, %d, %d)\n",
                     handleBits(hWnd), title, r.m_Left, r.m_Top, r.m_Right, r.m_Bottom);
    }
}

int chooseCaptureMode(Frame frame, SnapShotState& state, int mode) {
    CTracer& tracer = frame.m_Tracer;
    if (mode != 0 && mode != 1) {
        tracer.Trace(TRACE_ERROR,
                     "SetCaptureMode(%d) : unknown mode (0: what the screen shows, 1: the window's own "
                     "content)\n",
                     mode);
        return -1;
    }
    const int previous = state.m_CaptureMode;
    state.m_CaptureMode = mode;
    if (previous == 1 && mode == 0) frame.m_Os.m_Screen.endOwnContent();
    tracer.Trace(TRACE_INFO, "SetCaptureMode(%d) => previous mode %d\n", mode, previous);
    return previous;
}

Rect getTargetArea(Screen& display, Hwnd wnd, bool clientOnly) {
    Rect client;
    if (clientOnly && !clientOnScreen(display, wnd, &client)) return Rect{};
    Rect window;
    if (!display.windowRect(wnd, &window)) return Rect{};
    if (!clientOnly)
        return Rect{0, 0, extent(window.m_Left, window.m_Right), extent(window.m_Top, window.m_Bottom)};
    return Rect{saturate32(int64_t{client.m_Left} - window.m_Left),
                saturate32(int64_t{client.m_Top} - window.m_Top),
                saturate32(int64_t{client.m_Right} - window.m_Left),
                saturate32(int64_t{client.m_Bottom} - window.m_Top)};
}

void finishCapturedPixels(uint32_t* pixels, size_t count, bool b16Bits) {
    const uint32_t mask = b16Bits ? 0xF8F8F8u : 0xFFFFFFu;
    for (size_t i = 0; i < count; ++i) pixels[i] &= mask;
}

int takeSnapShot(Frame frame, SnapShotState& state, int left, int top, int right, int bottom,
                 int noSnapShot) {
    Screen& display = frame.m_Os.m_Screen;
    CTracer& tracer = frame.m_Tracer;
    const Hwnd wnd = state.CurrentWindow;
    const bool clientOnly = state.bClientOnly;

    frame.ProcessChrono.Restart();
    char title[kTitleCapacity];
    readTitle(display, wnd, title);
    traceNotice(display, tracer);
    tracer.Trace(TRACE_INFO_RAW, "SnapShot( (%d,%d,%d,%d), %d) hWnd:%08X \"%s\" Client Only:%s => ", left,
                 top, right, bottom, noSnapShot, handleBits(wnd), title, clientOnly ? "true" : "false");

    // The system's own account of a failure, when it gives one, follows the step's message.
    auto traceReason = [&] {
        if (const char* why = display.failureReason())
            tracer.Trace(TRACE_ERROR, "SnapShot(%d,%d,%d,%d,%d) : %s\n", left, top, right, bottom, noSnapShot,
                         why);
    };
    if (noSnapShot < 0 || noSnapShot >= MAX_SNAPSHOTS) {
        tracer.Trace(TRACE_ERROR, "SnapShot(%d,%d,%d,%d,%d) : NoSnapShot is not in proper range [0 - %d]!\n",
                     left, top, right, bottom, noSnapShot, MAX_SNAPSHOTS - 1);
        return 0;
    }
    if (left < 0 || top < 0 || right < left || bottom < top) {
        tracer.Trace(TRACE_ERROR,
                     "SnapShot(left:%d,top:%d,right:%d,bottom:%d,SnapNb:%d) : SnapShot limits are invalid\n",
                     left, top, right, bottom, noSnapShot);
        return 0;
    }
    // Mode 1 reads the window's own content; the desktop has none apart from the screen. A window
    // minimised or hidden is refused before it is measured, since it then measures empty.
    bool print = false;
    if (state.m_CaptureMode == 1) {
        print = wnd != display.desktopWindow();
        if (!print) {
            tracer.Trace(TRACE_INFO, "SnapShot : capture mode 1 reads the desktop as mode 0 does\n");
        } else if (display.isMinimized(wnd) || !display.isVisible(wnd)) {
            tracer.Trace(TRACE_ERROR,
                         "SnapShot(%d,%d,%d,%d,%d) : the window %8X is minimised or not shown: capture mode 1 "
                         "has no content to read\n",
                         left, top, right, bottom, noSnapShot, handleBits(wnd));
            traceReason();
            return 0;
        }
    }

    const Rect area = getTargetArea(display, wnd, clientOnly);
    const int W = extent(area.m_Left, area.m_Right);
    const int H = extent(area.m_Top, area.m_Bottom);
    if (right > W || bottom > H) {
        if (tracer.m_DebugModeTxt != 0) {
            readTitle(display, wnd, title);
            tracer.Trace(
                TRACE_ERROR,
                "SnapShot(left:%d,top:%d,right:%d,bottom:%d,NoSnapShot:%d) failed : the window \"%s\" %s is "
                "not big enough (%d, %d, %d, %d)\n",
                left, top, right, bottom, noSnapShot, title, clientOnly ? "client area" : "full window area",
                0, 0, W, H);
            traceReason();  // a window that could not be measured
        }
        return 0;
    }
    if ((left | top | right | bottom) == 0) {  // all four are non-negative here
        if (tracer.m_DebugModeTxt != 0) {
            Rect window;
            if (!display.windowRect(wnd, &window)) window = Rect{};
            readTitle(display, wnd, title);
            tracer.Trace(TRACE_INFO,
                         "SnapShot(N\xB0:%d, HWND:0x%08X) => Window Position (Title:\"%s\") = (%d, %d, %d, "
                         "%d) => (%d, "
                         "%d, %d, %d)\n",
                         noSnapShot, handleBits(wnd), title, window.m_Left, window.m_Top, window.m_Right,
                         window.m_Bottom, 0, 0, W, H);
        }
        right = W;
        bottom = H;
    }

    // right <= W < INT_MAX and left >= 0: neither size can overflow.
    const int w = right - left + 1;
    const int h = bottom - top + 1;
    CSnapShot& slot = state.SnapShotTable[noSnapShot];
    SlotSink sink(state.SnapShotTable, slot);
    CaptureOutcome outcome;
    const bool ok = display.capture(CaptureRequest{wnd, clientOnly, left, top, w, h, print}, sink, &outcome);
    if (outcome.m_BitsPerPixel) state.b16Bits = outcome.m_BitsPerPixel == 16;
    if (ok) {
        if (!outcome.m_Finished) finishCapturedPixels(slot.m_pPixels, slot.pixelCount(), state.b16Bits);
        slot.m_Left = left;
        slot.m_Top = top;
        slot.m_Right = right;
        slot.m_Bottom = bottom;
        slot.m_bClientOnly = clientOnly;
        slot.m_hWnd = wnd;
        Point screen{left, top};
        if (clientOnly) {
            display.clientToScreen(wnd, &screen);
        } else {
            Rect window;
            if (display.windowRect(wnd, &window)) {
                screen =
                    Point{saturate32(int64_t{window.m_Left} + left), saturate32(int64_t{window.m_Top} + top)};
            }
        }
        slot.m_ScreenX = screen.m_X;
        slot.m_ScreenY = screen.m_Y;
    } else {
        // Steps up to the copy leave the slot as it was (nothing has touched it); a failed read
        // leaves nothing usable in it.
        if (outcome.m_Step == CaptureStep::kRead) slot.release();
        const bool access = outcome.m_Step == CaptureStep::kAccess;
        if (access)
            tracer.Trace(TRACE_ERROR, "SnapShot(%d,%d,%d,%d,N\xB0:%d) : %s\n", left, top, right, bottom,
                         noSnapShot, outcome.m_What.c_str());
        else
            tracer.Trace(TRACE_ERROR, "SnapShot(%d,%d,%d,%d,%d) : %s\n", left, top, right, bottom, noSnapShot,
                         outcome.m_What.c_str());
        // The system's own account of the failure, when it gives one, follows the step's message.
        if (!outcome.m_Why.empty())
            tracer.Trace(TRACE_ERROR, "SnapShot(%d,%d,%d,%d,%d) : %s\n", left, top, right, bottom, noSnapShot,
                         outcome.m_Why.c_str());
        // A window that could not be reached was never read: no result line.
        if (access) return 0;
    }

    if (tracer.m_DebugModeTxt != 0) {  // reading the stopwatch costs a format: only when tracing
        tracer.Trace(TRACE_RESULT, "SnapShot : %s - hWnd = %8X - Size = %dx%d - \n\nProcessing time: %s\n",
                     ok ? "Success" : "Failed", handleBits(wnd), w, h, frame.ProcessChrono.GetText(false));
    }
    return ok ? 1 : 0;
}

}  // namespace vx
