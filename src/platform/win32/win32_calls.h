// The user32, gdi32 and kernel32 calls the Windows screen and pictures are made of. Each operation
// mirrors one call and reports failure the way Windows does (null handle, false or 0), so that the
// capture, drawing and painting sequences read like the Windows ones. The DLL makes them on the real
// system (win32_display.cpp); the unit tests on a recording stand-in that can fail each one.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace vx {

struct DcTag;
struct GdiObjectTag;
using Hdc = DcTag*;
using GdiObject = GdiObjectTag*;

// Same layout as the Windows BITMAPINFOHEADER.
struct BitmapInfoHeader {
    uint32_t m_BiSize = 0;
    int32_t m_BiWidth = 0;
    int32_t m_BiHeight = 0;
    uint16_t m_BiPlanes = 0;
    uint16_t m_BiBitCount = 0;
    uint32_t m_BiCompression = 0;
    uint32_t m_BiSizeImage = 0;
    int32_t m_BiXPelsPerMeter = 0;
    int32_t m_BiYPelsPerMeter = 0;
    uint32_t m_BiClrUsed = 0;
    uint32_t m_BiClrImportant = 0;
};

// A BITMAPINFO with room for a full 256-entry colour table (RGBQUAD as 0x00RRGGBB).
struct BitmapInfo {
    BitmapInfoHeader m_BmiHeader;
    uint32_t m_BmiColors[256] = {};
};

enum class StockObject { kDcPen, kDcBrush, kNullBrush };

class Win32Calls {
  public:
    virtual ~Win32Calls() = default;

    virtual Hwnd desktopWindow() = 0;
    virtual bool windowRect(Hwnd wnd, Rect* out) = 0;
    virtual bool clientRect(Hwnd wnd, Rect* out) = 0;
    virtual bool clientToScreen(Hwnd wnd, Point* pt) = 0;
    // Copies at most capacity - 1 characters of the title and a NUL; returns the length.
    virtual int windowText(Hwnd wnd, char* buffer, int capacity) = 0;

    // getDC(nullptr) is the DC of the whole screen.
    virtual Hdc getDC(Hwnd wnd) = 0;
    virtual Hdc getWindowDC(Hwnd wnd) = 0;
    virtual int releaseDC(Hwnd wnd, Hdc dc) = 0;
    virtual Hdc createCompatibleDC(Hdc dc) = 0;
    virtual bool deleteDC(Hdc dc) = 0;
    virtual GdiObject createCompatibleBitmap(Hdc dc, int width, int height) = 0;
    virtual bool deleteObject(GdiObject obj) = 0;
    virtual GdiObject selectObject(Hdc dc, GdiObject obj) = 0;
    // A SRCCOPY blit.
    virtual bool bitBlt(Hdc dst, int x, int y, int width, int height, Hdc src, int srcX, int srcY) = 0;
    // GetDIBits with DIB_RGB_COLORS; bits == nullptr and lines == 0 asks for the format only.
    virtual int getDIBits(Hdc dc, GdiObject bitmap, unsigned startLine, unsigned lines, void* bits,
                          BitmapInfo* info) = 0;

    virtual GdiObject stockObject(StockObject which) = 0;
    // Colours are COLORREF 0x00BBGGRR.
    virtual void setDCPenColor(Hdc dc, uint32_t colorref) = 0;
    virtual void setDCBrushColor(Hdc dc, uint32_t colorref) = 0;
    virtual bool rectangle(Hdc dc, int left, int top, int right, int bottom) = 0;
    virtual bool ellipse(Hdc dc, int left, int top, int right, int bottom) = 0;

    // PrintWindow: the window's own content, covered parts included, drawn into `dc` from the
    // window's (0, 0) (its client area's with kPrintClientOnly).
    virtual bool printWindow(Hwnd wnd, Hdc dc, unsigned flags) = 0;
    // IsIconic and IsWindowVisible.
    virtual bool isIconic(Hwnd wnd) = 0;
    virtual bool isWindowVisible(Hwnd wnd) = 0;
    // MultiByteToWideChar(CP_ACP, 0, ...): converts srcLength bytes, writes no terminator of its own;
    // returns the number of UTF-16 units written, 0 on failure.
    virtual int ansiToWide(const char* src, int srcLength, char16_t* dst, int dstCapacity) = 0;
};

// PrintWindow's flags: PW_CLIENTONLY and PW_RENDERFULLCONTENT.
inline constexpr unsigned kPrintClientOnly = 0x1;
inline constexpr unsigned kPrintRenderFullContent = 0x2;

// A DC held for the length of a call and given back the way it was had: a window's (or the
// screen's) DC is released to its window, a memory DC is deleted. Holds nothing when the DC could
// not be had.
class ScopedDc {
  public:
    // The client-area DC of `wnd` when clientOnly (the screen's when `wnd` is null), else its
    // whole-window DC.
    ScopedDc(Win32Calls& display, Hwnd wnd, bool clientOnly)
        : ScopedDc(display, wnd, clientOnly ? display.getDC(wnd) : display.getWindowDC(wnd), false) {}
    // A memory DC compatible with `like`.
    static ScopedDc memory(Win32Calls& display, Hdc like) {
        return ScopedDc(display, nullptr, display.createCompatibleDC(like), true);
    }
    ~ScopedDc() { reset(); }
    ScopedDc(ScopedDc&& other) noexcept
        : m_Display(other.m_Display), m_Wnd(other.m_Wnd), m_Dc(other.m_Dc), m_Memory(other.m_Memory) {
        other.m_Dc = nullptr;
    }
    ScopedDc(const ScopedDc&) = delete;
    ScopedDc& operator=(const ScopedDc&) = delete;
    ScopedDc& operator=(ScopedDc&&) = delete;

    explicit operator bool() const { return m_Dc != nullptr; }
    Hdc get() const { return m_Dc; }
    // Gives the DC back now, for callers whose clean-up order puts it before other objects.
    void reset() {
        if (!m_Dc) return;
        if (m_Memory)
            m_Display.deleteDC(m_Dc);
        else
            m_Display.releaseDC(m_Wnd, m_Dc);
        m_Dc = nullptr;
    }

  private:
    ScopedDc(Win32Calls& display, Hwnd wnd, Hdc dc, bool memory)
        : m_Display(display), m_Wnd(wnd), m_Dc(dc), m_Memory(memory) {}

    Win32Calls& m_Display;
    Hwnd m_Wnd;
    Hdc m_Dc;
    bool m_Memory;
};

}  // namespace vx
