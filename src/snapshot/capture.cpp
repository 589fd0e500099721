#include "snapshot/capture.h"

#include <climits>

#include "frame/overlay.h"

namespace vx {

namespace {

constexpr int kTitleCapacity = 128;
constexpr uint32_t kBiRgb = 0;  // BITMAPINFOHEADER.biCompression of uncompressed pixels

int32_t saturate(int64_t v) {
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

// A measured width or height (to - from). Kept below INT_MAX so that the inclusive width of a
// rectangle reaching it, right - left + 1, still fits an int.
int32_t extent(int32_t from, int32_t to) {
    const int64_t d = int64_t{to} - from;
    return static_cast<int32_t>(d < INT32_MIN ? INT32_MIN : d > INT32_MAX - 1 ? INT32_MAX - 1 : d);
}

// The window's title, at most 127 characters; empty when it has none.
void readTitle(Display& display, Hwnd wnd, char (&title)[kTitleCapacity]) {
    title[0] = '\0';
    display.windowText(wnd, title, kTitleCapacity);
    title[kTitleCapacity - 1] = '\0';
}

// The client area's corners in screen coordinates; false when Windows cannot tell.
bool clientOnScreen(Display& display, Hwnd wnd, Rect* out) {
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
Rect targetOnScreen(Display& display, Hwnd wnd, bool clientOnly) {
    Rect r;
    const bool measured = clientOnly ? clientOnScreen(display, wnd, &r) : display.windowRect(wnd, &r);
    return measured ? r : Rect{};
}

// Mode 1's copy: PrintWindow always draws from the window's own (0, 0), so the area from there to
// the rectangle's far corner is rendered into a bitmap of its own, and the rectangle copied from it
// into the bitmap selected in `memoryDc`. What lies beyond the window stays black.
bool PrintWindowArea(Display& display, Hwnd wnd, bool clientOnly, Hdc windowDc, Hdc memoryDc, int left, int top,
                     int w, int h) {
    ScopedDc fullDc = ScopedDc::Memory(display, windowDc);
    if (!fullDc) return false;
    const GdiObject full = display.createCompatibleBitmap(windowDc, left + w, top + h);
    if (!full) return false;
    const GdiObject previous = display.selectObject(fullDc.get(), full);
    const unsigned flags = kPrintRenderFullContent | (clientOnly ? kPrintClientOnly : 0u);
    const bool ok = previous && display.printWindow(wnd, fullDc.get(), flags) &&
                    display.bitBlt(memoryDc, 0, 0, w, h, fullDc.get(), left, top);
    if (previous) display.selectObject(fullDc.get(), previous);
    fullDc.reset();
    display.deleteObject(full);
    return ok;
}

}  // namespace

Rect TargetOnScreen(Display& display, Hwnd wnd, bool clientOnly) { return targetOnScreen(display, wnd, clientOnly); }

void SetHWnd(Frame frame, SnapshotState& state, Hwnd hWnd, bool clientOnly) {
    Display& display = frame.os.display;
    if (!hWnd) {
        const Hwnd desktop = display.desktopWindow();
        // Already the desktop: the flag keeps its value whatever the argument.
        if (state.CurrentWindow == desktop) return;
        hWnd = desktop;
        clientOnly = true;
    }
    // What mode 1 keeps for the old target (an X11 redirection) is for that target only.
    if (state.CaptureMode == 1 && hWnd != state.CurrentWindow) display.endPrintWindow();
    state.CurrentWindow = hWnd;
    state.bClientOnly = clientOnly;

    CTracer& tracer = frame.tracer;
    if (!tracer.m_bDebugGraphique && tracer.m_DebugModeTxt == 0) return;  // nothing more to ask Windows
    const Rect r = targetOnScreen(display, hWnd, clientOnly);
    if (tracer.m_bDebugGraphique) {
        Overlay outline = Overlay::OnScreen(display, kColorrefGreen);
        outline.rectangle(r.left, r.top, r.right, r.bottom);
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
    if (previous == 1 && mode == 0) frame.os.display.endPrintWindow();
    tracer.Trace(TRACE_INFO, "SetCaptureMode(%d) => previous mode %d\n", mode, previous);
    return previous;
}

Rect GetTargetArea(Display& display, Hwnd wnd, bool clientOnly) {
    Rect client;
    if (clientOnly && !clientOnScreen(display, wnd, &client)) return Rect{};
    Rect window;
    if (!display.windowRect(wnd, &window)) return Rect{};
    if (!clientOnly) return Rect{0, 0, extent(window.left, window.right), extent(window.top, window.bottom)};
    return Rect{saturate(int64_t{client.left} - window.left), saturate(int64_t{client.top} - window.top),
                saturate(int64_t{client.right} - window.left), saturate(int64_t{client.bottom} - window.top)};
}

void FinishCapturedPixels(uint32_t* pixels, size_t count, bool b16Bits) {
    const uint32_t mask = b16Bits ? 0xF8F8F8u : 0xFFFFFFu;
    for (size_t i = 0; i < count; ++i) pixels[i] &= mask;
}

void ExpandPaletteIndexes(uint32_t* pixels, int width, int height, const uint32_t (&colors)[256]) {
    const auto w = static_cast<size_t>(width);
    const size_t stride = (w + 3) & ~size_t{3};  // index rows are padded to 4 bytes
    const auto* indexes = reinterpret_cast<const uint8_t*>(pixels);
    // Backwards: pixel (c, r) is written at byte 4 * (r * w + c), never before its own index byte
    // r * stride + c (stride <= 4 * w), so every index still unread lies below what is written.
    for (size_t r = static_cast<size_t>(height); r-- > 0;) {
        const uint8_t* row = indexes + r * stride;
        uint32_t* out = pixels + r * w;
        for (size_t c = w; c-- > 0;) out[c] = colors[row[c]];
    }
}

uint32_t* ReadBitmapPixels(Display& display, SnapshotState& state, CSnapShot& slot, GdiObject bitmap,
                           Hdc memoryDc, int w, int h) {
    // The reads go through a DC of their own, with nothing selected into it: the bitmap stays
    // selected in memoryDc, and GDI selects a bitmap into one DC at a time. GetDIBits takes the
    // bitmap by handle and the colour format (at 8 bits, the palette) from this DC.
    ScopedDc dc = ScopedDc::Memory(display, memoryDc);
    auto fail = [&]() -> uint32_t* {
        slot.Release();
        return nullptr;
    };
    if (!dc) return fail();

    BitmapInfo info;
    BitmapInfoHeader& header = info.bmiHeader;
    header.biSize = 40;
    header.biBitCount = 0;
    if (!display.getDIBits(dc.get(), bitmap, 0, 0, nullptr, &info) || header.biBitCount < 8) return fail();
    const int bitCount = header.biBitCount;
    state.b16Bits = bitCount == 16;
    // The slot's size must be the rectangle's, or its fields would not describe its buffer; the
    // size is set only once the buffer has it.
    if (header.biWidth != w || header.biHeight != h) return fail();
    if (!state.SnapShotTable.ResizeSlot(slot, w, h)) return fail();
    slot.m_Width = w;
    slot.m_Height = h;

    if (bitCount != 8) {
        // Plain 32-bit pixels. A 16-bit format comes back as BI_BITFIELDS, and reading 32 bits with
        // the masks it reported (Wine reports none) gives garbage; BI_RGB needs no masks.
        header.biBitCount = 32;
        header.biCompression = kBiRgb;
    }
    header.biHeight = -h;  // top row first
    // A short read would leave part of the buffer stale, so only a complete one counts.
    if (display.getDIBits(dc.get(), bitmap, 0, static_cast<unsigned>(h), slot.m_pPixels, &info) != h)
        return fail();
    if (bitCount == 8) {
        // The indexes refer to the colour table the read returned (the DC's palette), which is not
        // the system palette: expanding through the system palette gives wrong colours.
        uint32_t colors[256];
        for (int i = 0; i < 256; ++i) colors[i] = info.bmiColors[i] & 0xFFFFFFu;
        ExpandPaletteIndexes(slot.m_pPixels, w, h, colors);
    }
    return slot.m_pPixels;
}

int SnapShot(Frame frame, SnapshotState& state, int left, int top, int right, int bottom, int noSnapShot) {
    Display& display = frame.os.display;
    CTracer& tracer = frame.tracer;
    const Hwnd wnd = state.CurrentWindow;
    const bool clientOnly = state.bClientOnly;

    frame.ProcessChrono.Restart();
    char title[kTitleCapacity];
    readTitle(display, wnd, title);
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
        } else if (display.isIconic(wnd) || !display.isWindowVisible(wnd)) {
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

    ScopedDc windowDc(display, wnd, clientOnly);
    if (!windowDc) {
        // The slot keeps its previous content: nothing has touched it yet.
        tracer.Trace(TRACE_ERROR, "SnapShot(%d,%d,%d,%d,N\xB0:%d) : GetDC(%8X) failed\n", left, top, right,
                     bottom, noSnapShot, handleBits(wnd));
        traceReason();
        return 0;
    }
    // right <= W < INT_MAX and left >= 0: neither size can overflow.
    const int w = right - left + 1;
    const int h = bottom - top + 1;
    CSnapShot& slot = state.SnapShotTable[noSnapShot];
    ScopedDc memoryDc = ScopedDc::Memory(display, windowDc.get());
    GdiObject bitmap = nullptr;
    GdiObject previous = nullptr;

    // Steps up to the copy leave the slot as it was; only the pixel read replaces (or empties) it.
    auto capture = [&]() -> bool {
        if (!memoryDc) {
            tracer.Trace(TRACE_ERROR, "SnapShot(%d,%d,%d,%d,%d) : CreateCompatibleDC(%8X) failed\n", left,
                         top, right, bottom, noSnapShot, handleBits(windowDc.get()));
            return false;
        }
        bitmap = display.createCompatibleBitmap(windowDc.get(), w, h);
        if (!bitmap) {
            tracer.Trace(TRACE_ERROR,
                         "SnapShot(%d,%d,%d,%d,%d) : CreateCompatibleBitmap(%8X, %d, %d) failed\n", left, top,
                         right, bottom, noSnapShot, handleBits(windowDc.get()), w, h);
            return false;
        }
        previous = display.selectObject(memoryDc.get(), bitmap);
        if (!previous) {
            tracer.Trace(TRACE_ERROR, "SnapShot(%d,%d,%d,%d,%d) : SelectObject(%8X, %8X) failed\n", left, top,
                         right, bottom, noSnapShot, handleBits(memoryDc.get()), handleBits(bitmap));
            return false;
        }
        if (print) {
            if (!PrintWindowArea(display, wnd, clientOnly, windowDc.get(), memoryDc.get(), left, top, w, h)) {
                tracer.Trace(TRACE_ERROR, "SnapShot(%d,%d,%d,%d,%d) : PrintWindow(%8X) failed\n", left, top,
                             right, bottom, noSnapShot, handleBits(wnd));
                return false;
            }
        } else if (!display.bitBlt(memoryDc.get(), 0, 0, w, h, windowDc.get(), left, top)) {
            tracer.Trace(TRACE_ERROR, "SnapShot(%d,%d,%d,%d,%d) : BitBlt(relPos:%d,%d) failed\n", left, top,
                         right, bottom, noSnapShot, left, top);
            return false;
        }
        if (!ReadBitmapPixels(display, state, slot, bitmap, memoryDc.get(), w, h)) {
            tracer.Trace(TRACE_ERROR, "SnapShot(%d,%d,%d,%d,%d) : getbits() failed\n", left, top, right,
                         bottom, noSnapShot);
            return false;
        }
        if (!display.finishesPixels()) FinishCapturedPixels(slot.m_pPixels, slot.PixelCount(), state.b16Bits);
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
                screen = Point{saturate(int64_t{window.left} + left), saturate(int64_t{window.top} + top)};
            }
        }
        slot.m_ScreenX = screen.x;
        slot.m_ScreenY = screen.y;
        return true;
    };
    const bool ok = capture();
    if (!ok) traceReason();

    // Clean-up, in this order: the window DC, the memory DC with its original object back, the bitmap.
    windowDc.reset();
    if (previous) display.selectObject(memoryDc.get(), previous);
    memoryDc.reset();
    if (bitmap) display.deleteObject(bitmap);

    if (tracer.m_DebugModeTxt != 0) {  // reading the stopwatch costs a format: only when tracing
        tracer.Trace(TRACE_RESULT, "SnapShot : %s - hWnd = %8X - Size = %dx%d - \n\nProcessing time: %s\n",
                     ok ? "Success" : "Failed", handleBits(wnd), w, h, frame.ProcessChrono.GetText(false));
    }
    return ok ? 1 : 0;
}

}  // namespace vx
