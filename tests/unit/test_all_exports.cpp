// The exports that answer with every match at once, on small scenes where the answer is plain: the
// choice among overlapping matches and the tie rules, regions (diagonals, edges, one region), change
// groups by Gap, counting without an array, bad input (each refusal's trace, nothing written), the
// traces and the overlays. Random worlds against the references are in test_all_differential.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "support/lib_fixture.h"
#include "support/reference_all.h"

namespace {

constexpr uint32_t kPaper = 0xF0F0F0, kInk = 0x204060;
constexpr int32_t kSentinel = 0x5EE5EE5E;

class AllExportsTest : public vxtest::LibTest {
  protected:
    void SetUp() override {
        lib->setDebugMode(1);
        wnd = desk->addWindow({0, 0, 300, 300}, {0, 0, 300, 300}, "scene");
    }
    // A W x H snapshot at window (10, 20) of paper, ink where `ink` says, in slot n.
    template <class F>
    vx::CSnapShot& scene(int W, int H, F ink, int n = 0) {
        return fillSlot(n, 10, 20, W, H, [&](int c, int r) { return ink(c, r) ? kInk : kPaper; }, wnd);
    }
    std::vector<int32_t> array(size_t n) { return std::vector<int32_t>(n, kSentinel); }
    vx::Hwnd wnd = nullptr;
};

TEST_F(AllExportsTest, OverlappingPlacementsKeepTheFewestMissesThenTheNearest) {
    // Ink columns at 2 and 4 of one row: a 3 x 1 picture "ink paper ink" fits at column 2 exactly and
    // with one miss at 1 and 3 (overlapping it); a lone ink pixel at 10 gives one-miss matches at
    // 8 and 10, which do not overlap the exact one and tie on misses with each other.
    scene(14, 1, [](int c, int) { return c == 2 || c == 4 || c == 10; });
    fillSlot(1, 0, 0, 3, 1, [](int c, int) { return c == 1 ? kPaper : kInk; });
    std::vector<int32_t> out = array(3 * 4);
    // Reference (19, 20): the centre of the placement at 8 (window 18 + 1). The one at 10 is nearer
    // than the exact match, yet overlaps the one at 8, which ranks first as the nearer of the two.
    ASSERT_EQ(lib->imageSearchAll(1, 19, 20, 0, -1, 1, 0, 4, out.data()), 2);
    EXPECT_EQ(out, (std::vector<int32_t>{18, 20, 1, 12, 20, 0, kSentinel, kSentinel, kSentinel, kSentinel,
                                         kSentinel, kSentinel}));
    // MaxResults 1: the nearest alone is written, the count is still that of all.
    out = array(6);
    ASSERT_EQ(lib->imageSearchAll(1, 19, 20, 0, -1, 1, 0, 1, out.data()), 2);
    EXPECT_EQ(out, (std::vector<int32_t>{18, 20, 1, kSentinel, kSentinel, kSentinel}));
    // Counting only: no array.
    EXPECT_EQ(lib->imageSearchAll(1, 19, 20, 0, -1, 1, 0, 0, nullptr), 2);
}

TEST_F(AllExportsTest, EqualPlacementsTieInRowOrder) {
    // Ink on the two diagonals of a 5 x 5 square: a 1 x 1 ink picture matches at (0,0) .. (4,4) and
    // (4,0) .. (0,4); from the centre, (1,1), (3,1), (1,3), (3,3) tie after (2,2), written in row order.
    scene(5, 5, [](int c, int r) { return c == r || c + r == 4; });
    fillSlot(1, 0, 0, 1, 1, [](int, int) { return kInk; });
    std::vector<int32_t> out = array(3 * 5);
    ASSERT_EQ(lib->imageSearchAll(1, 12, 22, 0, -1, 0, 0, 5, out.data()), 9);
    EXPECT_EQ(out, (std::vector<int32_t>{12, 22, 0, 11, 21, 0, 13, 21, 0, 11, 23, 0, 13, 23, 0}));
}

TEST_F(AllExportsTest, AUniformSnapshotMatchesEveryPlacementInLinearTime) {
    // Every placement of a 20 x 20 uniform picture matches a uniform 400 x 300 snapshot: the exact
    // search takes its rows-as-units form, and the kept placements tile the snapshot from the
    // reference outward without overlapping. The reference answers on a part of the size.
    fillSlot(0, 0, 0, 400, 300, [](int, int) { return kInk; }, wnd);
    fillSlot(1, 0, 0, 20, 20, [](int, int) { return kInk; });
    std::vector<int32_t> out = array(3 * 400);
    const int n = lib->imageSearchAll(1, 0, 0, 0, -1, 0, 0, 400, out.data());
    ASSERT_EQ(n, 300);  // 20 x 15 tiles from the corner
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(out[3 * i] % 20, 0);
        EXPECT_EQ(out[3 * i + 1] % 20, 0);
        EXPECT_EQ(out[3 * i + 2], 0);
    }
    fillSlot(0, 0, 0, 100, 80, [](int, int) { return kInk; }, wnd);
    vxref::RefWorld world;
    const vx::CSnapShot& s = lib->m_Snapshots.SnapShotTable[0];
    world.slot = {s.m_pPixels, s.m_Width, s.m_Height, 0, 0, wnd};
    const vx::CSnapShot& p = lib->m_Snapshots.SnapShotTable[1];
    const vxref::RefRecords ref = vxref::ImageSearchAll(world, {p.m_pPixels, 20, 20, 0, 0, nullptr}, 47, 33, 0, -1, 0);
    out = array(3 * 100);
    ASSERT_EQ(lib->imageSearchAll(1, 47, 33, 0, -1, 0, 0, 100, out.data()), ref.result);
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + 3 * ref.result), ref.records);
}

TEST_F(AllExportsTest, ImageMissesScoresOnePlacement) {
    scene(14, 3, [](int c, int r) { return r == 1 && (c == 2 || c == 4); });
    fillSlot(1, 0, 0, 3, 1, [](int c, int) { return c == 1 ? kPaper : kInk; });
    EXPECT_EQ(lib->imageMisses(1, 12, 21, 0, -1, 0), 0);
    EXPECT_EQ(lib->imageMisses(1, 13, 21, 0, -1, 0), 3);
    EXPECT_EQ(lib->imageMisses(1, 13, 21, 0, static_cast<int>(kInk), 0), 1);  // ink ignored: the paper misses
    EXPECT_EQ(lib->imageMisses(1, 21, 22, 0, -1, 0), 2);                      // the last placement
    lib->setHWnd(wnd, true);  // areas belong to the target window
    lib->addExcludedArea(12, 21, 12, 21);
    EXPECT_EQ(lib->imageMisses(1, 12, 21, 0, -1, 0), 1);  // an excluded pixel under the picture misses
    console();
    struct Case {
        int image, x, y, shade, snap;
        const char* error;
    };
    const Case cases[] = {
        {1, 22, 21, 0, 0, "ImageMisses : the image N\xB0" "1 (3x1) at (22,21) does not fit inside the SnapShot N\xB0" "0 [10, 20, 23, 22]"},
        {1, 9, 21, 0, 0, "does not fit"},
        {1, INT_MIN, INT_MAX, 0, 0, "does not fit"},
        {7, 12, 21, 0, 0, "ImageMisses (image) : The SnapShot N\xB0" "7 is not properly initialized"},
        {1, 12, 21, 0, 1024, "ImageMisses : The SnapShot N\xB0" "1024 do not exist"},
        {1, 12, 21, -1, 0, "ImageMisses : ShadeVariation (-1) and MaxMisses (0) must not be negative"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(lib->imageMisses(c.image, c.x, c.y, c.shade, -1, c.snap), -1);
        EXPECT_NE(console().find(c.error), std::string::npos);
    }
}

TEST_F(AllExportsTest, SpotsKeepTheMostPixelsThenTheNearest) {
    // A 3 x 3 block of ink at columns 10-12, rows 1-3, and a lone pixel at column 2: 2 x 2 windows
    // with 2 or more pixels lie on the block only. The four with 4 overlap each other: the one nearest
    // the reference is kept (columns 10-11, rows 1-2), then the windows of 2 that overlap it are
    // passed over, leaving columns 12-13 rows 1-2 and columns 10-11 rows 3-4.
    scene(20, 6, [](int c, int r) { return (c >= 10 && c <= 12 && r >= 1 && r <= 3) || (c == 2 && r == 4); });
    std::vector<int32_t> out = array(3 * 4);
    ASSERT_EQ(lib->genericColorSearchAll(2, 2, 0, 0, static_cast<int>(kInk), 0, 0, 4, out.data()), 3);
    // Nearest first (window centres (20, 22), (22, 22), (20, 24)); each where GenericColorSearch reports
    // it: the centre of gravity of the matching pixels in the box two pixels around it, here the block's.
    EXPECT_EQ(out, (std::vector<int32_t>{21, 22, 4, 21, 22, 2, 21, 22, 2, kSentinel, kSentinel, kSentinel}));
    // Size 1: each matching pixel, as ColorPixelSearch finds it.
    EXPECT_EQ(lib->genericColorSearchAll(1, 1, 0, 0, static_cast<int>(kInk), 0, 0, 0, nullptr), 10);
    // A required count above the area is lowered to it; at 0 every window qualifies, so the windows
    // kept apart cover the snapshot whatever it holds.
    EXPECT_EQ(lib->genericColorSearchAll(2, 99, 0, 0, static_cast<int>(kInk), 0, 0, 0, nullptr), 1);
    vxref::RefWorld world;
    const vx::CSnapShot& s = lib->m_Snapshots.SnapShotTable[0];
    world.slot = {s.m_pPixels, s.m_Width, s.m_Height, s.m_Left, s.m_Top, s.m_hWnd};
    const int every = vxref::GenericColorSearchAll(world, 2, 0, 10, 20, static_cast<int>(kInk), 0).result;
    EXPECT_GT(every, 20);  // the non-overlapping windows of a 20 x 6 snapshot, not only the ink
    EXPECT_EQ(lib->genericColorSearchAll(2, 0, 10, 20, static_cast<int>(kInk), 0, 0, 0, nullptr), every);
    // A spot larger than the snapshot has no window.
    EXPECT_EQ(lib->genericColorSearchAll(7, 0, 0, 0, static_cast<int>(kInk), 0, 0, 0, nullptr), 0);
}

TEST_F(AllExportsTest, SpotsWiderThanAByteCountAsTheNarrowOnes) {
    // Windows of 255 columns keep byte counts; from 256 on the counts are wide. Both against the
    // reference, on ink blots that give windows of different counts.
    for (int size : {255, 256}) {
        SCOPED_TRACE(size);
        scene(size + 5, size + 3, [](int c, int r) { return (c * 7 + r * 13) % 11 < 3 || (c > 250 && r < 40); });
        vxref::RefWorld world;
        const vx::CSnapShot& s = lib->m_Snapshots.SnapShotTable[0];
        world.slot = {s.m_pPixels, s.m_Width, s.m_Height, s.m_Left, s.m_Top, s.m_hWnd};
        for (int nb : {1, 17000}) {
            const vxref::RefRecords ref =
                vxref::GenericColorSearchAll(world, size, nb, 400, 20, static_cast<int>(kInk), 0);
            std::vector<int32_t> out = array(3 * 4);
            ASSERT_EQ(
                lib->genericColorSearchAll(size, nb, 400, 20, static_cast<int>(kInk), 0, 0, 4, out.data()),
                ref.result);
            ASSERT_GT(ref.result, 0);
            EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + 3 * std::min(ref.result, 4)),
                      std::vector<int32_t>(ref.records.begin(), ref.records.begin() + 3 * std::min(ref.result, 4)));
        }
    }
}

TEST_F(AllExportsTest, RegionsAreEightConnectedLargestFirst) {
    // An L of 4 pixels joined by a diagonal step to a pixel at the far corner; a 2 x 2 block on the
    // left edge; two single pixels (equal sizes: row order of their first pixel).
    scene(8, 6, [](int c, int r) {
        return (c == 5 && r <= 2) || (c == 6 && r == 2) || (c == 7 && r == 3) || (c == 0 && r >= 4) ||
               (c == 1 && r >= 4) || (c == 3 && r == 5) || (c == 2 && r == 0);
    });
    std::vector<int32_t> out = array(5 * 6);
    ASSERT_EQ(lib->colorRegions(static_cast<int>(kInk), 0, 1, 0, 6, out.data()), 4);
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + 21),
              (std::vector<int32_t>{15, 20, 17, 23, 5, 10, 24, 11, 25, 4, 12, 20, 12, 20, 1, 13, 25, 13, 25, 1,
                                    kSentinel}));
    EXPECT_EQ(lib->colorRegions(static_cast<int>(kInk), 0, 2, 0, 0, nullptr), 2);  // MinPixels
    // The whole snapshot as one region, touching every edge.
    EXPECT_EQ(lib->colorRegions(static_cast<int>(kPaper), 255, 1, 0, 1, out.data()), 1);
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + 5), (std::vector<int32_t>{10, 20, 17, 25, 48}));
    // Excluded pixels do not match: the block loses its top row and splits nothing else.
    lib->setHWnd(wnd, true);
    lib->addExcludedArea(10, 24, 11, 24);
    out = array(5);
    ASSERT_EQ(lib->colorRegions(static_cast<int>(kInk), 0, 2, 0, 1, out.data()), 2);
    EXPECT_EQ(out, (std::vector<int32_t>{15, 20, 17, 23, 5}));
}

TEST_F(AllExportsTest, ChangesGroupByGap) {
    // Changed pixels at (1, 1), (4, 1) and (4, 5): Chebyshev distances 3 and 4.
    scene(10, 8, [](int, int) { return false; });
    scene(10, 8, [](int c, int r) { return (c == 1 && r == 1) || (c == 4 && (r == 1 || r == 5)); }, 1);
    struct Case {
        int gap, count;
        std::vector<int32_t> first;
    };
    const Case cases[] = {
        {0, 3, {11, 21, 11, 21, 1}},
        {1, 3, {11, 21, 11, 21, 1}},
        {2, 2, {11, 21, 14, 21, 2}},
        {3, 1, {11, 21, 14, 25, 3}},
        {INT_MAX, 1, {11, 21, 14, 25, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        std::vector<int32_t> out = array(5);
        ASSERT_EQ(lib->changedRegions(0, 1, c.gap, 1, 1, out.data()), c.count);
        EXPECT_EQ(out, c.first);
    }
    EXPECT_EQ(lib->changedRegions(0, 1, 3, 4, 0, nullptr), 0);  // MinPixels above the one group
    lib->setHWnd(wnd, true);
    lib->addExcludedArea(14, 25, 14, 25);
    EXPECT_EQ(lib->changedRegions(0, 1, 3, 3, 0, nullptr), 0);  // the excluded change does not count
    EXPECT_EQ(lib->changedRegions(0, 0, 0, 1, 0, nullptr), 0);  // a snapshot against itself
}

TEST_F(AllExportsTest, BadInputIsRefusedWithATraceAndNothingWritten) {
    scene(10, 8, [](int c, int) { return c == 3; });
    scene(10, 8, [](int, int) { return false; }, 1);
    fillSlot(2, 0, 0, 11, 1, [](int, int) { return kInk; });
    fillSlot(3, 10, 20, 10, 8, [](int, int) { return kInk; }, desk->addWindow({0, 0, 9, 9}, {0, 0, 9, 9}, "x"));
    std::vector<int32_t> out = array(15);
    int32_t* r = out.data();
    struct Case {
        const char* error;
        int result;
    };
    const Case cases[] = {
        {"ImageSearchAll : MaxResults (-1) must not be negative",
         lib->imageSearchAll(1, 0, 0, 0, -1, 0, 0, -1, r)},
        {"ImageSearchAll : Results is a null pointer but MaxResults is 3",
         lib->imageSearchAll(1, 0, 0, 0, -1, 0, 0, 3, nullptr)},
        {"ImageSearchAll (image) : The SnapShot N\xB0"
         "9 is not properly initialized",
         lib->imageSearchAll(9, 0, 0, 0, -1, 0, 0, 3, r)},
        {"ImageSearchAll : The SnapShot N\xB0-1 do not exist",
         lib->imageSearchAll(1, 0, 0, 0, -1, 0, -1, 3, r)},
        {"ImageSearchAll : ShadeVariation (0) and MaxMisses (-2) must not be negative",
         lib->imageSearchAll(1, 0, 0, 0, -1, -2, 0, 3, r)},
        {"ImageSearchAll : the image N\xB0"
         "2 (11x1) is larger than the SnapShot N\xB0"
         "0 (10x8)",
         lib->imageSearchAll(2, 0, 0, 0, -1, 0, 0, 3, r)},
        {"GenericColorSearchAll : Size (0) must be at least 1",
         lib->genericColorSearchAll(0, 1, 0, 0, -1, 0, 0, 3, r)},
        {"GenericColorSearchAll : MaxResults (-5) must not be negative",
         lib->genericColorSearchAll(2, 1, 0, 0, -1, 0, 0, -5, r)},
        {"GenericColorSearchAll : The SnapShot N\xB0"
         "1024 do not exist",
         lib->genericColorSearchAll(2, 1, 0, 0, -1, 0, 1024, 3, r)},
        {"ColorRegions : Results is a null pointer but MaxResults is 1",
         lib->colorRegions(-1, 0, 1, 0, 1, nullptr)},
        {"ColorRegions : The SnapShot N\xB0"
         "5 is not properly initialized",
         lib->colorRegions(-1, 0, 1, 5, 3, r)},
        {"ChangedRegions : Gap (-1) must not be negative", lib->changedRegions(0, 1, -1, 1, 3, r)},
        {"ChangedRegions (2) : The SnapShot N\xB0"
         "6 is not properly initialized",
         lib->changedRegions(0, 6, 0, 1, 3, r)},
        {"ChangedRegions : The two SnapShots are not on the same area or Window",
         lib->changedRegions(0, 3, 0, 1, 3, r)},
        {"ChangedRegions : The two SnapShots are not on the same area or Window",
         lib->changedRegions(0, 2, 0, 1, 3, r)},
        {"ChangedRegions : MaxResults (-2147483648) must not be negative",
         lib->changedRegions(0, 1, 0, 1, INT_MIN, r)},
    };
    const std::string traced = console();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(c.result, -1);
        EXPECT_NE(traced.find(c.error), std::string::npos);
    }
    EXPECT_EQ(out, array(15));
}

TEST_F(AllExportsTest, TracesACallAndItsResultAndOutlinesWhatItWrites) {
    scene(10, 8, [](int c, int r) { return c >= 3 && c <= 4 && r >= 2 && r <= 3; });
    scene(10, 8, [](int, int) { return false; }, 1);
    lib->setDebugMode(1 | 4);
    std::vector<int32_t> out = array(10);
    ASSERT_EQ(lib->colorRegions(static_cast<int>(kInk), 0, 1, 0, 2, out.data()), 1);
    ASSERT_EQ(lib->changedRegions(0, 1, 0, 1, 2, out.data()), 1);
    EXPECT_EQ(lib->genericColorSearchAll(2, 4, 0, 0, static_cast<int>(kInk), 0, 0, 2, out.data()), 1);
    fillSlot(2, 0, 0, 2, 2, [](int, int) { return kInk; });
    EXPECT_EQ(lib->imageSearchAll(2, 0, 0, 0, -1, 0, 0, 2, out.data()), 1);
    const std::string traced = console();
    for (const char* line : {
             "ColorRegions(Color:00204060, ShadeVariation:0, MinPixels:1, N\xB0SS:0, MaxResults:2) - 0 Excluded areas\n",
             "ColorRegions : 1 regions found, 1 written\n",
             "ChangedRegions(0, 1, Gap:0, MinPixels:1, MaxResults:2)\n",
             "ChangedRegions : 1 regions found, 1 written\n",
             "GenericColorSearchAll(Size:2, NbPixel:4, XRef:0, YRef:0, Color:00204060, ShadeVariation:0, N\xB0SS:0, "
             "MaxResults:2) - 0 colors, 0 Excluded areas\n",
             "GenericColorSearchAll : 1 spots found, 1 written\n",
             "ImageSearchAll(NoImage:2, XRef:0, YRef:0, ShadeVariation:0, TransColor:FFFFFFFF, MaxMisses:0, N\xB0SS:0, "
             "MaxResults:2) - 0 Excluded areas\n",
             "ImageSearchAll : 1 matches found, 1 written\n"})
        EXPECT_NE(traced.find(line), std::string::npos) << line;
    // The regions in blue as LocalizeChanges outlines, the spot and the match in red as their single
    // searches mark them, each with the blue circle of the reference point.
    ASSERT_EQ(desk->drawings.size(), 1u + 1u + 3u + 2u);
    EXPECT_EQ(desk->drawings[0].shape, "rectangle");
    EXPECT_EQ(desk->drawings[0].rect.m_Left, 13);
    EXPECT_EQ(desk->drawings[0].rect.m_Bottom, 23);
    EXPECT_EQ(desk->drawings[0].penColor, 0xFF0000u);
    EXPECT_EQ(desk->drawings[1].rect.m_Left, 13);
    EXPECT_EQ(desk->drawings[2].penColor, 0x0000FFu);
    EXPECT_EQ(desk->drawings[5].rect.m_Left, 12);  // the match at (13, 22), outlined just outside
}

}  // namespace
