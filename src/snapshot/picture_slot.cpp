/*
 * Checks a picture's size against the slot limits and fills a slot's fields so that a picture read
 * from a file looks like a capture of the current target window. installPicture hands the slot a
 * new buffer and then relies on placePicture, which callers also use alone when resizeSlot has
 * already given the slot its buffer.
 */
#include "snapshot/picture_slot.h"

#include <cstdlib>

#include "snapshot/bmp_reader.h"

namespace vx {

std::string pictureSizeRefusal(int64_t width, int64_t height, size_t maxSlotBytes) {
    // The side limit is tested first, so a side that is both too large and a huge byte count is
    // reported by its side.
    if (width > kMaxPictureSide || height > kMaxPictureSide)
        return "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels, above the limit of " + std::to_string(kMaxPictureSide);
    // A negative side passes the first test and is refused here.
    if (width <= 0 || height <= 0)
        return "the picture has no pixels (" + std::to_string(width) + " x " + std::to_string(height) + ")";
    // Computed in 64 bits from the checked sides; for example 1920 x 1080 gives 8294400 bytes to
    // compare with the limit.
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    if (bytes > maxSlotBytes)
        return "the picture is " + std::to_string(width) + " x " + std::to_string(height) + " pixels (" +
               std::to_string(bytes) + " bytes), more than a slot may hold (" + std::to_string(maxSlotBytes) +
               " bytes)";
    return std::string();
}

void installPicture(Screen& display, SnapShotState& state, CSnapShot& slot, uint32_t* pixels, int width,
                    int height) {
    // Releasing comes before taking `pixels`, so the slot's previous buffer is the one released,
    // never the new one.
    slot.release();
    slot.m_pPixels = pixels;
    placePicture(display, state, slot, width, height);
}

void placePicture(Screen& display, SnapShotState& state, CSnapShot& slot, int width, int height) {
    slot.m_Width = width;
    slot.m_Height = height;
    slot.m_Left = 0;
    slot.m_Top = 0;
    // The rectangle is inclusive, so a width of 1 gives m_Left = m_Right = 0.
    slot.m_Right = width - 1;
    slot.m_Bottom = height - 1;
    slot.m_bClientOnly = state.bClientOnly;
    slot.m_hWnd = state.CurrentWindow;
    // Where a capture at (0, 0) would have started on the screen, as SnapShot records it.
    Point screen{0, 0};
    if (state.bClientOnly) {
        // The result of clientToScreen is not checked: the point is whatever it leaves there.
        display.clientToScreen(state.CurrentWindow, &screen);
    } else {
        Rect window;
        // When the window rectangle cannot be read, the screen position stays (0, 0).
        if (display.windowRect(state.CurrentWindow, &window)) screen = Point{window.m_Left, window.m_Top};
    }
    slot.m_ScreenX = screen.m_X;
    slot.m_ScreenY = screen.m_Y;
}

}  // namespace vx
