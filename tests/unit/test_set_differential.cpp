// The board reads against their plain references on seeded random worlds, under every kernel body the
// machine has: ImageSetSearchAll with sets of one to six pictures (cut from the snapshot, altered,
// random, listed twice, larger than the snapshot, of mixed sizes, with transparent pixels and an
// ignored colour), misses, shades, excluded areas, both distance modes, Flags both ways, tiled scenes
// whose placements touch and overlap, and MaxResults below, at and above the count; ColorMask with
// colours and lists, shades, excluded areas, and rows apart. Every result, every record or byte
// written, and sentinels after them: nothing past MaxResults, nothing between rows, nothing at all
// on a refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "frame/cpu_level.h"
#include "support/lib_fixture.h"
#include "support/random_colors.h"
#include "support/reference_set.h"

namespace {

using vxtest::chance;
using vxtest::jitter;
using vxtest::Rng;
using vxtest::uniform;

// Result arrays are filled with this value before each call, so any int32 still equal to it
// afterwards was not written; every slot past the expected records is checked against it.
constexpr int32_t kSentinel = 0x5EE5EE5E;
// The byte counterpart of kSentinel for the mask buffer, including row padding and the trailing
// bytes.
constexpr uint8_t kByteSentinel = 0xA5;

// w x h pixels: a repeated tile (a board of cells sharing their grid lines), flat blocks, or noise
// over a small palette; a few pixels shaded.
std::vector<uint32_t> makeBoard(Rng& g, int w, int h, const std::vector<uint32_t>& palette) {
    // Picks a palette entry uniformly, so the palette must be non-empty; makeWorld always pushes
    // one to four colours.
    auto any = [&] { return palette[static_cast<size_t>(uniform(g, 0, static_cast<int>(palette.size()) - 1))]; };
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    // Chooses one of three layouts: 0 is tiled cells, 1 is flat blocks, 2 is noise.
    const int kind = uniform(g, 0, 2);
    if (kind == 0) {
        const int tw = uniform(g, 2, 6), th = uniform(g, 2, 6);
        std::vector<uint32_t> tiles[3];
        for (auto& tile : tiles) {
            tile.resize(static_cast<size_t>(tw) * th);
            for (uint32_t& p : tile) p = any();
        }
        // Cells of three kinds; each tile's last row and column is a grid line shared with the next cell.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Cells step every tw-1 by th-1 pixels, and uniform draws at least 2, so the
                // divisor is never zero. The kind cycles along a row, and each row of cells is
                // shifted by two. For example, cell (1, 1) takes tiles[(1 + 2) % 3] = tiles[0], so
                // touching cells repeat the same pictures.
                const auto& tile = tiles[static_cast<size_t>((x / (tw - 1) + 2 * (y / (th - 1))) % 3)];
                px[static_cast<size_t>(y) * w + x] = tile[static_cast<size_t>(y % (th - 1)) * tw + x % (tw - 1)];
            }
    } else if (kind == 1) {
        // A flat background in one palette colour, which the rectangles below partly cover.
        std::fill(px.begin(), px.end(), any());
        for (int n = uniform(g, 0, 8); n > 0; --n) {
            const int x0 = uniform(g, 0, w - 1), y0 = uniform(g, 0, h - 1);
            // Each rectangle starts at a random pixel and is clipped to the image by min. For
            // example, w = 10, x0 = 8 and an extent of 5 gives x1 = 9.
            const int x1 = std::min(w - 1, x0 + uniform(g, 0, w / 2)), y1 = std::min(h - 1, y0 + uniform(g, 0, h / 2));
            const uint32_t c = any();
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) px[static_cast<size_t>(y) * w + x] = c;
        }
    } else {
        for (uint32_t& p : px) p = chance(g, 0.8) ? any() : static_cast<uint32_t>(g()) & 0xFFFFFF;
    }
    // In 40% of boards, about 3% of pixels get a small jitter, so exact and shaded matches both
    // occur.
    if (chance(g, 0.4))
        for (uint32_t& p : px)
            if (chance(g, 0.03)) p = jitter(g, p, 4);
    return px;
}

// Runs every test once per CPU level; each test stores its parameter in lib->m_Cpu before calling
// the library.
class SetDifferential : public vxtest::LibTest, public ::testing::WithParamInterface<vx::CpuLevel> {
  protected:
    SetDifferential() {
        // Both windows have the same rectangle. Only slotWindow owns the snapshot, so excluded
        // areas on otherWindow sit over the same pixels but belong to another window.
        slotWindow = desk->addWindow({0, 0, 400, 400}, {0, 0, 400, 400}, "slot");
        otherWindow = desk->addWindow({0, 0, 400, 400}, {0, 0, 400, 400}, "other");
    }

    // A random world in slot 0 (with list, areas and distance mode) and its reference view.
    vxref::RefWorld makeWorld(Rng& g, std::vector<uint32_t>* palette, int* left, int* top, int* W, int* H) {
        *W = chance(g, 0.3) ? uniform(g, 24, 60) : uniform(g, 1, 24);
        *H = std::max(1, std::min(uniform(g, 1, 24), 1500 / *W));
        *left = chance(g, 0.03) ? INT_MAX - *W + 1 : uniform(g, 0, 100);
        *top = chance(g, 0.03) ? INT_MAX - *H + 1 : uniform(g, 0, 100);
        palette->clear();
        for (int n = uniform(g, 1, 4); n > 0; --n) palette->push_back(static_cast<uint32_t>(g()) & 0xFFFFFF);
        const std::vector<uint32_t> scene = makeBoard(g, *W, *H, *palette);
        fillSlot(0, *left, *top, *W, *H, [&](int c, int r) { return scene[static_cast<size_t>(r) * *W + c]; }, slotWindow);
        vx::ListedColors& list = lib->m_Match.ColorList;
        // The colour list lives in lib across cases, so its count is reset before refilling.
        list.m_Count = 0;
        for (int n = uniform(g, 0, 5); n > 0; --n)
            list.m_Colors[list.m_Count++] = chance(g, 0.7) ? jitter(g, (*palette)[static_cast<size_t>(uniform(g, 0, static_cast<int>(palette->size()) - 1))], chance(g, 0.5) ? 0 : 3)
                                                       : static_cast<uint32_t>(g()) & 0xFFFFFF;
        vx::ExcludedAreaTable& areas = lib->m_Match.ExcludedAreaList;
        areas.m_Count = 0;
        for (int n = chance(g, 0.6) ? 0 : uniform(g, 1, 3); n > 0; --n) {
            vx::ExcludedArea a;
            a.m_Wnd = chance(g, 0.8) ? slotWindow : otherWindow;
            // Computed in int64 because left or top may be near INT_MAX. For example, left =
            // INT_MAX - W + 1 plus an offset of W is INT_MAX + 1, which min clamps before
            // narrowing.
            const int64_t ax = int64_t{*left} + uniform(g, -2, *W), ay = int64_t{*top} + uniform(g, -2, *H);
            a.m_Left = static_cast<int32_t>(std::min<int64_t>(ax, INT_MAX));
            a.m_Top = static_cast<int32_t>(std::min<int64_t>(ay, INT_MAX));
            a.m_Right = static_cast<int32_t>(std::min<int64_t>(ax + uniform(g, 0, std::max(1, *W / 3)), INT_MAX));
            a.m_Bottom = static_cast<int32_t>(std::min<int64_t>(ay + uniform(g, 0, std::max(1, *H / 3)), INT_MAX));
            areas.m_Areas[areas.m_Count++] = a;
        }
        lib->m_Match.bDofusDistanceMode = chance(g, 0.5);
        lib->m_Hooks.m_ImageRowsAsUnits = chance(g, 0.3);
        // The reference view mirrors the slot, colour list, areas and distance mode just written
        // into lib.
        vxref::RefWorld world;
        world.slot = refSlot(0);
        world.colors.assign(list.m_Colors, list.m_Colors + list.m_Count);
        for (int k = 0; k < areas.m_Count; ++k)
            world.areas.push_back({areas.m_Areas[k].m_Wnd, areas.m_Areas[k].m_Left, areas.m_Areas[k].m_Top, areas.m_Areas[k].m_Right,
                                   areas.m_Areas[k].m_Bottom});
        world.isometric = lib->m_Match.bDofusDistanceMode;
        return world;
    }

    vxref::RefSlot refSlot(int n) {
        const vx::CSnapShot& s = lib->m_Snapshots.SnapShotTable[n];
        // A slot with no pixels maps to an empty RefSlot, the reference's form of an uninitialised
        // picture.
        if (!s.m_pPixels) return vxref::RefSlot{};
        return {s.m_pPixels, s.m_Width, s.m_Height, s.m_Left, s.m_Top, s.m_hWnd};
    }

    vx::Hwnd slotWindow = nullptr, otherWindow = nullptr;
};

TEST_P(SetDifferential, ImageSetSearchAllMatchesTheReference) {
    lib->m_Cpu = GetParam();
    constexpr int kCases = 1500;
    int refusals = 0, manyRecords = 0, touching = 0;
    for (int i = 0; i < kCases; ++i) {
        // Each case has its own seed, so a failing case index printed by SCOPED_TRACE reproduces
        // that world alone.
        Rng g(0x5E7u + static_cast<uint32_t>(i));
        std::vector<uint32_t> palette;
        int left = 0, top = 0, W = 0, H = 0;
        vxref::RefWorld world = makeWorld(g, &palette, &left, &top, &W, &H);

        // Pictures in slots 1..6: cut from the snapshot (then at times altered), random, or larger.
        const int kinds = uniform(g, 1, 6);
        for (int k = 1; k <= kinds; ++k) {
            // The cut is clamped to the snapshot size, and x0, y0 keep it inside. cropSnapShot
            // takes inclusive right and bottom edges.
            const int w = std::min(W, uniform(g, 1, 6)), h = std::min(H, uniform(g, 1, 6));
            const int x0 = uniform(g, 0, W - w), y0 = uniform(g, 0, H - h);
            if (chance(g, 0.8)) {
                ASSERT_EQ(lib->cropSnapShot(0, left + x0, top + y0, left + (x0 + w - 1), top + (y0 + h - 1), k), 1);
            } else {
                // About 30% of random pictures are one or two pixels wider and 20% one pixel
                // taller than the snapshot, so they have no placement.
                const int pw = chance(g, 0.3) ? W + uniform(g, 1, 2) : w, ph = chance(g, 0.2) ? H + 1 : h;
                fillSlot(k, 0, 0, pw, ph, [&](int, int) { return palette[static_cast<size_t>(uniform(g, 0, static_cast<int>(palette.size()) - 1))]; });
            }
            vx::CSnapShot& pic = lib->m_Snapshots.SnapShotTable[k];
            for (int n = chance(g, 0.6) ? 0 : uniform(g, 1, 3); n > 0; --n) {
                uint32_t& p = pic.m_pPixels[static_cast<size_t>(uniform(g, 0, pic.m_Height - 1)) * pic.m_Width + uniform(g, 0, pic.m_Width - 1)];
                // Alters one to three pixels in 40% of pictures, setting either a jittered colour
                // or the top byte 0x01 on the same colour.
                p = chance(g, 0.5) ? jitter(g, p, 6) : 0x01000000u | (p & 0xFFFFFF);  // shaded, or transparent
            }
        }
        // The list: those slots in any order, some twice; now and then an empty slot or a bad number.
        std::vector<int> list;
        for (int n = uniform(g, 1, 7); n > 0; --n) list.push_back(uniform(g, 1, kinds));
        // In 2% of cases one entry becomes 9, a slot this test never fills, or 2000; the reference
        // sees both as empty pictures.
        if (chance(g, 0.02)) list[static_cast<size_t>(uniform(g, 0, static_cast<int>(list.size()) - 1))] = chance(g, 0.5) ? 9 : 2000;
        std::vector<vxref::RefSlot> images;
        // Numbers of 1024 or more are not used to index the table; they become an empty RefSlot.
        for (int n : list) images.push_back(n < 1024 ? refSlot(n) : vxref::RefSlot{});
        // A transparent colour taken from the first picture, when it is a slot at all.
        const vx::CSnapShot* first = list[0] < 1024 ? &lib->m_Snapshots.SnapShotTable[list[0]] : nullptr;
        // A value of -1 means no transparent colour. Otherwise the first picture's top-left pixel
        // is used, or 0 when that picture has no pixels.
        const int trans = chance(g, 0.3) ? static_cast<int>(first && first->m_pPixels ? first->m_pPixels[0] : 0) : -1;
        const int kShade = uniform(g, 0, 9);
        // Shade is 60% zero, 30% 1..12, 5% 250..300 and 5% -1, a negative value the library
        // refuses.
        const int shade = kShade < 6 ? 0 : kShade < 9 ? uniform(g, 1, 12) : chance(g, 0.5) ? uniform(g, 250, 300) : -1;
        const int kMisses = uniform(g, 0, 9);
        // Misses are 50% zero, 40% 1..4, and otherwise 40 or a negative -1.
        const int misses = kMisses < 5 ? 0 : kMisses < 9 ? uniform(g, 1, 4) : chance(g, 0.7) ? 40 : -1;
        // Flags value 2 is an unknown bit, which makes the call a refusal; otherwise each
        // placement mode (1 or 0) is equally likely.
        const int flags = chance(g, 0.03) ? 2 : chance(g, 0.5) ? 1 : 0;
        // The reference point may lie up to five pixels outside the snapshot, computed in int64
        // and clamped into int range.
        const int X = static_cast<int>(std::clamp<int64_t>(int64_t{left} + uniform(g, -5, W + 5), INT_MIN, INT_MAX));
        const int Y = static_cast<int>(std::clamp<int64_t>(int64_t{top} + uniform(g, -5, H + 5), INT_MIN, INT_MAX));
        int maxResults = chance(g, 0.2) ? 0 : chance(g, 0.4) ? uniform(g, 1, 4) : 4000;
        if (chance(g, 0.02)) maxResults = -1;
        // Room for MaxResults records of four ints plus two more, so writes past MaxResults land
        // on sentinels.
        std::vector<int32_t> results(static_cast<size_t>(std::max(maxResults, 0) + 2) * 4, kSentinel);
        // With MaxResults 0, half the calls pass a null Results pointer, which must then be
        // accepted.
        int32_t* out = maxResults == 0 && chance(g, 0.5) ? nullptr : results.data();
        int snap = 0;
        if (chance(g, 0.02)) snap = 9;  // empty
        if (snap != 0) world.slot = vxref::RefSlot{};
        const bool nullList = chance(g, 0.01);
        std::ostringstream what;
        what << "case " << i << " snapshot " << W << "x" << H << "@" << left << "," << top << " pictures " << list.size()
             << " shade " << shade << " misses " << misses << " flags " << flags << " trans " << trans << " max "
             << maxResults << " X " << X << " Y " << Y;
        SCOPED_TRACE(what.str());

        vxref::RefRecords ref = vxref::imageSetSearchAll(world, images, X, Y, shade, trans, misses, flags);
        // A negative MaxResults or a null list must give -1 whatever the reference found, and
        // nothing may be written.
        if (maxResults < 0 || nullList) ref = vxref::RefRecords{-1, {}};
        const int got = lib->imageSetSearchAll(nullList ? nullptr : list.data(), static_cast<int>(list.size()), X, Y,
                                               shade, trans, misses, flags, snap, maxResults, out);
        ASSERT_EQ(got, ref.result);
        // The count of records expected in the array is min(result, MaxResults). For example, with
        // 7 found and MaxResults 4, 16 ints are compared and the rest must stay sentinels.
        const size_t written = ref.result < 0 ? 0 : std::min<size_t>(static_cast<size_t>(ref.result), static_cast<size_t>(std::max(maxResults, 0)));
        for (size_t k = 0; k < results.size(); ++k) {
            if (k < written * 4)
                ASSERT_EQ(results[k], ref.records[k]) << "record " << k / 4 << " field " << k % 4;
            else
                ASSERT_EQ(results[k], kSentinel) << "written past the records, at " << k;
        }
        // One picture without Flags is ImageSearchAll's answer, each record with index 0.
        if (list.size() == 1 && flags == 0 && got >= 0 && lib->m_Snapshots.SnapShotTable[list[0]].m_Width <= W &&
            lib->m_Snapshots.SnapShotTable[list[0]].m_Height <= H) {
            // Three ints per record, plus one spare record.
            std::vector<int32_t> single(static_cast<size_t>(got) * 3 + 3);
            // This is only checked when the picture fits the snapshot. The single search, limited
            // to got records, must repeat the set records' first three fields.
            ASSERT_EQ(lib->imageSearchAll(list[0], X, Y, shade, trans, misses, snap, got, single.data()), got);
            for (size_t k = 0; k < static_cast<size_t>(got); ++k)
                for (size_t field = 0; field < 3; ++field)
                    ASSERT_EQ(single[3 * k + field], ref.records[4 * k + field]);
        }
        refusals += ref.result < 0;
        manyRecords += ref.result > 1;
        // Touching placements: more records with every placement than with one per object.
        if (flags == 1 && ref.result > 0 && vxref::imageSetSearchAll(world, images, X, Y, shade, trans, misses, 0).result < ref.result)
            ++touching;
    }
    // These floors ensure the random mix actually produced refusals, multiple records and touching
    // placements, not just that the results agreed.
    EXPECT_GT(refusals, kCases / 50);
    EXPECT_GT(manyRecords, kCases / 4);
    EXPECT_GT(touching, kCases / 20);
}

TEST_P(SetDifferential, ColorMaskMatchesTheReference) {
    lib->m_Cpu = GetParam();
    constexpr int kCases = 1500;
    int refusals = 0, someMatch = 0;
    for (int i = 0; i < kCases; ++i) {
        Rng g(0x3A5Cu + static_cast<uint32_t>(i));
        std::vector<uint32_t> palette;
        int left = 0, top = 0, W = 0, H = 0;
        vxref::RefWorld world = makeWorld(g, &palette, &left, &top, &W, &H);
        if (chance(g, 0.2)) palette[0] = 0;  // black: told from a cleared pixel
        // In 40% of cases the colour is -1, which selects the colour list; otherwise it is mostly
        // the first palette colour and sometimes a random one.
        const int color = chance(g, 0.4) ? -1 : chance(g, 0.8) ? static_cast<int>(palette[0]) : static_cast<int>(g() & 0xFFFFFF);
        const int kShade = uniform(g, 0, 9);
        // About 10% of cases use a shade of -1 to -3.
        const int shade = kShade < 5 ? 0 : kShade < 8 ? uniform(g, 1, 12) : kShade == 8 ? uniform(g, 250, 300) : -uniform(g, 1, 3);
        int stride = W + (chance(g, 0.5) ? 0 : uniform(g, 1, 5));
        // A stride one byte short of the width, which the library must refuse.
        if (chance(g, 0.03)) stride = W - 1;
        int snap = chance(g, 0.03) ? 9 : 0;
        if (snap != 0) world.slot = vxref::RefSlot{};
        // The buffer has H rows of max(stride, 1) bytes plus 8 trailing bytes. When W = 1 and
        // stride = W - 1 = 0, max prevents a zero-row layout.
        std::vector<uint8_t> mask(static_cast<size_t>(std::max(stride, 1)) * H + 8, kByteSentinel);
        uint8_t* out = chance(g, 0.02) ? nullptr : mask.data();
        SCOPED_TRACE(::testing::Message() << "case " << i << " " << W << "x" << H << " color " << color << " shade "
                                          << shade << " stride " << stride << " areas " << world.areas.size());
        std::vector<uint8_t> want;
        int ref = vxref::colorMask(world, color, shade, &want);
        // A null mask or a stride below W turns the reference answer into a refusal.
        if (!out || stride < W) ref = -1;
        ASSERT_EQ(lib->colorMask(color, shade, snap, out, stride), ref);
        for (size_t k = 0; k < mask.size(); ++k) {
            // Positions are split by stride, so bytes in columns W up to stride - 1 are padding
            // that must stay sentinels, as must every byte on a refusal.
            const size_t r = k / static_cast<size_t>(std::max(stride, 1)), c = k % static_cast<size_t>(std::max(stride, 1));
            if (ref >= 0 && r < static_cast<size_t>(H) && c < static_cast<size_t>(W))
                ASSERT_EQ(mask[k], want[r * static_cast<size_t>(W) + c]) << "pixel " << c << "," << r;
            else
                ASSERT_EQ(mask[k], kByteSentinel) << "written outside the rows, at " << k;
        }
        refusals += ref < 0;
        someMatch += ref > 0;
    }
    EXPECT_GT(refusals, kCases / 50);
    EXPECT_GT(someMatch, kCases / 3);
}

// One instantiation per CPU level reported by CpuLevels, each named by cpuLevelName.
INSTANTIATE_TEST_SUITE_P(EveryBody, SetDifferential, ::testing::ValuesIn(vxtest::CpuLevels()),
                         [](const ::testing::TestParamInfo<vx::CpuLevel>& info) {
                             return std::string(vx::cpuLevelName(info.param));
                         });

}  // namespace
