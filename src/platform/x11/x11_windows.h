// Window queries of the X11 backend: handles carry X window ids and the null handle is the root; the
// whole window is the ancestor just below the root (the window manager's frame, or the window
// itself without one); the client area is the window itself. Every method runs inside a call whose
// connection is open (X11Call) and fails with the connection's reason.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "platform/x11/x11_connection.h"

namespace vx {

class X11Windows {
  public:
    explicit X11Windows(X11Connection& conn) : m_Conn(conn) {}

    // The X window of a handle: the root for null, else the id it carries (false when it cannot be one).
    bool resolve(Hwnd wnd, uint32_t* out);
    // The ancestor of `window` just below the root (the window manager's frame), or the window.
    bool frameOf(uint32_t window, uint32_t* frame);
    // A drawable's geometry: its rectangle in its parent, its border width and depth (either may be null).
    bool geometry(uint32_t drawable, Rect* rect, int* border, int* depth);
    // The root coordinates of (x, y) in `window`.
    bool rootPosition(uint32_t window, int32_t x, int32_t y, Point* out);
    // The window an area is drawn in (the window, its frame for the whole window, the root for the
    // null handle) and the root position of its (0, 0).
    bool area(Hwnd wnd, bool clientOnly, uint32_t* drawable, Point* origin);

    bool windowRect(Hwnd wnd, Rect* out);
    bool clientRect(Hwnd wnd, Rect* out);
    bool clientToScreen(Hwnd wnd, Point* pt);
    // The title in UTF-8, cut at a character boundary to capacity - 1 bytes; returns its length.
    int title(Hwnd wnd, char* buffer, int capacity);
    // ICCCM's WM_STATE says IconicState.
    bool isMinimized(Hwnd wnd);
    // Mapped, and every ancestor too (viewable).
    bool isVisible(Hwnd wnd);

  private:
    X11Connection& m_Conn;
};

}  // namespace vx
