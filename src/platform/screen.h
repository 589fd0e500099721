// What the core asks of the screen: the windows it reads, the capture of one of their rectangles,
// the outlines of the debug drawings and a picture painted back onto a window. Each backend answers
// in its own terms; a failure comes back with the system's own words for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace vx {

// Receives pixels as the backend produces them (a capture, a decoded picture).
class PixelSink {
  public:
    virtual ~PixelSink() = default;
    // A buffer for width x height pixels, top row first, rows packed; null when the sink cannot take
    // them (it keeps its own reason).
    virtual uint32_t* take(int width, int height) = 0;
};

// One rectangle of a window to capture: (left, top) in the window's client area (clientOnly) or
// whole window, width x height pixels, which may reach past the window's edge (that part reads
// black). The desktop window reads the screen.
struct CaptureRequest {
    Hwnd m_Window = nullptr;
    bool m_ClientOnly = true;
    int m_Left = 0, m_Top = 0, m_Width = 0, m_Height = 0;
    // The window's own content, covered parts included (capture mode 1), instead of what the screen
    // shows there.
    bool m_OwnContent = false;
};

// Where a capture stopped. Access: the window could not be reached; Copy: the pixels could not be
// copied (the sink was not asked); Read: they could not be read into the sink's buffer, which then
// holds nothing usable.
enum class CaptureStep { kAccess, kCopy, kRead };

struct CaptureOutcome {
    // The display's depth, once known (0 before): 32, 24, 16 or 8. At 16 bits a finished capture is
    // masked with 0xF8F8F8.
    int m_BitsPerPixel = 0;
    // Whether the pixels came with their top byte clear (and masked at 16 bits); if not, the core
    // finishes them.
    bool m_Finished = false;
    // On failure: the step, what failed in the system's own words, and, when the system says more,
    // why (empty otherwise).
    CaptureStep m_Step = CaptureStep::kCopy;
    std::string m_What;
    std::string m_Why;
};

// The shapes of the debug drawings, in the coordinates of the area drawn on, with right and bottom
// exclusive (a rectangle (0, 0, 2, 2) covers 2 x 2 pixels). Colours are 0x00RRGGBB.
struct Shape {
    enum Kind { kRectangle, kEllipse, kFilledRectangle };
    Kind m_Kind = kRectangle;
    uint32_t m_Color = 0;
    Rect m_Box;
};

class Screen {
  public:
    virtual ~Screen() = default;

    // --- windows ---
    // The handle that stands for the whole screen.
    virtual Hwnd desktopWindow() = 0;
    // The whole window and its client area, in screen coordinates / in the window's own.
    virtual bool windowRect(Hwnd wnd, Rect* out) = 0;
    virtual bool clientRect(Hwnd wnd, Rect* out) = 0;
    virtual bool clientToScreen(Hwnd wnd, Point* pt) = 0;
    // Copies at most capacity - 1 bytes of the title and a NUL; returns the length.
    virtual int windowText(Hwnd wnd, char* buffer, int capacity) = 0;
    virtual bool isMinimized(Hwnd wnd) = 0;
    virtual bool isVisible(Hwnd wnd) = 0;
    // Why the last window query failed, when the system says more than the result does (an X error,
    // a lost connection); null otherwise.
    virtual const char* failureReason() { return nullptr; }
    // A line the screen has for the trace, given once (which desktop a library that chooses at run
    // time is reading, and why); null when there is nothing new.
    virtual const char* takeNotice() { return nullptr; }

    // --- capture ---
    // Reads the request's rectangle into the buffer the sink gives. True on success; false with
    // `outcome` telling where and why.
    virtual bool capture(const CaptureRequest& request, PixelSink& sink, CaptureOutcome* outcome) = 0;
    // Lets go of what own-content captures keep from one call to the next (an X11 redirection);
    // called when the capture mode or the target changes.
    virtual void endOwnContent() {}

    // --- drawing ---
    // Draws `count` shapes on the window's client area (clientOnly) or whole window, or on the
    // screen when `wnd` is null. False when nothing could be drawn there.
    virtual bool outline(Hwnd wnd, bool clientOnly, const Shape* shapes, size_t count) = 0;
    // Why the drawings cannot be drawn at all on this desktop; null when they can.
    virtual const char* outlineRefusal() { return nullptr; }
    // Why paint cannot work at all (a missing system component); null when it can.
    virtual const char* paintRefusal() { return nullptr; }
    // Paints width x height pixels 0x00RRGGBB (top row first) with their top-left corner at (x, y) of
    // the window's client area or whole window. False with the reason in `why`.
    virtual bool paint(Hwnd wnd, bool clientOnly, int x, int y, const uint32_t* pixels, int width, int height,
                       std::string* why) = 0;
};

}  // namespace vx
