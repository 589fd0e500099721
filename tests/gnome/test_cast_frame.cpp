// The conversion of a screen cast's frames, on buffers made here: every byte order the stream accepts
// gives 0x00RRGGBB with the top byte cleared, and the crop and the row stride are honoured (bytes
// outside the crop, and the padding at each row's end, hold a marker that must never be read).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/pipewire/cast_frame.h"

namespace {

using vx::CastFormat;

struct Case {
    CastFormat format;
    const char* name;
    int r, g, b, x;  // where each of red, green, blue and the filler byte lies in memory
};

TEST(CastFrame, EveryByteOrderCropAndStride) {
    const Case cases[] = {
        {CastFormat::kBgrx, "BGRx", 2, 1, 0, 3}, {CastFormat::kBgra, "BGRA", 2, 1, 0, 3},
        {CastFormat::kRgbx, "RGBx", 0, 1, 2, 3}, {CastFormat::kRgba, "RGBA", 0, 1, 2, 3},
        {CastFormat::kXrgb, "xRGB", 1, 2, 3, 0}, {CastFormat::kXbgr, "xBGR", 3, 2, 1, 0},
    };
    const int width = 13, height = 7;
    const size_t stride = width * 4 + 12;  // padded rows
    const vx::Rect crop{3, 2, 11, 6};
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer(stride * height, 0xEE);
        auto colour = [](int x, int y) { return uint32_t(x * 17 + 1) << 16 | uint32_t(y * 29 + 2) << 8 | uint32_t(x ^ y); };
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool inside =
                    x >= crop.m_Left && x < crop.m_Right && y >= crop.m_Top && y < crop.m_Bottom;
                if (!inside) continue;  // the marker stays there
                uint8_t* p = &buffer[size_t(y) * stride + size_t(x) * 4];
                const uint32_t v = colour(x, y);
                p[c.r] = uint8_t(v >> 16);
                p[c.g] = uint8_t(v >> 8);
                p[c.b] = uint8_t(v);
                p[c.x] = 0xA5;  // a filler or alpha that must not reach the pixel
            }
        vx::CastFrame out;
        vx::convertCastFrame(buffer.data(), stride, c.format, crop, &out);
        ASSERT_EQ(out.m_Width, 8) << c.name;
        ASSERT_EQ(out.m_Height, 4) << c.name;
        size_t wrong = 0;
        for (int y = 0; y < out.m_Height; ++y)
            for (int x = 0; x < out.m_Width; ++x)
                wrong += out.m_Pixels[size_t(y) * out.m_Width + x] != colour(x + crop.m_Left, y + crop.m_Top);
        EXPECT_EQ(wrong, 0u) << c.name << " first pixel " << std::hex << out.m_Pixels[0];
    }
}

}  // namespace
