/*
 * Answers two rectangle queries in inclusive coordinates: a slot's stored window rectangle, found
 * through the shared slot check, and the current target's screen rectangle, measured through the
 * screen with the client-only choice kept in the snapshot state. Each checks its four output
 * pointers first, writes all four only on success, traces the result and returns 1 or 0.
 */
#include "snapshot/rect_queries.h"

#include "snapshot/capture.h"

namespace vx {

int snapShotRect(CTracer& tracer, SlotTable& table, int noSnapShot, int* left, int* top, int* right,
                 int* bottom) {
    if (!left || !top || !right || !bottom) {
        tracer.Trace(TRACE_ERROR, "GetSnapShotRect(%d) failed : an output pointer is null\n", noSnapShot);
        return 0;
    }
    // CheckSnapShot has already traced why for a bad number or an empty slot.
    const CSnapShot* s = CheckSnapShot(tracer, table, noSnapShot, "GetSnapShotRect");
    if (!s) return 0;
    *left = s->m_Left;
    *top = s->m_Top;
    *right = s->m_Right;
    *bottom = s->m_Bottom;
    tracer.Trace(TRACE_INFO, "GetSnapShotRect(%d) => (%d, %d, %d, %d)\n", noSnapShot, s->m_Left, s->m_Top,
                 s->m_Right, s->m_Bottom);
    return 1;
}

int targetRect(Frame frame, SnapShotState& state, int* left, int* top, int* right, int* bottom) {
    CTracer& tracer = frame.m_Tracer;
    const Hwnd wnd = state.CurrentWindow;
    const char* area = state.bClientOnly ? "client area" : "full window area";
    if (!left || !top || !right || !bottom) {
        tracer.Trace(TRACE_ERROR, "GetTargetRect(hWnd:%8X, %s) failed : an output pointer is null\n",
                     handleBits(wnd), area);
        return 0;
    }
    Screen& display = frame.m_Os.m_Screen;
    // The same rectangle SetHWnd traces and outlines; its right and bottom edges lie just outside.
    const Rect r = targetOnScreen(display, wnd, state.bClientOnly);
    // Differences taken in 64 bits cannot overflow, even for edges near the int32 limits.
    const int64_t w = int64_t{r.m_Right} - r.m_Left;
    const int64_t h = int64_t{r.m_Bottom} - r.m_Top;
    if (w <= 0 || h <= 0) {
        const char* why = display.failureReason();
        tracer.Trace(TRACE_ERROR, "GetTargetRect(hWnd:%8X, %s) failed : the window can't be measured or has no area%s%s\n",
                     handleBits(wnd), area, why ? ": " : "", why ? why : "");
        return 0;
    }
    *left = r.m_Left;
    *top = r.m_Top;
    *right = r.m_Right - 1;
    *bottom = r.m_Bottom - 1;
    tracer.Trace(TRACE_INFO, "GetTargetRect(hWnd:%8X, %s) => (%d, %d, %d, %d)\n", handleBits(wnd), area,
                 r.m_Left, r.m_Top, r.m_Right - 1, r.m_Bottom - 1);
    return 1;
}

}  // namespace vx
