// The comparisons against the plain reference on seeded random snapshots: odd sizes, sparse, dense
// and clustered changes, excluded areas of this and other windows, colour lists short and long and
// tolerances; under every kernel body the machine has and every colour table policy.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "frame/cpu_level.h"
#include "match/match_state.h"
#include "support/lib_fixture.h"
#include "support/reference_compare.h"

namespace {

using vx::CSnapShot;

// Each instance of this fixture runs the whole set of random rounds under one kernel body and one
// colour table policy, both taken from the test parameter.
class CompareDifferential : public vxtest::LibTest,
                            public ::testing::WithParamInterface<std::tuple<vx::CpuLevel, vx::TablePolicy>> {
  protected:
    // The kernel and the table policy are set before any comparison runs. Debug mode 1 makes the
    // library write its messages to the console, and the test reads them back after hasChanged.
    void SetUp() override {
        lib->setDebugMode(1);
        lib->m_Cpu = std::get<0>(GetParam());
        lib->m_Hooks.m_TablePolicy = std::get<1>(GetParam());
    }
    // A private copy of a slot, for the reference to work on.
    static void copyInto(CSnapShot& c, const CSnapShot& s) {
        // The copy gets its own buffer, sized from the source's pixel count. The reference can
        // then rewrite it while the library's slot stays as it was.
        ASSERT_TRUE(c.resize(s.pixelCount() * 4));
        std::copy(s.m_pPixels, s.m_pPixels + s.pixelCount(), c.m_pPixels);
        c.m_Width = s.m_Width;
        c.m_Height = s.m_Height;
        c.m_Left = s.m_Left;
        c.m_Top = s.m_Top;
        c.m_Right = s.m_Right;
        c.m_Bottom = s.m_Bottom;
        c.m_bClientOnly = s.m_bClientOnly;
        c.m_hWnd = s.m_hWnd;
    }
    // The pixels go into a vector so that EXPECT_EQ can compare two whole images and print both
    // when they differ.
    static std::vector<uint32_t> pixelsOf(const CSnapShot& s) {
        return std::vector<uint32_t>(s.m_pPixels, s.m_pPixels + s.pixelCount());
    }
};

// Four hundred rounds from a fixed seed, so a failing round comes back the same way each run.
// SCOPED_TRACE names the round that failed.
TEST_P(CompareDifferential, RandomSnapshots) {
    // A second window, so that some excluded areas belong to a window other than the desktop.
    const vx::Hwnd other = desk->addWindow({0, 0, 100, 100}, {0, 0, 100, 100});
    std::mt19937 rng(20240611);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        // One time in five the width is 1 to 3, to reach the narrowest edge cases. Otherwise it is
        // 1 to 150. The height follows the same rule, up to 40.
        const int w = pick(0, 4) == 0 ? pick(1, 3) : pick(1, 150);
        const int h = pick(0, 4) == 0 ? pick(1, 3) : pick(1, 40);
        const int left = pick(0, 50), top = pick(0, 50);
        // Few distinct colours so that the colour filter finds matches.
        const uint32_t palette[6] = {0, 0x102030, 0x112131, 0xFFFFFF, 0x00FF00, static_cast<uint32_t>(rng())};
        std::vector<uint32_t> a(static_cast<size_t>(w) * h), b;
        // Three pixels in four take a palette colour and the rest a random 24-bit value.
        for (uint32_t& p : a) p = pick(0, 3) ? palette[pick(0, 5)] : rng() & 0xFFFFFF;
        b = a;
        // Changes: none, a few scattered, most pixels, or one block.
        switch (pick(0, 3)) {
            case 0:
                break;
            case 1:
                // Flips one of the 32 bits, the top byte included, in 1 to 6 random pixels. Two
                // flips of the same bit in the same pixel cancel, so the result can have no change
                // at all.
                for (int k = pick(1, 6); k > 0; --k) b[rng() % b.size()] ^= 1u << pick(0, 31);
                break;
            case 2:
                for (uint32_t& p : b)
                    if (pick(0, 9)) p = rng();
                break;
            case 3: {
                // An inclusive block, x0..x1 by y0..y1, inside the image. Each pixel in it is
                // raised by one, so 0xFFFFFFFF wraps to 0 and still counts as changed.
                const int x0 = pick(0, w - 1), y0 = pick(0, h - 1), x1 = pick(x0, w - 1),
                          y1 = pick(y0, h - 1);
                for (int y = y0; y <= y1; ++y)
                    for (int x = x0; x <= x1; ++x) b[static_cast<size_t>(y) * w + x] += 1;
                break;
            }
        }
        // Both slots share the same origin and size, so the two snapshots differ only by the
        // changes made above.
        fillSlot(1, left, top, w, h, [&](int c, int r) { return a[static_cast<size_t>(r) * w + c]; });
        fillSlot(2, left, top, w, h, [&](int c, int r) { return b[static_cast<size_t>(r) * w + c]; });
        lib->resetExcludedAreas();
        // Zero to three areas, three in four of them against the desktop. A corner can start 5
        // pixels before the snapshot. An offset of -1 gives an inverted rectangle, which excludes
        // nothing.
        for (int k = pick(0, 3); k > 0; --k) {
            lib->setHWnd(pick(0, 3) ? desk->desktopWindow() : other, true);
            const int x = left + pick(-5, w), y = top + pick(-5, h);
            lib->addExcludedArea(x, y, x + pick(-1, w / 2 + 1), y + pick(-1, h / 2 + 1));
        }
        // The desktop becomes the current window again, whichever window the last area used.
        lib->setHWnd(desk->desktopWindow(), true);
        const vx::ExcludedAreaTable& areas = lib->m_Match.ExcludedAreaList;
        CSnapShot& s1 = lib->m_Snapshots.SnapShotTable[1];
        CSnapShot& s2 = lib->m_Snapshots.SnapShotTable[2];

        const vxref::compare::FirstChange first = vxref::compare::HasChanged(s1, s2, areas);
        // Drains earlier console output, so the search below sees only what hasChanged writes.
        console();
        ASSERT_EQ(lib->hasChanged(1, 2), first.result);
        if (first.result) {
            char text[160];
            // %6x writes the colours in hex padded to six characters, the format the library's
            // message is expected to use.
            std::snprintf(text, sizeof text,
                          "First difference in %d,%d\n\tIts color changed from %6x to %6x\n", first.x,
                          first.y, first.from, first.to);
            ASSERT_NE(console().find(text), std::string::npos) << text;
        }

        const vxref::compare::ChangedArea area = vxref::compare::LocalizeChanges(s1, s2, areas);
        // The outputs are preset to -1, so any value the library leaves unwritten shows up as a
        // mismatch with the reference.
        int l = -1, t = -1, r = -1, bt = -1, n = -1;
        ASSERT_EQ(lib->localizeChanges(1, 2, &l, &t, &r, &bt, &n), area.result);
        EXPECT_EQ(l, area.left);
        EXPECT_EQ(t, area.top);
        EXPECT_EQ(r, area.right);
        EXPECT_EQ(bt, area.bottom);
        EXPECT_EQ(n, area.NbChangedPixels);

        // The colour filter on copies of slot 2, then the difference image on slot 1.
        lib->resetColors();
        for (int k = pick(0, 3); k > 0; --k) lib->addColor(static_cast<int>(palette[pick(0, 5)]));
        // Sometimes a long list, which the colour tables serve.
        if (pick(0, 3) == 0)
            for (int k = pick(33, 300); k > 0; --k)
                lib->addColor(static_cast<int>(
                    pick(0, 1) ? palette[pick(0, 5)] ^ static_cast<uint32_t>(pick(0, 7)) : rng() & 0xFFFFFF));
        const int colors[] = {-1, static_cast<int>(palette[pick(0, 5)]), static_cast<int>(rng())};
        // The zero shade appears twice, so it is drawn more often. The list also holds the bounds
        // 255 and 254, -1, and a random shade of 2..40.
        const int shades[] = {0, 0, 1, pick(2, 40), -1, 255, 254};
        const int color = colors[pick(0, 2)], shade = shades[pick(0, 6)];
        CSnapShot expected;
        copyInto(expected, s2);
        const int kept = vxref::compare::KeepColor(expected, lib->m_Match.ColorList, color, shade);
        // The library filters a duplicate in slot 3, so slot 2 stays intact for keepChanges below.
        ASSERT_TRUE(lib->duplicateSnapShot(2, 3));
        EXPECT_EQ(lib->keepColor(3, color, shade), kept)
            << std::hex << color << " shade " << std::dec << shade;
        EXPECT_EQ(pixelsOf(lib->m_Snapshots.SnapShotTable[3]), pixelsOf(expected));

        CSnapShot image;
        copyInto(image, s1);
        // The reference rewrites its copy of slot 1 while the library rewrites slot 1 itself. The
        // two images are then compared whole.
        const int changed = vxref::compare::KeepChanges(image, s2);
        EXPECT_EQ(lib->keepChanges(1, 2), changed);
        EXPECT_EQ(pixelsOf(s1), pixelsOf(image));
    }
}

std::string BodyName(const ::testing::TestParamInfo<std::tuple<vx::CpuLevel, vx::TablePolicy>>& info) {
    // kTables is indexed by the policy's integer value, so the names match only while the enum
    // keeps this order.
    static const char* const kTables[] = {"AutomaticTables", "AlwaysTables", "NeverTables"};
    return std::string(vx::cpuLevelName(std::get<0>(info.param))) + "_" +
           kTables[static_cast<int>(std::get<1>(info.param))];
}

// Combine gives every available CPU level crossed with all three table policies.
INSTANTIATE_TEST_SUITE_P(EveryBody, CompareDifferential,
                         ::testing::Combine(::testing::ValuesIn(vxtest::CpuLevels()),
                                            ::testing::Values(vx::TablePolicy::kAutomatic,
                                                              vx::TablePolicy::kAlways,
                                                              vx::TablePolicy::kNever)),
                         BodyName);

}  // namespace
