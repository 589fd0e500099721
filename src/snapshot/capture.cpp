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
    Point topLeft{client.left, client.top};
    Point bottomRight{client.right, client.bottom};
    if (!display.clientToScreen(wnd, &topLeft) || !display.clientToScreen(wnd, &bottomRight)) return false;
    *out = Rect{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    return true;
}

// What SetHWnd outlines and traces: the client area or the window, in screen coordinates; all zero
// when the window cannot be measured.
Rect targetOnScreen(Screen& display, Hwnd wnd, bool clientOnly) {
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
        if (!m_Table.ResizeSlot(m_Slot, width, height)) return nullptr;
        m_Slot.m_Width = width;
        m_Slot.m_Height = height;
        return m_Slot.m_pPixels;
    }

  private:
    SlotTable& m_Table;
    CSnapShot& m_Slot;
};

}  // namespace

Rect TargetOnScreen(Screen& display, Hwnd wnd, bool clientOnly) { return targetOnScreen(display, wnd, clientOnly); }

void SetHWnd(Frame frame, SnapshotState& state, Hwnd hWnd, bool clientOnly) {
    Screen& display = frame.os.screen;
    if (!hWnd) {
        const Hwnd desktop = display.desktopWindow();
        // Already the desktop: the flag keeps its value whatever the argument.
        if (state.CurrentWindow == desktop) return;
        hWnd = desktop;
        clientOnly = true;
    }
    // What mode 1 keeps for the old target (an X11 redirection) is for that target only.
    if (state.CaptureMode == 1 && hWnd != state.CurrentWindow) display.endOwnContent();
    state.CurrentWindow = hWnd;
    state.bClientOnly = clientOnly;

    CTracer& tracer = frame.tracer;
    if (!tracer.m_bDebugGraphique && tracer.m_DebugModeTxt == 0) return;  // nothing more to ask the screen
    const Rect r = targetOnScreen(display, hWnd, clientOnly);
    traceNotice(display, tracer);
    if (tracer.m_bDebugGraphique) {
        const Shape outline = OutlineShape(Shape::Rectangle, kOverlayGreen, r.left, r.top, r.right, r.bottom);
        if (const char* refusal = display.outlineRefusal())
            tracer.Trace(TRACE_INFO, "SetHWnd(%8X) : %s\n", handleBits(hWnd), refusal);
        else
            display.outline(nullptr, true, &outline, 1);
    }
    if (tracer.m_DebugModeTxt != 0) {
        char title[kTitleCapacity];
        readTitle(display, hWnd, title);
        tracer.Trace(TRACE_RESULT, "SetHWnd(%8X) => Window position (Title:%s) = (%d, %d, %d, %d)\n",
                     handleBits(hWnd), title, r.left, r.top, r.right, r.bottom);
    }
}

int SetCaptureMode(Frame frame, SnapshotState& state, int mode) {
    CTracer& tracer = frame.tracer;
    if (mode != 0 && mode != 1) {
        tracer.Trace(TRACE_ERROR,
                     "SetCaptureMode(%d) : unknown mode (0: what the screen shows, 1: the window's own "
                     "content)\n",
                     mode);
        return -1;
    }
    const int previous = state.CaptureMode;
    state.CaptureMode = mode;
    if (previous == 1 && mode == 0) frame.os.screen.endOwnContent();
    tracer.Trace(TRACE_INFO, "SetCaptureMode(%d) => previous mode %d\n", mode, previous);
    return previous;
}

Rect GetTargetArea(Screen& display, Hwnd wnd, bool clientOnly) {
    Rect client;
    if (clientOnly && !clientOnScreen(display, wnd, &client)) return Rect{};
    Rect window;
    if (!display.windowRect(wnd, &window)) return Rect{};
    if (!clientOnly) return Rect{0, 0, extent(window.left, window.right), extent(window.top, window.bottom)};
    return Rect{Saturate32(int64_t{client.left} - window.left), Saturate32(int64_t{client.top} - window.top),
                Saturate32(int64_t{client.right} - window.left), Saturate32(int64_t{client.bottom} - window.top)};
}

void FinishCapturedPixels(uint32_t* pixels, size_t count, bool b16Bits) {
    const uint32_t mask = b16Bits ? 0xF8F8F8u : 0xFFFFFFu;
    for (size_t i = 0; i < count; ++i) pixels[i] &= mask;
}

int SnapShot(Frame frame, SnapshotState& state, int left, int top, int right, int bottom, int noSnapShot) {
    Screen& display = frame.os.screen;
    CTracer& tracer = frame.tracer;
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
    if (state.CaptureMode == 1) {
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

    const Rect area = GetTargetArea(display, wnd, clientOnly);
    const int W = extent(area.left, area.right);
    const int H = extent(area.top, area.bottom);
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
                         noSnapShot, handleBits(wnd), title, window.left, window.top, window.right,
                         window.bottom, 0, 0, W, H);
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
    if (outcome.bitsPerPixel) state.b16Bits = outcome.bitsPerPixel == 16;
    if (ok) {
        if (!outcome.finished) FinishCapturedPixels(slot.m_pPixels, slot.PixelCount(), state.b16Bits);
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
                screen = Point{Saturate32(int64_t{window.left} + left), Saturate32(int64_t{window.top} + top)};
            }
        }
        slot.m_ScreenX = screen.x;
        slot.m_ScreenY = screen.y;
    } else {
        // Steps up to the copy leave the slot as it was (nothing has touched it); a failed read
        // leaves nothing usable in it.
        if (outcome.step == CaptureStep::Read) slot.Release();
        const bool access = outcome.step == CaptureStep::Access;
        if (access)
            tracer.Trace(TRACE_ERROR, "SnapShot(%d,%d,%d,%d,N\xB0:%d) : %s\n", left, top, right, bottom,
                         noSnapShot, outcome.what.c_str());
        else
            tracer.Trace(TRACE_ERROR, "SnapShot(%d,%d,%d,%d,%d) : %s\n", left, top, right, bottom, noSnapShot,
                         outcome.what.c_str());
        // The system's own account of the failure, when it gives one, follows the step's message.
        if (!outcome.why.empty())
            tracer.Trace(TRACE_ERROR, "SnapShot(%d,%d,%d,%d,%d) : %s\n", left, top, right, bottom, noSnapShot,
                         outcome.why.c_str());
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
