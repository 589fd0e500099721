// The marker search against the plain reference on seeded random scenes: planted markers (bare
// samples and drawn rings), busy and flat backgrounds, near-ring colours, both distance measures,
// strict and plain, reference points inside and around the snapshot.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "search/markers.h"
#include "support/lib_fixture.h"
#include "support/reference_markers.h"

namespace {

class MarkersDifferential : public vxtest::LibTest {};

TEST_F(MarkersDifferential, RandomScenes) {
    std::mt19937 rng(7031);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Ring colours, near misses (a channel equal to the largest) and black with a top byte.
    const uint32_t palette[] = {0x000000, 0xFF000000, 0xE01010, 0x1010E0, 0x808000, 0x800080,
                                0x008080, 0x010000,   0x000001, 0xFFFFFF, 0x00FF00, 0x400000};
    const int paletteSize = static_cast<int>(sizeof palette / sizeof palette[0]);
    int found[2] = {0, 0}, searches = 0;  // plain, strict
    for (int round = 0; round < 250; ++round) {
        SCOPED_TRACE(round);
        const int w = pick(40, 200), h = pick(22, 70);
        std::vector<uint32_t> px(static_cast<size_t>(w) * h);
        const int background = pick(0, 3);
        for (uint32_t& p : px) {
            switch (background) {
                case 0:
                    p = pick(0, 30) ? 0 : palette[pick(0, paletteSize - 1)];
                    break;  // mostly black
                case 1:
                    p = palette[pick(0, paletteSize - 1)];
                    break;  // busy
                case 2:
                    p = rng() & 0xFFFFFF;
                    break;  // noise
                default:
                    p = pick(0, 5) ? 0xC00000 : 0;
                    break;  // mostly red: many anchors, many ties
            }
        }
        auto at = [&](int c, int r) -> uint32_t& { return px[static_cast<size_t>(r) * w + c]; };
        for (int k = pick(0, 5); k > 0; --k) {
            const int x = pick(22, w - 1), y = pick(13, h - 1);
            const uint32_t color = pick(0, 1) ? 0xE01010 : 0x1010E0;
            if (pick(0, 1)) {
                // Bare samples (may fall partly outside: then they are clipped).
                const int ring[9][2] = {{-19, 0}, {20, 0}, {-18, 0}, {19, 0}, {-17, 0},
                                        {18, 0},  {0, -9}, {0, 9},   {0, 8}};
                for (const auto& s : ring)
                    if (x + s[0] < w && y + s[1] < h) at(x + s[0], y + s[1]) = color;
            } else {
                // A ring about 40 x 19 around (x + 0.5, y), a little thicker than the samples.
                for (int r = y - 12; r <= y + 12; ++r)
                    for (int c = x - 23; c <= x + 24; ++c) {
                        if (c < 0 || r < 0 || c >= w || r >= h) continue;
                        const double dx = (c - x - 0.5) / 19.5, dy = (r - y) / 9.0;
                        const double q = dx * dx + dy * dy;
                        if (q >= 0.72 && q <= 1.1)
                            at(c, r) = color;
                        else if (q < 0.72 && pick(0, 1))
                            at(c, r) = 0;
                    }
            }
        }
        const int left = pick(0, 40), top = pick(0, 40);
        fillSlot(1, left, top, w, h, [&](int c, int r) { return at(c, r); });
        const vx::CSnapShot& slot = lib->m_Snapshots.SnapShotTable[1];

        for (int q = 0; q < 3; ++q) {
            const int X = left + pick(-60, w + 60), Y = top + pick(-40, h + 40);
            for (bool red : {true, false})
                for (bool strict : {false, true})
                    for (bool isometric : {false, true}) {
                        SCOPED_TRACE(testing::Message() << "ref " << X << "," << Y << " red " << red
                                                        << " strict " << strict << " isometric " << isometric);
                        const vxref::markers::Found want =
                            vxref::markers::FindCircle(slot, red, X, Y, strict, isometric);
                        lib->setDofusDistanceMode(isometric);
                        int gx = X, gy = Y;
                        const bool got = red ? lib->findRedCircle(&gx, &gy, 1, strict)
                                             : lib->findBlueCircle(&gx, &gy, 1, strict);
                        ASSERT_EQ(got, want.found);
                        found[strict] += got;
                        ++searches;
                        ASSERT_EQ(gx, want.X);
                        ASSERT_EQ(gy, want.Y);
                        // Every other way of visiting the anchors answers the same: the rows
                        // under every body, and the anchors one by one.
                        const vx::CircleQuery query{red ? vx::MarkerColor::kRed : vx::MarkerColor::kBlue,
                                                    strict, isometric, X - left, Y - top};
                        for (vx::CpuLevel level : vxtest::CpuLevels())
                            for (vx::MarkerScan scan : {vx::MarkerScan::kRows, vx::MarkerScan::kAnchors}) {
                                SCOPED_TRACE(vx::cpuLevelName(level));
                                int32_t ax = -1, ay = -1;
                                ASSERT_EQ(vx::nearestCircle(slot, query, level, scan, &ax, &ay), want.found);
                                if (want.found) {
                                    ASSERT_EQ(ax + left, want.X);
                                    ASSERT_EQ(ay + top, want.Y);
                                }
                            }
                    }
        }
        // The pattern test itself at every anchor of a few scenes.
        if (round % 25 == 0)
            for (int x = 22; x <= w - 24; ++x)
                for (int y = 13; y <= h - 14; ++y)
                    for (bool strict : {false, true}) {
                        ASSERT_EQ(vx::IsRedCircleAt(slot, x, y, strict),
                                  vxref::markers::IsCircleAt(slot, true, x, y, strict));
                        ASSERT_EQ(vx::IsBlueCircleAt(slot, x, y, strict),
                                  vxref::markers::IsCircleAt(slot, false, x, y, strict));
                    }
    }
    // The scenes must exercise both answers of both tests.
    EXPECT_GT(found[0], searches / 8);
    EXPECT_LT(found[0], searches / 2);
    EXPECT_GT(found[1], 40);
}

}  // namespace
