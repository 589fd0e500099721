#include "platform/memory/memory_desktop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/codecs/codec_pictures.h"
#include "platform/posix/posix_system.h"

namespace vx {

namespace {

// The desktop window's handle, the value it has always had on this desktop, so that traces keep
// showing it.
constexpr uintptr_t kDesktopHandle = 0x10010;

// A failure of a window that is not the desktop, as captures and paintings tell it.
std::string noWindow(Hwnd wnd) {
    char text[48];
    std::snprintf(text, sizeof text, "the window %8X does not exist", handleBits(wnd));
    return text;
}

}  // namespace

MemoryDesktop::MemoryDesktop()
    : m_Screen(static_cast<uint32_t*>(std::calloc(size_t{kWidth} * kHeight, sizeof(uint32_t)))),
      m_Desktop(reinterpret_cast<Hwnd>(kDesktopHandle)) {
    if (!m_Screen) throw std::bad_alloc();
}

// The window is the screen, and its client area is all of it.
bool MemoryDesktop::windowRect(Hwnd wnd, Rect* out) {
    if (!isWindow(wnd) || !out) return false;
    *out = Rect{0, 0, kWidth, kHeight};
    return true;
}

bool MemoryDesktop::clientRect(Hwnd wnd, Rect* out) { return windowRect(wnd, out); }

// The client area's origin is the screen's: points stay as they are.
bool MemoryDesktop::clientToScreen(Hwnd wnd, Point* pt) { return isWindow(wnd) && pt; }

// The desktop has no title.
int MemoryDesktop::windowText(Hwnd, char* buffer, int capacity) {
    if (buffer && capacity > 0) buffer[0] = '\0';
    return 0;
}

// Copies the rectangle straight from the screen into the sink's buffer, row by row; what lies off the
// screen reads black. The screen's top bytes are clear, so the pixels come finished.
bool MemoryDesktop::capture(const CaptureRequest& request, PixelSink& sink, CaptureOutcome* outcome) {
    CaptureOutcome ignored;
    if (!outcome) outcome = &ignored;
    outcome->m_BitsPerPixel = 32;
    outcome->m_Finished = true;
    auto fail = [&](CaptureStep step, std::string what) {
        outcome->m_Step = step;
        outcome->m_What = std::move(what);
        outcome->m_Why.clear();
        return false;
    };
    if (!reaches(request.m_Window)) return fail(CaptureStep::kAccess, noWindow(request.m_Window));
    const int w = request.m_Width;
    const int h = request.m_Height;
    if (w <= 0 || h <= 0)
        return fail(CaptureStep::kCopy, "nothing to copy in a rectangle of " + std::to_string(w) + " x " +
                                            std::to_string(h) + " pixels");
    uint32_t* out = sink.take(w, h);
    if (!out)
        return fail(CaptureStep::kRead,
                    "no buffer for " + std::to_string(w) + " x " + std::to_string(h) + " pixels");
    // The columns [on, off) of every row lie on the screen; both ends within [0, w].
    const int64_t left = request.m_Left;
    const int64_t on = std::clamp<int64_t>(-left, 0, w);
    const int64_t off = std::clamp<int64_t>(kWidth - left, on, w);
    for (int r = 0; r < h; ++r) {
        uint32_t* row = out + static_cast<size_t>(r) * static_cast<size_t>(w);
        const int64_t sy = int64_t{request.m_Top} + r;
        if (sy < 0 || sy >= kHeight || on == off) {
            std::memset(row, 0, static_cast<size_t>(w) * 4);
            continue;
        }
        std::memset(row, 0, static_cast<size_t>(on) * 4);
        std::memcpy(row + on, m_Screen.get() + sy * kWidth + (left + on), static_cast<size_t>(off - on) * 4);
        std::memset(row + off, 0, static_cast<size_t>(w - off) * 4);
    }
    return true;
}

// Outlines leave the screen as it is, as they always have on this desktop: painting them would change
// what later captures of the same place return. They can be drawn wherever a capture can be made.
bool MemoryDesktop::outline(Hwnd wnd, bool, const Shape*, size_t) { return reaches(wnd); }

// The pixels go onto the screen with their top byte dropped, clipped to it (the window is the screen,
// client area and all).
bool MemoryDesktop::paint(Hwnd wnd, bool, int x, int y, const uint32_t* pixels, int width, int height,
                          std::string* why) {
    if (!reaches(wnd)) {
        if (why) *why = noWindow(wnd);
        return false;
    }
    if (width <= 0 || height <= 0) return true;
    if (!pixels) {
        if (why) *why = "no pixels to paint";
        return false;
    }
    const int64_t from = std::max<int64_t>(x, 0);
    const int64_t to = std::min<int64_t>(int64_t{x} + width, kWidth);
    const int64_t top = std::max<int64_t>(y, 0);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + height, kHeight);
    for (int64_t sy = top; sy < bottom; ++sy) {
        const uint32_t* in = pixels + (sy - y) * int64_t{width};
        uint32_t* row = m_Screen.get() + sy * kWidth;
        for (int64_t sx = from; sx < to; ++sx) row[sx] = in[sx - x] & 0xFFFFFFu;
    }
    return true;
}

// Neither service keeps a state of its own: every desktop shares the same two.
Platform MemoryDesktop::platform() {
    static CodecPictures pictures;
    static PosixSystem system(/*boxes*/ false, /*clock*/ false, /*utf8*/ false);
    return Platform{*this, pictures, system};
}

}  // namespace vx
