// Capture mode 1 on X11: a window's own content, covered parts included, through the Composite
// extension. The window is redirected (automatically, so it stays on the screen), its pixmap named
// and read. The redirection is kept while mode 1 and the target last, since a window redirected only
// at capture time holds what covered it until it repaints; endOwnContent() lets it go.
#pragma once

#include <cstdint>

#include "platform/screen.h"
#include "platform/x11/x11_capture.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_windows.h"

namespace vx {

class X11Composite : public ConnectionBound {
  public:
    X11Composite(X11Connection& conn, X11Windows& windows, X11Capture& capture)
        : m_Conn(conn), m_Windows(windows), m_Capture(capture) {
        conn.bind(this);
    }

    // Reads width x height pixels at (left, top) of `target`'s own content (the window, or its frame
    // for the whole window); what lies beyond the window reads black.
    bool read(uint32_t target, int left, int top, int width, int height, PixelSink& sink, CaptureOutcome* outcome);
    // Ends the redirection kept for the last target, if any.
    void end();

    void connectionClosing(xcb_connection_t* conn, bool alive) override;

  private:
    // Redirects `target` unless it is the one already redirected; ends the previous one.
    bool redirect(uint32_t target);

    X11Connection& m_Conn;
    X11Windows& m_Windows;
    X11Capture& m_Capture;
    // The window kept redirected for capture mode 1 (0: none).
    uint32_t m_Redirected = 0;
};

}  // namespace vx
