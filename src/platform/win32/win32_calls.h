// Window-manager and GDI services: the only way the core reads or marks the screen.
#pragma once

#include "platform/handles.h"

namespace vx {

// Each operation mirrors one user32/gdi32 call and reports failure the way Windows does
// (null handle, false or 0), so the capture and overlay code read like the Windows sequence.
class Display {
  public:
    virtual ~Display() = default;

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
    // Reads the 256 entries of the system palette; returns how many were read.
    virtual unsigned systemPaletteEntries(Hdc dc, PaletteEntry* entries256) = 0;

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
    // Lets go of what printWindow keeps from one call to the next (X11 keeps its window redirected);
    // called when the capture mode or the target changes.
    virtual void endPrintWindow() {}
    // Why the last failed operation failed, when the system says more than the result does (a lost
    // X connection, an X error); null otherwise. Windows reports nothing here.
    virtual const char* failureReason() { return nullptr; }
    // Whether getDIBits's 32-bit reads already come as the capture's last pass would leave them (top
    // byte clear; at 16 bits per pixel, masked with 0xF8F8F8), so that the pass can be skipped. GDI's
    // do not: their top byte is undefined.
    virtual bool finishesPixels() { return false; }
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
    ScopedDc(Display& display, Hwnd wnd, bool clientOnly)
        : ScopedDc(display, wnd, clientOnly ? display.getDC(wnd) : display.getWindowDC(wnd), false) {}
    // A memory DC compatible with `like`.
    static ScopedDc Memory(Display& display, Hdc like) {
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
    ScopedDc(Display& display, Hwnd wnd, Hdc dc, bool memory)
        : m_Display(display), m_Wnd(wnd), m_Dc(dc), m_Memory(memory) {}

    Display& m_Display;
    Hwnd m_Wnd;
    Hdc m_Dc;
    bool m_Memory;
};

}  // namespace vx
