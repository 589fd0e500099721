// The real Windows calls: user32, gdi32 and kernel32 beneath the screen and pictures, and the
// process services.
#pragma once

#include "platform/system.h"
#include "platform/win32/win32_calls.h"

namespace vx {

// Window, device-context and drawing calls over user32 and gdi32.
class Win32Display : public Win32Calls {
  public:
    Hwnd desktopWindow() override;
    bool windowRect(Hwnd wnd, Rect* out) override;
    bool clientRect(Hwnd wnd, Rect* out) override;
    bool clientToScreen(Hwnd wnd, Point* pt) override;
    int windowText(Hwnd wnd, char* buffer, int capacity) override;
    Hdc getDC(Hwnd wnd) override;
    Hdc getWindowDC(Hwnd wnd) override;
    int releaseDC(Hwnd wnd, Hdc dc) override;
    Hdc createCompatibleDC(Hdc dc) override;
    bool deleteDC(Hdc dc) override;
    GdiObject createCompatibleBitmap(Hdc dc, int width, int height) override;
    bool deleteObject(GdiObject obj) override;
    GdiObject selectObject(Hdc dc, GdiObject obj) override;
    bool bitBlt(Hdc dst, int x, int y, int width, int height, Hdc src, int srcX, int srcY) override;
    int getDIBits(Hdc dc, GdiObject bitmap, unsigned startLine, unsigned lines, void* bits,
                  BitmapInfo* info) override;
    GdiObject stockObject(StockObject which) override;
    void setDCPenColor(Hdc dc, uint32_t colorref) override;
    void setDCBrushColor(Hdc dc, uint32_t colorref) override;
    bool rectangle(Hdc dc, int left, int top, int right, int bottom) override;
    bool ellipse(Hdc dc, int left, int top, int right, int bottom) override;
    bool printWindow(Hwnd wnd, Hdc dc, unsigned flags) override;
    bool isIconic(Hwnd wnd) override;
    bool isWindowVisible(Hwnd wnd) override;
    // Converts from the system's ANSI code page and returns MultiByteToWideChar's count of UTF-16
    // units, 0 on failure.
    int ansiToWide(const char* src, int srcLength, char16_t* dst, int dstCapacity) override;
};

// Process services: message boxes, console text and the performance counter. Holds the console
// handle between calls and closes it when destroyed.
class Win32System : public SystemServices {
  public:
    ~Win32System() override;
    void messageBox(const char* text, const char* caption) override;
    void consoleWrite(const char* text) override;
    bool counterFrequency(uint64_t* frequency) override;
    uint64_t counterValue() override;

  private:
    // May be null or INVALID_HANDLE_VALUE when opening failed.
    void* m_Console = nullptr;  // CONOUT$, opened on first use
    // Set by the first consoleWrite so that a failed open is not retried.
    bool m_ConsoleTried = false;
};

}  // namespace vx
