// ImageSearch against the plain reference, on seeded random worlds under every kernel body the
// machine has: noise and screen-like snapshots (flat rectangles, strokes, repeated tiles that make
// ties), pictures cut from them with CropSnapShot at any place including the edges, altered by
// shades and stray pixels, with transparent pixels (top byte 1, through VxSetPixel) and ignored
// colours, excluded areas of this and other windows, both distance modes, every argument varied
// (shade, misses, reference points far away, bad slots and sizes), every result and out-argument; the
// exact searches also through the rows-as-units scan that bounds their cost.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frame/cpu_level.h"
#include "support/lib_fixture.h"
#include "support/random_colors.h"
#include "support/reference_image_search.h"

namespace {

using vxtest::chance;
using vxtest::jitter;
using vxtest::Rng;
using vxtest::uniform;

// Roughly log-uniform in [lo, hi].
int logUniform(Rng& g, int lo, int hi) {
    const double x = std::uniform_real_distribution<double>(std::log(lo + 1.0), std::log(hi + 1.0))(g);
    return std::clamp(static_cast<int>(std::exp(x)) - 1, lo, hi);
}

// w x h pixels: noise over a small palette, or a screen-like scene of flat rectangles and strokes,
// or a repeated tile.
std::vector<uint32_t> makeScene(Rng& g, int w, int h, std::vector<uint32_t>& palette) {
    palette.clear();
    for (int i = uniform(g, 1, 5); i > 0; --i) palette.push_back(static_cast<uint32_t>(g()) & 0xFFFFFF);
    auto any = [&] {
        return palette[static_cast<size_t>(uniform(g, 0, static_cast<int>(palette.size()) - 1))];
    };
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    const int kind = uniform(g, 0, 2);
    if (kind == 0) {
        const double fromPalette = std::uniform_real_distribution<double>(0.0, 1.0)(g);
        for (uint32_t& p : px) p = chance(g, fromPalette) ? any() : static_cast<uint32_t>(g()) & 0xFFFFFF;
    } else if (kind == 1) {
        std::fill(px.begin(), px.end(), any());
        for (int n = uniform(g, 0, 8); n > 0; --n) {  // rectangles and one-pixel strokes
            const int x0 = uniform(g, 0, w - 1), y0 = uniform(g, 0, h - 1);
            const bool stroke = chance(g, 0.4);
            const int x1 = std::min(w - 1, x0 + (stroke && chance(g, 0.5) ? 0 : uniform(g, 0, w / 2)));
            const int y1 = std::min(h - 1, y0 + (stroke && x1 != x0 ? 0 : uniform(g, 0, h / 2)));
            const uint32_t c = any();
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) px[static_cast<size_t>(y) * w + x] = c;
        }
    } else {
        const int tw = uniform(g, 1, 4), th = uniform(g, 1, 4);
        std::vector<uint32_t> tile(static_cast<size_t>(tw) * th);
        for (uint32_t& p : tile) p = any();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px[static_cast<size_t>(y) * w + x] = tile[static_cast<size_t>(y % th) * tw + x % tw];
    }
    for (uint32_t& p : px)
        if (chance(g, 0.02)) p = jitter(g, p, 3);
    return px;
}

class ImageSearchDifferential : public vxtest::LibTest, public ::testing::WithParamInterface<vx::CpuLevel> {
  protected:
    ImageSearchDifferential() {
        slotWindow = desk->addWindow({0, 0, 400, 400}, {0, 0, 400, 400}, "slot");
        otherWindow = desk->addWindow({0, 0, 400, 400}, {0, 0, 400, 400}, "other");
    }
    vx::Hwnd slotWindow = nullptr, otherWindow = nullptr;
};

TEST_P(ImageSearchDifferential, MatchesTheReference) {
    lib->m_Cpu = GetParam();
    constexpr int kCases = 3000;
    int found = 0, refused = 0;
    std::vector<uint32_t> palette;
    for (int i = 0; i < kCases; ++i) {
        Rng g(0x1A6E5u + static_cast<uint32_t>(i));
        // Wide enough, now and then, for the vector loops; the reference's cost bounds the sizes.
        const int W = chance(g, 0.3) ? uniform(g, 40, 160) : logUniform(g, 1, 40);
        const int H = std::max(1, std::min(logUniform(g, 1, 40), 24000 / W));
        int left = uniform(g, 0, 100), top = uniform(g, 0, 100);
        if (chance(g, 0.03)) left = INT_MAX - W + 1 - uniform(g, 0, 3);
        if (chance(g, 0.03)) top = INT_MAX - H + 1 - uniform(g, 0, 3);
        const std::vector<uint32_t> scene = makeScene(g, W, H, palette);
        fillSlot(
            0, left, top, W, H, [&](int c, int r) { return scene[static_cast<size_t>(r) * W + c]; },
            slotWindow);

        // The picture: mostly cut from the snapshot (corners and edges as likely as the middle), else
        // random; sometimes altered, sometimes larger than the snapshot.
        int w = std::min(W, logUniform(g, 1, 12)), h = std::min(H, logUniform(g, 1, 12));
        if (chance(g, 0.03)) (chance(g, 0.5) ? w : h) += W + H;  // larger than the snapshot
        const int x0 =
            chance(g, 0.3) ? (chance(g, 0.5) ? 0 : std::max(0, W - w)) : uniform(g, 0, std::max(0, W - w));
        const int y0 =
            chance(g, 0.3) ? (chance(g, 0.5) ? 0 : std::max(0, H - h)) : uniform(g, 0, std::max(0, H - h));
        if (w <= W && h <= H && chance(g, 0.8)) {
            // The far edge first: left + x0 + w alone can pass INT_MAX where the slot ends.
            ASSERT_EQ(lib->cropSnapShot(0, left + x0, top + y0, left + (x0 + w - 1), top + (y0 + h - 1), 1),
                      1);
        } else {
            fillSlot(1, 0, 0, w, h, [&](int, int) {
                return chance(g, 0.7)
                           ? palette[static_cast<size_t>(uniform(g, 0, static_cast<int>(palette.size()) - 1))]
                           : static_cast<uint32_t>(g()) & 0xFFFFFF;
            });
        }
        vx::CSnapShot& pic = lib->m_Snapshots.SnapShotTable[1];
        for (int n = chance(g, 0.5) ? 0 : uniform(g, 1, 4); n > 0; --n) {  // stray or shaded pixels
            uint32_t& p = pic.m_pPixels[static_cast<size_t>(uniform(g, 0, pic.m_Height - 1)) * pic.m_Width +
                                        uniform(g, 0, pic.m_Width - 1)];
            p = chance(g, 0.5) ? jitter(g, p, uniform(g, 1, 12)) : static_cast<uint32_t>(g()) & 0xFFFFFF;
        }
        if (chance(g, 0.3)) {  // transparent pixels, as a picture file gives them
            for (int n = uniform(g, 1, std::max(1, w * h / 2)); n > 0; --n) {
                const int c = uniform(g, 0, pic.m_Width - 1), r = uniform(g, 0, pic.m_Height - 1);
                const uint32_t p = static_cast<uint32_t>(lib->vxGetPixel(pic.m_Left + c, pic.m_Top + r, 1));
                if (chance(g, 0.5))
                    lib->vxSetPixel(pic.m_Left + c, pic.m_Top + r,
                                    static_cast<int>(0x01000000u | (p & 0xFFFFFF)), 1);
                else  // written in the slot directly, as a loader stores them
                    pic.m_pPixels[static_cast<size_t>(r) * pic.m_Width + c] = 0x01000000u | (p & 0xFFFFFF);
            }
        }
        if (chance(g, 0.02)) pic.m_pPixels[0] |= 0x7F000000u;  // another top byte: a colour like any other

        int trans = -1;
        if (chance(g, 0.4))
            trans =
                chance(g, 0.8)
                    ? static_cast<int>(
                          pic.m_pPixels[static_cast<size_t>(uniform(g, 0, pic.m_Width * pic.m_Height - 1))])
                    : static_cast<int>(g() & 0xFFFFFF);

        vx::ExcludedAreaTable& areas = lib->m_Match.ExcludedAreaList;
        areas.m_Count = 0;
        for (int n = chance(g, 0.6) ? 0 : uniform(g, 1, 5); n > 0; --n) {
            vx::ExcludedArea a;
            a.m_Wnd = chance(g, 0.75) ? slotWindow : otherWindow;
            const int64_t ax = int64_t{left} + uniform(g, -2, W), ay = int64_t{top} + uniform(g, -2, H);
            a.m_Left = static_cast<int32_t>(std::min<int64_t>(ax, INT_MAX));
            a.m_Top = static_cast<int32_t>(std::min<int64_t>(ay, INT_MAX));
            a.m_Right =
                static_cast<int32_t>(std::min<int64_t>(ax + uniform(g, 0, std::max(1, W / 3)), INT_MAX));
            a.m_Bottom =
                static_cast<int32_t>(std::min<int64_t>(ay + uniform(g, 0, std::max(1, H / 3)), INT_MAX));
            areas.m_Areas[areas.m_Count++] = a;
        }
        lib->m_Match.bDofusDistanceMode = chance(g, 0.5);
        lib->m_Hooks.m_ImageRowsAsUnits = chance(g, 0.3);

        const int kShade = uniform(g, 0, 9);
        const int shade = kShade < 5    ? 0
                          : kShade < 8  ? uniform(g, 1, 16)
                          : kShade == 8 ? uniform(g, 200, 300)
                                        : -uniform(g, 1, 3);
        const int kMiss = uniform(g, 0, 9);
        const int area = pic.m_Width * pic.m_Height;
        const int misses = kMiss < 5    ? 0
                           : kMiss < 8  ? uniform(g, 1, 4)
                           : kMiss == 8 ? uniform(g, area - 2, area + 2)
                                        : -1;
        auto coordinate = [&](int origin, int extent) {
            if (chance(g, 0.03)) return chance(g, 0.5) ? INT_MAX : INT_MIN;
            return static_cast<int>(std::clamp<int64_t>(
                int64_t{origin} + uniform(g, -extent - 5, 2 * extent + 5), INT_MIN, INT_MAX));
        };
        const int X = coordinate(left, W), Y = coordinate(top, H);
        int image = 1, snap = 0;
        const int pickSlot = uniform(g, 0, 39);
        if (pickSlot == 0) image = 7;  // empty
        if (pickSlot == 1) snap = chance(g, 0.5) ? 1024 : -1;
        if (pickSlot == 2) image = 0;  // the snapshot itself

        vxref::RefWorld world;
        const vx::CSnapShot& s = lib->m_Snapshots.SnapShotTable[0];
        if (snap == 0) world.slot = {s.m_pPixels, s.m_Width, s.m_Height, s.m_Left, s.m_Top, s.m_hWnd};
        for (int k = 0; k < areas.m_Count; ++k)
            world.areas.push_back({areas.m_Areas[k].m_Wnd, areas.m_Areas[k].m_Left, areas.m_Areas[k].m_Top,
                                   areas.m_Areas[k].m_Right, areas.m_Areas[k].m_Bottom});
        world.isometric = lib->m_Match.bDofusDistanceMode;
        vxref::RefSlot picture;
        const vx::CSnapShot& p = lib->m_Snapshots.SnapShotTable[image];
        if (p.m_pPixels) picture = {p.m_pPixels, p.m_Width, p.m_Height, p.m_Left, p.m_Top, p.m_hWnd};

        std::ostringstream what;
        what << "case " << i << " snapshot " << W << "x" << H << "@" << left << "," << top << " picture "
             << picture.width << "x" << picture.height << " from " << x0 << "," << y0 << " slots " << image
             << "," << snap << " shade " << shade << " trans " << trans << " misses " << misses << " areas "
             << areas.m_Count << " isometric " << world.isometric << " rows "
             << lib->m_Hooks.m_ImageRowsAsUnits << " X " << X << " Y " << Y;
        SCOPED_TRACE(what.str());
        const vxref::RefImageSearch ref = vxref::ImageSearch(world, picture, X, Y, shade, trans, misses);
        int x = X, y = Y;
        const int ret = lib->imageSearch(image, &x, &y, shade, trans, misses, snap);
        ASSERT_EQ(ret, ref.result);
        ASSERT_EQ(x, ref.X);
        ASSERT_EQ(y, ref.Y);
        found += ref.result;
        refused += ref.refused;
    }
    // The cases must reach both outcomes and the refusals, or they prove little.
    EXPECT_GT(found, kCases / 4);
    EXPECT_GT(kCases - found - refused, kCases / 20);
    EXPECT_GT(refused, kCases / 50);
}

// Flat, textured worlds of a few common colours (like water or a gradient's bands), pictures of
// up to 32 x 32 cut from them at any place, edges included, with many misses allowed: the voters'
// colours are common there, so every vote path runs, with and without bounds checks (pixels near
// the snapshot's edges), against ties (tiled textures), excluded areas, transparent pixels and an
// ignored colour.
TEST_P(ImageSearchDifferential, FlatPicturesWithManyMissesMatchTheReference) {
    lib->m_Cpu = GetParam();
    constexpr int kCases = 120;
    int found = 0;
    for (int i = 0; i < kCases; ++i) {
        Rng g(0xF1A7u + static_cast<uint32_t>(i));
        const int W = uniform(g, 40, 200), H = uniform(g, 40, 110);
        std::vector<uint32_t> palette;
        for (int n = uniform(g, 2, 7); n > 0; --n) palette.push_back(static_cast<uint32_t>(g()) & 0xFFFFFF);
        // Skewed shares, as a texture has: the first colour most common, the last ones rare enough to vote.
        std::vector<double> weight;
        for (size_t k = 0; k < palette.size(); ++k) weight.push_back(std::pow(0.15, static_cast<double>(k)));
        std::discrete_distribution<size_t> pick(weight.begin(), weight.end());
        std::vector<uint32_t> scene(static_cast<size_t>(W) * H);
        const int tile = chance(g, 0.3) ? uniform(g, 2, 6) : 0;  // a tiled texture: many equal placements
        std::vector<uint32_t> texture(static_cast<size_t>(tile) * tile);
        for (uint32_t& p : texture) p = palette[pick(g)];
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                scene[static_cast<size_t>(y) * W + x] =
                    tile ? texture[static_cast<size_t>(y % tile) * tile + x % tile] : palette[pick(g)];
        fillSlot(0, 0, 0, W, H, [&](int c, int r) { return scene[static_cast<size_t>(r) * W + c]; }, slotWindow);

        const int w = uniform(g, 8, 32), h = uniform(g, 8, 32);
        const int x0 = chance(g, 0.4) ? (chance(g, 0.5) ? 0 : W - w) : uniform(g, 0, W - w);
        const int y0 = chance(g, 0.4) ? (chance(g, 0.5) ? 0 : H - h) : uniform(g, 0, H - h);
        ASSERT_EQ(lib->cropSnapShot(0, x0, y0, x0 + w - 1, y0 + h - 1, 1), 1);
        vx::CSnapShot& pic = lib->m_Snapshots.SnapShotTable[1];
        for (int n = uniform(g, 0, w * h / 10); n > 0; --n)  // pixels that miss here
            pic.m_pPixels[static_cast<size_t>(uniform(g, 0, h - 1)) * w + uniform(g, 0, w - 1)] = palette[pick(g)];
        if (chance(g, 0.2))
            for (int n = uniform(g, 1, w * h / 4); n > 0; --n)
                pic.m_pPixels[static_cast<size_t>(uniform(g, 0, h - 1)) * w + uniform(g, 0, w - 1)] |= 0x01000000u;
        const int trans = chance(g, 0.2) ? static_cast<int>(palette[pick(g)]) : -1;

        vx::ExcludedAreaTable& areas = lib->m_Match.ExcludedAreaList;
        areas.m_Count = 0;
        for (int n = chance(g, 0.7) ? 0 : uniform(g, 1, 3); n > 0; --n) {
            const int ax = uniform(g, 0, W - 1), ay = uniform(g, 0, H - 1);
            areas.m_Areas[areas.m_Count++] =
                vx::ExcludedArea{slotWindow, ax, ay, ax + uniform(g, 0, W / 4), ay + uniform(g, 0, H / 4)};
        }
        lib->m_Match.bDofusDistanceMode = chance(g, 0.5);
        const int misses = uniform(g, 1, w * h / 4);
        const int X = uniform(g, -W, 2 * W), Y = uniform(g, -H, 2 * H);

        vxref::RefWorld world;
        const vx::CSnapShot& s = lib->m_Snapshots.SnapShotTable[0];
        world.slot = {s.m_pPixels, s.m_Width, s.m_Height, s.m_Left, s.m_Top, s.m_hWnd};
        for (int k = 0; k < areas.m_Count; ++k)
            world.areas.push_back({areas.m_Areas[k].m_Wnd, areas.m_Areas[k].m_Left, areas.m_Areas[k].m_Top,
                                   areas.m_Areas[k].m_Right, areas.m_Areas[k].m_Bottom});
        world.isometric = lib->m_Match.bDofusDistanceMode;
        const vxref::RefSlot picture{pic.m_pPixels, pic.m_Width, pic.m_Height, pic.m_Left, pic.m_Top, pic.m_hWnd};
        std::ostringstream what;
        what << "case " << i << " snapshot " << W << "x" << H << " picture " << w << "x" << h << " from "
             << x0 << "," << y0 << " colours " << palette.size() << " tile " << tile << " trans " << trans
             << " misses " << misses << " areas " << areas.m_Count << " X " << X << " Y " << Y;
        SCOPED_TRACE(what.str());
        const vxref::RefImageSearch ref = vxref::ImageSearch(world, picture, X, Y, 0, trans, misses);
        int x = X, y = Y;
        ASSERT_EQ(lib->imageSearch(1, &x, &y, 0, trans, misses, 0), ref.result);
        ASSERT_EQ(x, ref.X);
        ASSERT_EQ(y, ref.Y);
        found += ref.result;
    }
    EXPECT_GT(found, kCases / 2);
    EXPECT_LT(found, kCases);
}

INSTANTIATE_TEST_SUITE_P(EveryBody, ImageSearchDifferential, ::testing::ValuesIn(vxtest::CpuLevels()),
                         [](const ::testing::TestParamInfo<vx::CpuLevel>& info) {
                             return std::string(vx::cpuLevelName(info.param));
                         });

}  // namespace
