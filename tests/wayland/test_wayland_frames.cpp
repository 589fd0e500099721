// The conversion of a screencopy frame into the core's pixels, on frames made here in every layout a
// compositor may send: the four 8888 formats, top row first or y-inverted, a stride wider than the
// row, placed inside a larger buffer, small (plain copy) and large (streaming stores, unaligned start).
#include <gtest/gtest.h>
#include <wayland-client-protocol.h>

#include <cstring>
#include <vector>

#include "platform/wayland/wayland_capture.h"

namespace {

using vx::convertFrame;
using vx::FrameLayout;

// The colour the frame's pixel (x, y) stands for, top byte clear.
uint32_t Colour(uint32_t x, uint32_t y) {
    return ((x * 37 + y * 11) & 0xFF) << 16 | ((x ^ y) & 0xFF) << 8 | ((y * 3) & 0xFF);
}

// The frame as the compositor writes it: `format`'s byte order, junk in the top byte and in the
// stride's padding, rows bottom first when inverted.
std::vector<uint8_t> Frame(const FrameLayout& f) {
    std::vector<uint8_t> bytes(size_t{f.m_Stride} * f.m_Height, 0xEE);
    const bool bgr = f.m_Format == WL_SHM_FORMAT_XBGR8888 || f.m_Format == WL_SHM_FORMAT_ABGR8888;
    for (uint32_t y = 0; y < f.m_Height; ++y)
        for (uint32_t x = 0; x < f.m_Width; ++x) {
            const uint32_t c = Colour(x, y);
            const uint32_t v = 0xA5000000u | (bgr ? ((c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16)) : c);
            const uint32_t row = f.m_YInverted ? f.m_Height - 1 - y : y;
            std::memcpy(&bytes[size_t{f.m_Stride} * row + size_t{x} * 4], &v, 4);
        }
    return bytes;
}

TEST(WaylandFrames, EveryLayoutLandsExactlyWhereAsked) {
    struct Case {
        const char* name;
        FrameLayout layout;
        size_t outWidth, outHeight, left, top;
    };
    const Case cases[] = {
        {"XRGB", {WL_SHM_FORMAT_XRGB8888, 7, 5, 28, false}, 7, 5, 0, 0},
        {"ARGB, inverted", {WL_SHM_FORMAT_ARGB8888, 7, 5, 28, true}, 7, 5, 0, 0},
        {"XBGR, padded stride", {WL_SHM_FORMAT_XBGR8888, 6, 4, 40, false}, 6, 4, 0, 0},
        {"ABGR, inverted, placed", {WL_SHM_FORMAT_ABGR8888, 5, 3, 20, true}, 11, 9, 3, 4},
        {"large XRGB, placed off alignment", {WL_SHM_FORMAT_XRGB8888, 701, 400, 2808, false}, 709, 402, 5, 1},
        {"large ARGB, inverted", {WL_SHM_FORMAT_ARGB8888, 640, 480, 2560, true}, 640, 480, 0, 0},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> frame = Frame(c.layout);
        std::vector<uint32_t> out(c.outWidth * c.outHeight, 0x01234567u);
        convertFrame(frame.data(), c.layout, out.data(), c.outWidth, c.left, c.top);
        size_t wrong = 0, touched = 0;
        for (size_t y = 0; y < c.outHeight; ++y)
            for (size_t x = 0; x < c.outWidth; ++x) {
                const bool inside = x >= c.left && x < c.left + c.layout.m_Width && y >= c.top &&
                                    y < c.top + c.layout.m_Height;
                const uint32_t want =
                    inside ? Colour(uint32_t(x - c.left), uint32_t(y - c.top)) : 0x01234567u;
                wrong += out[y * c.outWidth + x] != want;
                touched += !inside && out[y * c.outWidth + x] != 0x01234567u;
            }
        EXPECT_EQ(wrong, 0u) << c.name;
        EXPECT_EQ(touched, 0u) << c.name << ": pixels outside the frame's place were written";
    }
}

}  // namespace
