// The searches that answer with every match at once (ImageSearchAll, GenericColorSearchAll,
// ColorRegions, ChangedRegions, ImageMisses) against their plain references, on seeded random worlds
// under every kernel body the machine has: noise, flat rectangles and strokes (regions touching the
// edges, snapshots that are one region), repeated tiles that make ties and overlaps, pictures cut from
// the snapshot with transparent pixels and ignored colours, colour lists, shades, excluded areas of
// this and other windows, both distance modes, far reference points, bad slots and arguments, and
// MaxResults below, at and above the count. Every result, every record written, and sentinels past
// the last one: nothing is written past MaxResults records, nor at all on a refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "frame/cpu_level.h"
#include "support/lib_fixture.h"
#include "support/random_colors.h"
#include "support/reference_all.h"

namespace {

using vxtest::chance;
using vxtest::jitter;
using vxtest::Rng;
using vxtest::uniform;

constexpr int32_t kSentinel = 0x5EE5EE5E;

// w x h pixels over a small palette: noise, flat rectangles and strokes on one colour (at times
// nothing else: one region), or a repeated tile; a few pixels shaded.
std::vector<uint32_t> makeScene(Rng& g, int w, int h, const std::vector<uint32_t>& palette) {
    auto any = [&] { return palette[static_cast<size_t>(uniform(g, 0, static_cast<int>(palette.size()) - 1))]; };
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    const int kind = uniform(g, 0, 2);
    if (kind == 0) {
        for (uint32_t& p : px) p = chance(g, 0.8) ? any() : static_cast<uint32_t>(g()) & 0xFFFFFF;
    } else if (kind == 1) {
        std::fill(px.begin(), px.end(), any());
        for (int n = uniform(g, 0, 10); n > 0; --n) {
            const int x0 = uniform(g, 0, w - 1), y0 = uniform(g, 0, h - 1);
            const bool stroke = chance(g, 0.4);
            const int x1 = std::min(w - 1, x0 + (stroke && chance(g, 0.5) ? 0 : uniform(g, 0, w / 2)));
            const int y1 = std::min(h - 1, y0 + (stroke && x1 != x0 ? 0 : uniform(g, 0, h / 2)));
            const uint32_t c = any();
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) px[static_cast<size_t>(y) * w + x] = c;
        }
    } else {
        const int tw = uniform(g, 1, 5), th = uniform(g, 1, 5);
        std::vector<uint32_t> tile(static_cast<size_t>(tw) * th);
        for (uint32_t& p : tile) p = any();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = tile[static_cast<size_t>(y % th) * tw + x % tw];
    }
    if (chance(g, 0.5))
        for (uint32_t& p : px)
            if (chance(g, 0.03)) p = jitter(g, p, 4);
    return px;
}

class AllDifferential : public vxtest::LibTest, public ::testing::WithParamInterface<vx::CpuLevel> {
  protected:
    AllDifferential() {
        slotWindow = desk->addWindow({0, 0, 400, 400}, {0, 0, 400, 400}, "slot");
        otherWindow = desk->addWindow({0, 0, 400, 400}, {0, 0, 400, 400}, "other");
    }

    // The call's records against the reference's: the count, the first MaxResults records, the
    // sentinels after them; on a refusal, -1 and every sentinel intact.
    static void expectRecords(int got, const std::vector<int32_t>& results, const vxref::RefRecords& ref,
                              int fields, int maxResults) {
        ASSERT_EQ(got, ref.result);
        const size_t written = ref.result < 0 ? 0 : std::min<size_t>(static_cast<size_t>(ref.result), static_cast<size_t>(std::max(maxResults, 0)));
        for (size_t i = 0; i < results.size(); ++i) {
            if (i < written * static_cast<size_t>(fields))
                ASSERT_EQ(results[i], ref.records[i]) << "record " << i / fields << " field " << i % fields;
            else
                ASSERT_EQ(results[i], kSentinel) << "written past the records, at " << i;
        }
    }

    vx::Hwnd slotWindow = nullptr, otherWindow = nullptr;
};

TEST_P(AllDifferential, MatchesTheReferences) {
    lib->m_Cpu = GetParam();
    constexpr int kCases = 2500;
    int counts[5] = {}, refusals = 0, manyRecords = 0;
    for (int i = 0; i < kCases; ++i) {
        Rng g(0xA11u + static_cast<uint32_t>(i));
        const int W = chance(g, 0.3) ? uniform(g, 33, 70) : uniform(g, 1, 32);
        const int H = std::max(1, std::min(uniform(g, 1, 32), 2000 / W));
        int left = uniform(g, 0, 100), top = uniform(g, 0, 100);
        if (chance(g, 0.03)) left = INT_MAX - W + 1;
        if (chance(g, 0.03)) top = INT_MAX - H + 1;
        std::vector<uint32_t> palette;
        for (int n = uniform(g, 1, 4); n > 0; --n) palette.push_back(static_cast<uint32_t>(g()) & 0xFFFFFF);
        const std::vector<uint32_t> scene = makeScene(g, W, H, palette);
        fillSlot(0, left, top, W, H, [&](int c, int r) { return scene[static_cast<size_t>(r) * W + c]; }, slotWindow);

        // The colour list: palette colours, shaded ones, strangers.
        vx::ListedColors& list = lib->m_Match.ColorList;
        list.m_Count = 0;
        for (int n = uniform(g, 0, 6); n > 0; --n)
            list.m_Colors[list.m_Count++] =
                chance(g, 0.7)
                    ? jitter(
                          g,
                          palette[static_cast<size_t>(uniform(g, 0, static_cast<int>(palette.size()) - 1))],
                          chance(g, 0.5) ? 0 : 3)
                    : static_cast<uint32_t>(g()) & 0xFFFFFF;
        vx::ExcludedAreaTable& areas = lib->m_Match.ExcludedAreaList;
        areas.m_Count = 0;
        for (int n = chance(g, 0.6) ? 0 : uniform(g, 1, 4); n > 0; --n) {
            vx::ExcludedArea a;
            a.m_Wnd = chance(g, 0.8) ? slotWindow : otherWindow;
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

        vxref::RefWorld world;
        const vx::CSnapShot& s = lib->m_Snapshots.SnapShotTable[0];
        world.slot = {s.m_pPixels, s.m_Width, s.m_Height, s.m_Left, s.m_Top, s.m_hWnd};
        world.colors.assign(list.m_Colors, list.m_Colors + list.m_Count);
        for (int k = 0; k < areas.m_Count; ++k)
            world.areas.push_back({areas.m_Areas[k].m_Wnd, areas.m_Areas[k].m_Left, areas.m_Areas[k].m_Top,
                                   areas.m_Areas[k].m_Right, areas.m_Areas[k].m_Bottom});
        world.isometric = lib->m_Match.bDofusDistanceMode;

        auto coordinate = [&](int origin, int extent) {
            if (chance(g, 0.03)) return chance(g, 0.5) ? INT_MAX : INT_MIN;
            return static_cast<int>(std::clamp<int64_t>(int64_t{origin} + uniform(g, -extent - 5, 2 * extent + 5), INT_MIN, INT_MAX));
        };
        const int X = coordinate(left, W), Y = coordinate(top, H);
        const int kShade = uniform(g, 0, 9);
        const int shade = kShade < 5 ? 0 : kShade < 8 ? uniform(g, 1, 12) : kShade == 8 ? uniform(g, 250, 300) : -uniform(g, 1, 3);
        const int color = chance(g, 0.4) ? -1 : chance(g, 0.8) ? static_cast<int>(palette[0]) : static_cast<int>(g() & 0xFFFFFF);
        int maxResults = chance(g, 0.2) ? 0 : chance(g, 0.5) ? uniform(g, 1, 4) : 1000;
        if (chance(g, 0.02)) maxResults = -uniform(g, 1, 3);
        // The caller's array: room for maxResults records and sentinels after them.
        const int op = uniform(g, 0, 4);
        const int fields = op == 2 || op == 3 ? 5 : 3;
        std::vector<int32_t> results(static_cast<size_t>(std::max(maxResults, 0) + 2) * static_cast<size_t>(fields), kSentinel);
        int32_t* out = maxResults == 0 && chance(g, 0.5) ? nullptr : results.data();
        int snap = 0;
        if (chance(g, 0.03)) snap = chance(g, 0.5) ? 1024 : 9;  // bad or empty
        if (snap != 0) world.slot = vxref::RefSlot{};
        std::ostringstream what;
        what << "case " << i << " op " << op << " snapshot " << W << "x" << H << "@" << left << "," << top
             << " shade " << shade << " color " << color << " list " << list.m_Count << " areas "
             << areas.m_Count << " isometric " << world.isometric << " X " << X << " Y " << Y << " max "
             << maxResults << " slot " << snap;
        SCOPED_TRACE(what.str());

        vxref::RefRecords ref;
        int got = 0;
        if (op == 0 || op == 4) {
            // A picture cut from the snapshot (edges as likely as the middle), altered, with
            // transparent pixels; or a random one; now and then larger than the snapshot.
            const int w = std::min(W, uniform(g, 1, 6)), h = std::min(H, uniform(g, 1, 6));
            const int x0 = uniform(g, 0, W - w), y0 = uniform(g, 0, H - h);
            if (chance(g, 0.85)) {
                ASSERT_EQ(
                    lib->cropSnapShot(0, left + x0, top + y0, left + (x0 + w - 1), top + (y0 + h - 1), 1), 1);
            } else {
                const int pw = chance(g, 0.2) ? W + 1 : w;
                fillSlot(1, 0, 0, pw, h, [&](int, int) { return palette[static_cast<size_t>(uniform(g, 0, static_cast<int>(palette.size()) - 1))]; });
            }
            vx::CSnapShot& pic = lib->m_Snapshots.SnapShotTable[1];
            for (int n = chance(g, 0.6) ? 0 : uniform(g, 1, 3); n > 0; --n) {
                uint32_t& p = pic.m_pPixels[static_cast<size_t>(uniform(g, 0, pic.m_Height - 1)) * pic.m_Width + uniform(g, 0, pic.m_Width - 1)];
                p = chance(g, 0.5) ? jitter(g, p, 6) : 0x01000000u | (p & 0xFFFFFF);  // shaded, or transparent
            }
            const int trans = chance(g, 0.3) ? static_cast<int>(pic.m_pPixels[0]) : -1;
            int image = 1;
            if (chance(g, 0.02)) image = 8;  // empty
            vxref::RefSlot picture;
            const vx::CSnapShot& p = lib->m_Snapshots.SnapShotTable[image];
            if (p.m_pPixels) picture = {p.m_pPixels, p.m_Width, p.m_Height, p.m_Left, p.m_Top, p.m_hWnd};
            if (op == 0) {
                const int area = pic.m_Width * pic.m_Height;
                const int k = uniform(g, 0, 9);
                const int misses = k < 5 ? 0 : k < 8 ? uniform(g, 1, 3) : k == 8 ? uniform(g, area - 1, area + 1) : -1;
                ref = vxref::ImageSearchAll(world, picture, X, Y, shade, trans, misses);
                got = lib->imageSearchAll(image, X, Y, shade, trans, misses, snap, maxResults, out);
            } else {
                // A placement inside mostly, at times across an edge.
                const int px = left + uniform(g, -1, W - pic.m_Width + 1), py = top + uniform(g, -1, H - pic.m_Height + 1);
                const int refMisses = vxref::ImageMisses(world, picture, px, py, shade, trans);
                ASSERT_EQ(lib->imageMisses(image, px, py, shade, trans, snap), refMisses) << px << "," << py;
                refusals += refMisses < 0;
                ++counts[op];
                continue;
            }
        } else if (op == 1) {
            const int size = chance(g, 0.05) ? uniform(g, -1, 0) : chance(g, 0.3) ? 1 : uniform(g, 2, 6);
            const int nb = chance(g, 0.15) ? uniform(g, -2, 0) : chance(g, 0.1) ? size * size + uniform(g, 1, 5) : uniform(g, 1, std::max(1, size * size));
            ref = vxref::GenericColorSearchAll(world, size, nb, X, Y, color, shade);
            got = lib->genericColorSearchAll(size, nb, X, Y, color, shade, snap, maxResults, out);
        } else if (op == 2) {
            const int minPixels = chance(g, 0.5) ? uniform(g, -1, 1) : uniform(g, 2, 30);
            ref = vxref::ColorRegions(world, color, shade, minPixels);
            got = lib->colorRegions(color, shade, minPixels, snap, maxResults, out);
        } else {
            // The second snapshot: the first with a few changed pixels and blocks, or changed all over.
            std::vector<uint32_t> second = scene;
            const double share = chance(g, 0.1) ? 1.0 : chance(g, 0.5) ? 0.02 : 0.15;
            for (uint32_t& p : second)
                if (chance(g, share)) p ^= 1u + (static_cast<uint32_t>(g()) & 0xFF);
            for (int n = uniform(g, 0, 3); n > 0; --n) {
                const int x0 = uniform(g, 0, W - 1), y0 = uniform(g, 0, H - 1);
                for (int y = y0; y < std::min(H, y0 + uniform(g, 1, 5)); ++y)
                    for (int x = x0; x < std::min(W, x0 + uniform(g, 1, 5)); ++x) second[static_cast<size_t>(y) * W + x] ^= 0x10;
            }
            vx::CSnapShot& two = fillSlot(2, left, top, W, H, [&](int c, int r) { return second[static_cast<size_t>(r) * W + c]; }, slotWindow);
            if (chance(g, 0.03)) two.m_hWnd = otherWindow;  // another window: refused
            const int gap = chance(g, 0.03) ? -1 : chance(g, 0.05) ? INT_MAX : chance(g, 0.5) ? 0 : uniform(g, 1, 6);
            const int minPixels = chance(g, 0.5) ? uniform(g, -1, 1) : uniform(g, 2, 12);
            ref = two.m_hWnd == otherWindow ? vxref::RefRecords{-1, {}} : vxref::ChangedRegions(world, second.data(), gap, minPixels);
            got = lib->changedRegions(snap, 2, gap, minPixels, maxResults, out);
        }
        if (maxResults < 0) ref = vxref::RefRecords{-1, {}};
        if (!out && maxResults > 0) ref = vxref::RefRecords{-1, {}};
        expectRecords(got, results, ref, fields, maxResults);
        ++counts[op];
        refusals += ref.result < 0;
        manyRecords += ref.result > 1;
    }
    // The cases must reach every export, refusals and answers with several records, or they prove little.
    for (int op = 0; op < 5; ++op) EXPECT_GT(counts[op], kCases / 8) << op;
    EXPECT_GT(refusals, kCases / 50);
    EXPECT_GT(manyRecords, kCases / 4);
}

INSTANTIATE_TEST_SUITE_P(EveryBody, AllDifferential, ::testing::ValuesIn(vxtest::CpuLevels()),
                         [](const ::testing::TestParamInfo<vx::CpuLevel>& info) {
                             return std::string(vx::cpuLevelName(info.param));
                         });

}  // namespace
