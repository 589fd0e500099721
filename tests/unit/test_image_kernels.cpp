// The colour index of the picture search's kernels (it judges how common a flat picture's colours
// are) and the column heights of its one-colour scan: every body against the expected bytes, at
// lengths around the vector steps, with excluded pixels and colours that differ only in the top byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "frame/cpu_level.h"
#include "match/colors.h"
#include "search/image_kernels.h"
#include "support/lib_fixture.h"

namespace {

TEST(ImageKernels, ColorIndexNamesEachListedColourUnderEveryBody) {
    std::mt19937 g(0x1DE7u);
    const std::vector<uint32_t> colors = {0x7F271A, 0x7F271B, 0x017F271B, 0xFF000000, 0, 0x80261A};
    for (vx::CpuLevel level : vxtest::CpuLevels()) {
        const vx::ImageKernels& kernels = vx::imageKernelsFor(level);
        for (size_t k : {size_t{1}, size_t{3}, colors.size()})
            for (size_t n : {0, 1, 15, 16, 33, 64, 127, 200}) {
                std::vector<uint32_t> px(n);
                std::vector<uint8_t> blocked(n), out(n, 0xEE), outBlocked(n, 0xEE);
                for (size_t i = 0; i < n; ++i) {
                    px[i] = g() % 3 == 0 ? static_cast<uint32_t>(g()) : colors[g() % colors.size()];
                    blocked[i] = g() % 5 == 0;
                }
                kernels.m_ColorIndex(px.data(), nullptr, n, colors.data(), k, out.data());
                kernels.m_ColorIndex(px.data(), blocked.data(), n, colors.data(), k, outBlocked.data());
                for (size_t i = 0; i < n; ++i) {
                    uint8_t want = 0;
                    for (size_t j = 0; j < k; ++j)
                        if (px[i] == colors[j]) want = static_cast<uint8_t>(j + 1);
                    SCOPED_TRACE(testing::Message()
                                 << kernels.m_Name << " k " << k << " n " << n << " i " << i);
                    ASSERT_EQ(out[i], want);
                    ASSERT_EQ(outBlocked[i], blocked[i] ? 0 : want);
                }
            }
    }
}

// Rows of pixels near one colour (some differing in the top byte only), heights carried from row to
// row and capped, under every body, exact and with a shade; the flag says whether any height is full.
TEST(ImageKernels, ColumnHeightsGrowWherePixelsPassAndStopAtTheCap) {
    constexpr uint32_t kColor = 0x40A0C0;
    const struct {
        uint32_t shade;
        uint8_t cap;
    } cases[] = {{0, 1}, {0, 3}, {0, 255}, {7, 2}, {7, 4}, {255, 5}};
    for (vx::CpuLevel level : vxtest::CpuLevels()) {
        const vx::ImageKernels& kernels = vx::imageKernelsFor(level);
        for (const auto& c : cases)
            for (size_t n : {1, 15, 16, 64, 65, 130, 257}) {
                std::mt19937 g(static_cast<uint32_t>(n * 131 + c.cap));
                std::vector<uint8_t> heights(n, 0), want(n, 0), blocked(n);
                for (int row = 0; row < 7; ++row) {
                    std::vector<uint32_t> px(n);
                    for (size_t i = 0; i < n; ++i) {
                        const uint32_t k = g() % 8;
                        px[i] = k < 4   ? kColor
                                : k == 4 ? kColor | 0x01000000u
                                : k == 5 ? kColor + (g() % 9) * 0x010101u
                                         : static_cast<uint32_t>(g());
                        blocked[i] = g() % 9 == 0;
                    }
                    const bool useBlocked = row % 2 == 1;
                    bool full = false;
                    for (size_t i = 0; i < n; ++i) {
                        const bool passes = (c.shade == 0 ? px[i] == kColor
                                                          : vx::ShadeMatch(px[i], kColor, static_cast<int32_t>(c.shade))) &&
                                            !(useBlocked && blocked[i]);
                        want[i] = passes ? static_cast<uint8_t>(std::min<int>(want[i] + 1, c.cap)) : 0;
                        full |= want[i] == c.cap;
                    }
                    const bool got = kernels.m_ColumnHeights(px.data(), useBlocked ? blocked.data() : nullptr, n, kColor,
                                                           c.shade, c.cap, heights.data());
                    SCOPED_TRACE(testing::Message() << kernels.m_Name << " shade " << c.shade << " cap " << int{c.cap}
                                                    << " n " << n << " row " << row);
                    ASSERT_EQ(heights, want);
                    ASSERT_EQ(got, full);
                }
            }
    }
}

}  // namespace
