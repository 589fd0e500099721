/*
 * Implements the Win32Calls operations on the real system, each forwarding to the Windows function
 * of the same name. The opaque Hwnd, Hdc and GdiObject handles are reinterpreted as HWND, HDC and
 * HGDIOBJ. Rect, Point, BitmapInfoHeader and BitmapInfo pointers are handed to Windows as their
 * native structures. Nonzero BOOL results become true, so callers see failure as false, 0 or a
 * null handle.
 */
#include <windows.h>

#include "platform/win32/win32_platform.h"

namespace vx {

// The casts to BITMAPINFOHEADER, RECT and POINT pointers rely on these sizes matching, so a
// mismatch stops the build.
static_assert(sizeof(BitmapInfoHeader) == sizeof(BITMAPINFOHEADER), "BITMAPINFOHEADER layout");
static_assert(sizeof(Rect) == sizeof(RECT) && sizeof(Point) == sizeof(POINT), "RECT and POINT layout");

namespace {

// These casts change only the type, never the handle value, so a null Hwnd stays a null HWND.
HWND hwnd(Hwnd h) { return reinterpret_cast<HWND>(h); }
HDC hdc(Hdc h) { return reinterpret_cast<HDC>(h); }
HGDIOBJ gdi(GdiObject h) { return reinterpret_cast<HGDIOBJ>(h); }

}  // namespace

Hwnd Win32Display::desktopWindow() { return reinterpret_cast<Hwnd>(GetDesktopWindow()); }

bool Win32Display::windowRect(Hwnd wnd, Rect* out) {
    return GetWindowRect(hwnd(wnd), reinterpret_cast<RECT*>(out)) != 0;
}

bool Win32Display::clientRect(Hwnd wnd, Rect* out) {
    return GetClientRect(hwnd(wnd), reinterpret_cast<RECT*>(out)) != 0;
}

bool Win32Display::clientToScreen(Hwnd wnd, Point* pt) {
    return ClientToScreen(hwnd(wnd), reinterpret_cast<POINT*>(pt)) != 0;
}

int Win32Display::windowText(Hwnd wnd, char* buffer, int capacity) {
    // A null buffer or non-positive capacity returns 0 without calling Windows.
    if (!buffer || capacity <= 0) return 0;
    // Cleared first so the buffer holds an empty string even if GetWindowTextA writes nothing.
    buffer[0] = '\0';
    return GetWindowTextA(hwnd(wnd), buffer, capacity);
}

// A null wnd reaches GetDC as NULL, which gives the DC of the whole screen.
Hdc Win32Display::getDC(Hwnd wnd) { return reinterpret_cast<Hdc>(GetDC(hwnd(wnd))); }
Hdc Win32Display::getWindowDC(Hwnd wnd) { return reinterpret_cast<Hdc>(GetWindowDC(hwnd(wnd))); }
int Win32Display::releaseDC(Hwnd wnd, Hdc dc) { return ReleaseDC(hwnd(wnd), hdc(dc)); }
Hdc Win32Display::createCompatibleDC(Hdc dc) { return reinterpret_cast<Hdc>(CreateCompatibleDC(hdc(dc))); }
bool Win32Display::deleteDC(Hdc dc) { return DeleteDC(hdc(dc)) != 0; }

GdiObject Win32Display::createCompatibleBitmap(Hdc dc, int width, int height) {
    return reinterpret_cast<GdiObject>(CreateCompatibleBitmap(hdc(dc), width, height));
}

bool Win32Display::deleteObject(GdiObject obj) { return DeleteObject(gdi(obj)) != 0; }

GdiObject Win32Display::selectObject(Hdc dc, GdiObject obj) {
    return reinterpret_cast<GdiObject>(SelectObject(hdc(dc), gdi(obj)));
}

bool Win32Display::bitBlt(Hdc dst, int x, int y, int width, int height, Hdc src, int srcX, int srcY) {
    return BitBlt(hdc(dst), x, y, width, height, hdc(src), srcX, srcY, SRCCOPY) != 0;
}

int Win32Display::getDIBits(Hdc dc, GdiObject bitmap, unsigned startLine, unsigned lines, void* bits,
                            BitmapInfo* info) {
    // BitmapInfo has room for a 256-entry colour table in case GetDIBits writes one after the
    // header.
    return GetDIBits(hdc(dc), reinterpret_cast<HBITMAP>(bitmap), startLine, lines, bits,
                     reinterpret_cast<BITMAPINFO*>(info), DIB_RGB_COLORS);
}

GdiObject Win32Display::stockObject(StockObject which) {
    // DC_PEN is the default, so kDcPen needs no test of its own.
    int id = DC_PEN;
    if (which == StockObject::kDcBrush) id = DC_BRUSH;
    if (which == StockObject::kNullBrush) id = NULL_BRUSH;
    return reinterpret_cast<GdiObject>(GetStockObject(id));
}

// The previous colour that SetDCPenColor and SetDCBrushColor return is dropped.
void Win32Display::setDCPenColor(Hdc dc, uint32_t colorref) { SetDCPenColor(hdc(dc), colorref); }
void Win32Display::setDCBrushColor(Hdc dc, uint32_t colorref) { SetDCBrushColor(hdc(dc), colorref); }

bool Win32Display::rectangle(Hdc dc, int left, int top, int right, int bottom) {
    return Rectangle(hdc(dc), left, top, right, bottom) != 0;
}

bool Win32Display::ellipse(Hdc dc, int left, int top, int right, int bottom) {
    return Ellipse(hdc(dc), left, top, right, bottom) != 0;
}

// Under Wine, PrintWindow sends WM_PRINT and ignores the full-content flag: the window draws itself
// only if it answers WM_PRINTCLIENT.
bool Win32Display::printWindow(Hwnd wnd, Hdc dc, unsigned flags) { return PrintWindow(hwnd(wnd), hdc(dc), flags) != 0; }
bool Win32Display::isIconic(Hwnd wnd) { return IsIconic(hwnd(wnd)) != 0; }
bool Win32Display::isWindowVisible(Hwnd wnd) { return IsWindowVisible(hwnd(wnd)) != 0; }

}  // namespace vx
