// What the X11 backend draws: the debug outlines, on the root over every window (a GC that includes
// inferiors), and the pixels DrawSnapShot puts back into a window's area over its subwindows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/screen.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_windows.h"

namespace vx {

class X11Drawing : public ConnectionBound {
  public:
    X11Drawing(X11Connection& conn, X11Windows& windows) : m_Conn(conn), m_Windows(windows) { conn.bind(this); }

    // Draws the shapes, given in the coordinates of the window's client area (clientOnly), of its
    // frame, or of the screen for the null handle, onto the root.
    bool outline(Hwnd wnd, bool clientOnly, const Shape* shapes, size_t count);
    // Puts width x height pixels 0x00RRGGBB with their top-left corner at (x, y) of the area's window
    // (its frame for the whole window, the root for the screen), in strips that fit the request size.
    bool paint(Hwnd wnd, bool clientOnly, int x, int y, const uint32_t* pixels, int width, int height);

    void connectionClosing(xcb_connection_t* conn, bool alive) override;

  private:
    // The GC of the drawings (subwindows included, no exposures), made once per connection.
    uint32_t gc();
    // The screen's pixel value for a colour 0x00RRGGBB.
    uint32_t pixelOf(uint32_t rgb) const;

    X11Connection& m_Conn;
    X11Windows& m_Windows;
    uint32_t m_Gc = 0;
};

}  // namespace vx
