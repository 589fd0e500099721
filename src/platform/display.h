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
};

}  // namespace vx
