// The GDI capture: the window's DC, a compatible memory DC and bitmap, the copy (BitBlt, or
// PrintWindow for the window's own content), then the bits read with GetDIBits, each step failing
// with its own text, and everything given back in the described order.
#include <cstdarg>
#include <cstdio>

#include "platform/win32/gdi_backend.h"

namespace vx {

namespace {

constexpr uint32_t kBiRgb = 0;  // BITMAPINFOHEADER.biCompression of uncompressed pixels

// The text of a failed step, formatted.
bool fail(CaptureOutcome* outcome, CaptureStep step, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
bool fail(CaptureOutcome* outcome, CaptureStep step, const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    outcome->m_Step = step;
    outcome->m_What = text;
    return false;
}

// Reads `bitmap` (w x h, selected in `memoryDc`) into the sink's buffer as 32-bit pixels.
bool readBitmapPixels(Win32Calls& calls, PixelSink& sink, CaptureOutcome* outcome, GdiObject bitmap,
                      Hdc memoryDc, int w, int h) {
    // The reads go through a DC of their own, with nothing selected into it: the bitmap stays
    // selected in memoryDc, and GDI selects a bitmap into one DC at a time. GetDIBits takes the
    // bitmap by handle and the colour format (at 8 bits, the palette) from this DC.
    ScopedDc dc = ScopedDc::memory(calls, memoryDc);
    if (!dc) return false;

    BitmapInfo info;
    BitmapInfoHeader& header = info.m_BmiHeader;
    header.m_BiSize = 40;
    header.m_BiBitCount = 0;
    if (!calls.getDIBits(dc.get(), bitmap, 0, 0, nullptr, &info) || header.m_BiBitCount < 8) return false;
    const int bitCount = header.m_BiBitCount;
    outcome->m_BitsPerPixel = bitCount;
    // The buffer must be the rectangle's size, or it would not hold what is read.
    if (header.m_BiWidth != w || header.m_BiHeight != h) return false;
    uint32_t* pixels = sink.take(w, h);
    if (!pixels) return false;

    if (bitCount != 8) {
        // Plain 32-bit pixels. A 16-bit format comes back as BI_BITFIELDS, and reading 32 bits with
        // the masks it reported (Wine reports none) gives garbage; BI_RGB needs no masks.
        header.m_BiBitCount = 32;
        header.m_BiCompression = kBiRgb;
    }
    header.m_BiHeight = -h;  // top row first
    // A short read would leave part of the buffer stale, so only a complete one counts.
    if (calls.getDIBits(dc.get(), bitmap, 0, static_cast<unsigned>(h), pixels, &info) != h) return false;
    if (bitCount == 8) {
        // The indexes refer to the colour table the read returned (the DC's palette), which is not
        // the system palette: expanding through the system palette gives wrong colours.
        uint32_t colors[256];
        for (int i = 0; i < 256; ++i) colors[i] = info.m_BmiColors[i] & 0xFFFFFFu;
        expandPaletteIndexes(pixels, w, h, colors);
    }
    return true;
}

// The window's own content: PrintWindow always draws from the window's own (0, 0), so the area from
// there to the rectangle's far corner is rendered into a bitmap of its own, and the rectangle copied
// from it into the bitmap selected in `memoryDc`. What lies beyond the window stays black.
bool printWindowArea(Win32Calls& calls, Hwnd wnd, bool clientOnly, Hdc windowDc, Hdc memoryDc, int left,
                     int top, int w, int h) {
    ScopedDc fullDc = ScopedDc::memory(calls, windowDc);
    if (!fullDc) return false;
    const GdiObject full = calls.createCompatibleBitmap(windowDc, left + w, top + h);
    if (!full) return false;
    const GdiObject previous = calls.selectObject(fullDc.get(), full);
    const unsigned flags = kPrintRenderFullContent | (clientOnly ? kPrintClientOnly : 0u);
    const bool ok = previous && calls.printWindow(wnd, fullDc.get(), flags) &&
                    calls.bitBlt(memoryDc, 0, 0, w, h, fullDc.get(), left, top);
    if (previous) calls.selectObject(fullDc.get(), previous);
    fullDc.reset();
    calls.deleteObject(full);
    return ok;
}

}  // namespace

void expandPaletteIndexes(uint32_t* pixels, int width, int height, const uint32_t (&colors)[256]) {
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

bool GdiScreen::capture(const CaptureRequest& request, PixelSink& sink, CaptureOutcome* outcome) {
    Win32Calls& calls = m_Calls;
    const Hwnd wnd = request.m_Window;
    const int left = request.m_Left, top = request.m_Top, w = request.m_Width, h = request.m_Height;
    // GDI's top byte is undefined: the core clears it.
    outcome->m_Finished = false;
    ScopedDc windowDc(calls, wnd, request.m_ClientOnly);
    if (!windowDc) return fail(outcome, CaptureStep::kAccess, "GetDC(%8X) failed", handleBits(wnd));
    ScopedDc memoryDc = ScopedDc::memory(calls, windowDc.get());
    GdiObject bitmap = nullptr;
    GdiObject previous = nullptr;

    auto steps = [&]() -> bool {
        if (!memoryDc)
            return fail(outcome, CaptureStep::kCopy, "CreateCompatibleDC(%8X) failed",
                        handleBits(windowDc.get()));
        bitmap = calls.createCompatibleBitmap(windowDc.get(), w, h);
        if (!bitmap)
            return fail(outcome, CaptureStep::kCopy, "CreateCompatibleBitmap(%8X, %d, %d) failed",
                        handleBits(windowDc.get()), w, h);
        previous = calls.selectObject(memoryDc.get(), bitmap);
        if (!previous)
            return fail(outcome, CaptureStep::kCopy, "SelectObject(%8X, %8X) failed",
                        handleBits(memoryDc.get()), handleBits(bitmap));
        if (request.m_OwnContent) {
            if (!printWindowArea(calls, wnd, request.m_ClientOnly, windowDc.get(), memoryDc.get(), left, top,
                                 w, h))
                return fail(outcome, CaptureStep::kCopy, "PrintWindow(%8X) failed", handleBits(wnd));
        } else if (!calls.bitBlt(memoryDc.get(), 0, 0, w, h, windowDc.get(), left, top)) {
            return fail(outcome, CaptureStep::kCopy, "BitBlt(relPos:%d,%d) failed", left, top);
        }
        if (!readBitmapPixels(calls, sink, outcome, bitmap, memoryDc.get(), w, h))
            return fail(outcome, CaptureStep::kRead, "getbits() failed");
        return true;
    };
    const bool ok = steps();

    // Clean-up, in this order: the window DC, the memory DC with its original object back, the bitmap.
    windowDc.reset();
    if (previous) calls.selectObject(memoryDc.get(), previous);
    memoryDc.reset();
    if (bitmap) calls.deleteObject(bitmap);
    return ok;
}

}  // namespace vx
