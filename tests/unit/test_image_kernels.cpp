// The colour index of the picture search's kernels (it judges how common a flat picture's colours
// are): every body against the expected bytes, at lengths around the vector steps, with excluded
// pixels and colours that differ only in the top byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "frame/cpu_level.h"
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

}  // namespace
