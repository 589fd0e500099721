// GenericColorSearch: the summary table of results, clamping, tie-breaks, the recount, traces,
// the overlay and the message box.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/lib_fixture.h"

namespace {

// The colour searched for by default. kPaper fills every pixel that is not a dot.
constexpr uint32_t kInk = 0x102030;
constexpr uint32_t kPaper = 0xFFFFFF;

// The return value plus the three in/out values as they stand after the call.
struct Out {
    int ret, n, x, y;
    bool operator==(const Out& o) const { return ret == o.ret && n == o.n && x == o.x && y == o.y; }
};
std::ostream& operator<<(std::ostream& os, const Out& o) {
    return os << "{ret " << o.ret << ", n " << o.n << ", (" << o.x << "," << o.y << ")}";
}

// A single pixel at slot column c and row r. It is ink unless another colour is given.
struct Dot {
    int c, r;
    uint32_t color = kInk;
};

class SpotSearch : public vxtest::LibTest {
  protected:
    void SetUp() override {
        lib->setDebugMode(1);  // console: texts exactly as formatted
        desk->console.clear();
    }
    // A w x h slot at (left, top) of paper with the given dots.
    vx::CSnapShot& paint(int n, int left, int top, int w, int h, std::vector<Dot> dots,
                         vx::Hwnd wnd = nullptr, bool clientOnly = true) {
        // Dots are keyed by position, so a later dot at the same position replaces an earlier one.
        std::map<std::pair<int, int>, uint32_t> at;
        for (const Dot& d : dots) at[{d.c, d.r}] = d.color;
        return fillSlot(
            n, left, top, w, h,
            [&](int c, int r) {
                auto it = at.find({c, r});
                return it == at.end() ? kPaper : it->second;
            },
            wnd, clientOnly);
    }
    // NbPixel, X and Y are in/out arguments, so they are seeded with the inputs and read back
    // afterwards.
    Out run(int Size, int NbPixel, int X, int Y, int Color = int(kInk), int Shade = 0, int slot = 0) {
        Out o{0, NbPixel, X, Y};
        o.ret = lib->genericColorSearch(Size, &o.n, &o.x, &o.y, Color, Shade, slot);
        return o;
    }
};

// Slot 0 holds the block and the lone pixel. Slot 1 is all paper of the same size.
TEST_F(SpotSearch, SummaryTable) {
    // A 20 x 12 slot at (100, 50); a full 3 x 3 block at columns 2-4, rows 2-4 and a lone pixel.
    std::vector<Dot> block;
    for (int c = 2; c <= 4; ++c)
        for (int r = 2; r <= 4; ++r) block.push_back({c, r});
    std::vector<Dot> withLone = block;
    withLone.push_back({15, 8});
    paint(0, 100, 50, 20, 12, withLone);
    paint(1, 100, 50, 20, 12, {});
    struct Case {
        const char* what;
        int slot, Size, NbPixel, X, Y;
        Out expected;
    };
    // With nothing counted the point is (left - 1 - Size / 2, top - 1 + Size / 2). With Size 1
    // that is (99, 49). Refusals clamp NbPixel to Size squared (30 to 25) and leave X and Y as
    // given.
    const Case cases[] = {
        {"refused: empty slot, count clamped, point untouched", 7, 5, 30, 1, 2, {0, 25, 1, 2}},
        {"refused: number out of range", 1024, 5, 20, 1, 2, {0, 20, 1, 2}},
        {"S = 1, nearest matching pixel", 0, 1, 1, 118, 60, {1, 1, 115, 58}},
        {"S = 1, required count plays no part", 0, 1, -7, 118, 60, {1, 1, 115, 58}},
        {"S = 1, nothing matches", 1, 1, 1, 118, 60, {0, 0, 99, 49}},
        {"S > 1, a spot reaches R", 0, 3, 9, 118, 60, {1, 9, 103, 53}},
        {"S > 1, none reaches R, the highest window", 0, 4, 10, 118, 60, {0, 9, 103, 53}},
        {"S > 1, nothing counted", 1, 3, 1, 118, 60, {0, 0, 100 - 1 - 1, 50 - 1 + 1}},
        {"S > 1 even, nothing counted", 1, 4, 1, 118, 60, {0, 0, 100 - 1 - 2, 50 - 1 + 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.Size, c.NbPixel, c.X, c.Y, int(kInk), 0, c.slot), c.expected) << c.what;
    }
}

// Only slot 0 is filled, so slot 9 is refused and the outputs show only the clamp step.
TEST_F(SpotSearch, RequiredCountIsClampedFirst) {
    paint(0, 0, 0, 4, 4, {});
    struct Case {
        int Size, NbPixel, clamped;
    };
    // The clamp uses Size squared as given, so -3 caps at 9 and 0 caps at 0. It only lowers
    // values, so -1 stays. 46340 squared is 2147395600, below INT_MAX.
    const Case cases[] = {
        {5, 30, 25},
        {5, 25, 25},
        {5, 20, 20},
        {0, 0, 0},
        {0, 5, 0},
        {0, -1, -1},
        {-3, 20, 9},
        {46340, INT_MAX, 2147395600},
        // The product is taken in 64 bits: 65536 squared does not wrap to 0.
        {65536, INT_MAX, INT_MAX},
        {INT_MIN, INT_MAX, INT_MAX},
    };
    for (const Case& c : cases) {
        int n = c.NbPixel, x = 0, y = 0;
        lib->genericColorSearch(c.Size, &n, &x, &y, int(kInk), 0, 9);  // refused slot: only the clamp
        EXPECT_EQ(n, c.clamped) << c.Size << " " << c.NbPixel;
    }
}

// Slot (3, 4) at (10, 10) is screen (13, 14), found with count 1 for each of these sizes.
TEST_F(SpotSearch, SizeZeroAndNegativeActAsOne) {
    paint(0, 10, 10, 8, 8, {{3, 4}});
    for (int size : {0, -1, INT_MIN}) EXPECT_EQ(run(size, 0, 0, 0), (Out{1, 1, 13, 14})) << size;
}

TEST_F(SpotSearch, Size3Example) {
    paint(0, 40, 30, 12, 12, {{5, 5}, {6, 5}, {7, 6}});
    // The three dots fit one 3 x 3 window. The point is their centre of gravity: columns (5 + 6 +
    // 7) / 3 = 6, rows (5 + 5 + 6) / 3 = 5 after integer division, giving (46, 35).
    EXPECT_EQ(run(3, 3, 0, 0), (Out{1, 3, 46, 35}));
}

// With a required count of 0 or less, an empty window already qualifies, so the nearest window
// centre wins.
TEST_F(SpotSearch, RequiredCountZeroTakesTheNearestWindowEvenEmpty) {
    paint(0, 0, 0, 10, 10, {});
    EXPECT_EQ(run(3, 0, 4, 4), (Out{1, 0, 4, 4}));
    // 3 x 3 window centres run over columns and rows 1..8 in a 10 x 10 slot, so the nearest to
    // (100, -50) is (8, 1).
    EXPECT_EQ(run(3, 0, 100, -50), (Out{1, 0, 8, 1}));
    EXPECT_EQ(run(3, -5, 100, -50), (Out{1, 0, 8, 1}));
    EXPECT_EQ(run(2, 0, 0, 0), (Out{1, 0, 0, 1}));  // even side: the centre is left of and below the middle
}

// Every pixel is ink, but no 3 x 3 window fits, so even a required count of 0 fails.
TEST_F(SpotSearch, SnapshotSmallerThanTheSpotHasNoWindow) {
    struct Case {
        int w, h;
    };
    for (const Case c : {Case{2, 10}, Case{10, 2}, Case{1, 1}, Case{2, 2}}) {
        std::vector<Dot> all;
        for (int x = 0; x < c.w; ++x)
            for (int y = 0; y < c.h; ++y) all.push_back({x, y});
        paint(0, 30, 40, c.w, c.h, all);
        // The nothing-counted point is (30 - 1 - 3 / 2, 40 - 1 + 3 / 2) = (28, 40).
        EXPECT_EQ(run(3, 0, 30, 40), (Out{0, 0, 30 - 1 - 1, 40 - 1 + 1})) << c.w << "x" << c.h;
    }
}

// The pixel and block sit against the right and bottom edges of the 9 x 7 slot.
TEST_F(SpotSearch, LastRowAndColumnAreSearched) {
    paint(0, 0, 0, 9, 7, {{8, 6}});
    EXPECT_EQ(run(1, 1, 0, 0), (Out{1, 1, 8, 6}));
    paint(0, 0, 0, 9, 7, {{7, 5}, {8, 5}, {7, 6}, {8, 6}});
    // The 2 x 2 block at columns 7-8, rows 5-6 gives the centre of gravity (7.5, 5.5), truncated
    // to (7, 5).
    EXPECT_EQ(run(2, 4, 0, 0), (Out{1, 4, 7, 5}));
}

// Scanning goes row by row from the top and left to right within a row. An equally near later
// candidate does not replace the one already kept.
TEST_F(SpotSearch, TiesGoToTheFirstInScanOrder) {
    paint(0, 0, 0, 20, 20, {{10, 8}, {10, 12}});
    // Both dots are 2 away from (10, 10). Row 8 is scanned first.
    EXPECT_EQ(run(1, 1, 10, 10), (Out{1, 1, 10, 8})) << "upper row";
    paint(0, 0, 0, 20, 20, {{12, 10}, {8, 10}});
    EXPECT_EQ(run(1, 1, 10, 10), (Out{1, 1, 8, 10})) << "same row: further left";

    // 2 x 2 blocks; the window centres (k - 1, t + 1) are equally far from the reference.
    auto blocks = [](int c1, int r1, int c2, int r2) {
        return std::vector<Dot>{{c1, r1}, {c1 + 1, r1}, {c1, r1 + 1}, {c1 + 1, r1 + 1},
                                {c2, r2}, {c2 + 1, r2}, {c2, r2 + 1}, {c2 + 1, r2 + 1}};
    };
    paint(0, 0, 0, 20, 20, blocks(2, 2, 2, 8));  // centres (2, 3) and (2, 9)
    // Both centres are 3 rows from (2, 6). The result is the upper block's centre of gravity (2,
    // 2), not its window centre.
    EXPECT_EQ(run(2, 4, 2, 6), (Out{1, 4, 2, 2})) << "upper top row";
    paint(0, 0, 0, 20, 20, blocks(8, 4, 2, 4));  // centres (8, 5) and (2, 5)
    // Both centres are 3 columns from (5, 5). The left block wins, reported at its centre of
    // gravity (2, 4).
    EXPECT_EQ(run(2, 4, 5, 5), (Out{1, 4, 2, 4})) << "same top row: further left";
}

TEST_F(SpotSearch, DofusDistanceChangesTheNearest) {
    paint(0, 0, 0, 20, 20, {{14, 10}, {10, 12}});
    // The default measure is the squared distance: 4 * 4 = 16 for (14, 10) and 2 * 2 = 4 for (10,
    // 12).
    EXPECT_EQ(run(1, 1, 10, 10), (Out{1, 1, 10, 12}));  // 16 against 4
    lib->setDofusDistanceMode(true);
    // Under the alternative mode the two distances tie, and row 10 is scanned before row 12.
    EXPECT_EQ(run(1, 1, 10, 10), (Out{1, 1, 14, 10}));  // 8 and 8: the first scanned
}

TEST_F(SpotSearch, BestWindowTracksTheHighestCountUntilOneQualifies) {
    // 3 x 3 windows: counts 2 (near), 4 (far) and 3 (middle); R 5 is never reached: the first highest window
    // wins.
    paint(0, 0, 0, 30, 6, {{1, 1}, {1, 2}, {20, 1}, {21, 1}, {20, 2}, {21, 2}, {10, 1}, {11, 1}, {10, 2}});
    // The 2 x 2 group at columns 20-21, rows 1-2 has the highest count, 4. Its centre of gravity
    // truncates to (20, 1), and ret is 0 because R is not reached.
    EXPECT_EQ(run(3, 5, 0, 0), (Out{0, 4, 20, 1}));
    // R 3: the nearest window holding at least 3 wins, whatever holds more.
    EXPECT_EQ(run(3, 3, 0, 0), (Out{1, 3, 10, 1}));
}

TEST_F(SpotSearch, RecountTakesTheMarginAroundTheWindow) {
    // Spot at columns 5-7, rows 5-7 (window centre (6, 6), square 3..9); the pixel at (9, 6) is
    // inside the margin, (10, 6) outside it.
    std::vector<Dot> dots;
    for (int c = 5; c <= 7; ++c)
        for (int r = 5; r <= 7; ++r) dots.push_back({c, r});
    dots.push_back({9, 6});
    dots.push_back({10, 6});
    paint(0, 0, 0, 20, 20, dots);
    // Recount 10: columns 5*3 + 6*3 + 7*3 + 9 = 63 -> 6; rows 6*10/10 = 6. NbPixel keeps the scan count.
    EXPECT_EQ(run(3, 9, 6, 6), (Out{1, 9, 6, 6}));
    dots.push_back({9, 3});  // columns + 9 = 72 -> 6; rows 60 + 3 = 63 / 11 -> 5
    paint(0, 0, 0, 20, 20, dots);
    // The scan count stays 9 even though the recount now covers 11 pixels.
    EXPECT_EQ(run(3, 9, 6, 6), (Out{1, 9, 6, 5}));
}

TEST_F(SpotSearch, ExcludedAreasOfTheSlotsWindowOnly) {
    const vx::Hwnd a = desk->addWindow({0, 0, 100, 100}, {0, 0, 100, 100}, "A");
    const vx::Hwnd b = desk->addWindow({0, 0, 100, 100}, {0, 0, 100, 100}, "B");
    paint(0, 10, 10, 20, 20, {{4, 4}, {5, 4}, {4, 5}, {5, 5}}, a);
    // addExcludedArea ties each area to CurrentWindow at the time it is added, and only areas of
    // the slot's window apply.
    lib->m_Snapshots.CurrentWindow = b;
    lib->addExcludedArea(14, 14, 15, 15);
    // The block at slot (4, 4)-(5, 5) is screen (14, 14)-(15, 15). The area on window B leaves its
    // centre of gravity at (14, 14).
    EXPECT_EQ(run(2, 4, 10, 10), (Out{1, 4, 14, 14})) << "an area of another window changes nothing";
    EXPECT_EQ(run(1, 1, 10, 10), (Out{1, 1, 14, 14}));
    lib->m_Snapshots.CurrentWindow = a;
    lib->addExcludedArea(14, 14, 15, 15);
    // Once the area applies to A, the only ink is excluded and the nothing-counted point (8, 10)
    // comes back.
    EXPECT_EQ(run(2, 4, 10, 10), (Out{0, 0, 10 - 1 - 1, 10 - 1 + 1}));
    // Size 1 gives (10 - 1, 10 - 1) = (9, 9).
    EXPECT_EQ(run(1, 1, 10, 10), (Out{0, 0, 9, 9}));
    // Partly excluded: the window counts 2, and the recount skips the excluded pixels too.
    lib->resetExcludedAreas();
    // The area's corners are inclusive, so this excludes the block's top row: (14, 14) and (15,
    // 14).
    lib->addExcludedArea(14, 14, 15, 14);
    EXPECT_EQ(run(2, 2, 10, 10), (Out{1, 2, 14, 15}));
}

TEST_F(SpotSearch, ColorIsUsedAsGiven) {
    paint(0, 0, 0, 8, 8, {{3, 3}});
    // The search does not strip the top byte, so an exact search finds nothing and returns (0 - 1,
    // 0 - 1).
    EXPECT_EQ(run(1, 1, 0, 0, 0x01000000 | int(kInk)), (Out{0, 0, -1, -1})) << "top byte, exact";
    EXPECT_EQ(run(1, 1, 0, 0, 0x01000000 | int(kInk), 1), (Out{1, 1, 3, 3})) << "top byte, shade";
    // On a 16-bit display the stored pixels have the low bits clear, and Color is not masked.
    lib->m_Snapshots.b16Bits = true;
    paint(0, 0, 0, 8, 8, {{3, 3, 0x103050}});
    // Only the exact stored value 0x103050 matches. Color 0x123456 is not masked down to it.
    EXPECT_EQ(run(1, 1, 0, 0, 0x123456), (Out{0, 0, -1, -1}));
    EXPECT_EQ(run(1, 1, 0, 0, 0x103050), (Out{1, 1, 3, 3}));
}

// Color -1 selects the list built with addColor instead of a single colour.
TEST_F(SpotSearch, ListColoursAndShades) {
    paint(0, 0, 0, 10, 10, {{2, 2, 0x00AA00}, {7, 7, 0x0000AA}, {5, 5, 0x0000A8}});
    // An empty list matches nothing, even though the slot holds coloured dots.
    EXPECT_EQ(run(1, 1, 0, 0, -1), (Out{0, 0, -1, -1})) << "empty list";
    lib->addColor(0x0000AA);
    EXPECT_EQ(run(1, 1, 0, 0, -1), (Out{1, 1, 7, 7}));
    // A variation of 2 also accepts 0x0000A8 at (5, 5), which is nearer to (0, 0) than (7, 7)
    // under the squared distance: 50 against 98.
    EXPECT_EQ(run(1, 1, 0, 0, -1, 2), (Out{1, 1, 5, 5}));
    lib->addColor(0x00AA00);
    // With both colours listed, the nearest match is (2, 2).
    EXPECT_EQ(run(1, 1, 0, 0, -1), (Out{1, 1, 2, 2}));
}

TEST_F(SpotSearch, FarReferencePointsDoNotWrap) {
    paint(0, 0, 0, 10, 10, {{0, 9}, {9, 0}});
    // If the distances wrapped, the far corner could win. The pixel nearer the reference is
    // returned.
    EXPECT_EQ(run(1, 1, INT_MIN, INT_MAX), (Out{1, 1, 0, 9}));
    EXPECT_EQ(run(1, 1, INT_MAX, INT_MIN), (Out{1, 1, 9, 0}));
    lib->setDofusDistanceMode(true);
    EXPECT_EQ(run(1, 1, INT_MIN, INT_MAX), (Out{1, 1, 0, 9}));
    // A slot far down the coordinate range: the "nothing counted" point saturates.
    paint(1, INT_MAX - 9, INT_MAX - 9, 10, 10, {});
    // No INT_MAX-wide window fits. x = (INT_MAX - 9) - 1 - INT_MAX / 2, and y = top - 1 + INT_MAX
    // / 2 is capped at INT_MAX.
    EXPECT_EQ(run(INT_MAX, 0, 0, 0, int(kInk), 0, 1), (Out{0, 0, INT_MAX - 10 - (INT_MAX / 2), INT_MAX}));
    // The top-left 3 x 3 window is the nearest to (INT_MIN, INT_MIN). Its centre is (INT_MAX - 9)
    // + 1 in both axes.
    EXPECT_EQ(run(3, 0, INT_MIN, INT_MIN, int(kInk), 0, 1), (Out{1, 0, INT_MAX - 8, INT_MAX - 8}));
}

// Each null argument fails on its own with a named trace, and the non-null outputs are left
// untouched.
TEST_F(SpotSearch, NullPointersFailWithATrace) {
    paint(0, 0, 0, 8, 8, {{3, 3}});
    int n = 1, x = 0, y = 0;
    EXPECT_EQ(lib->genericColorSearch(1, nullptr, &x, &y, int(kInk), 0, 0), 0);
    EXPECT_EQ(lib->genericColorSearch(1, &n, nullptr, &y, int(kInk), 0, 0), 0);
    EXPECT_EQ(lib->genericColorSearch(1, &n, &x, nullptr, int(kInk), 0, 0), 0);
    EXPECT_EQ(console(),
              "GenericColorSearch : the argument NbPixel is a null pointer\n"
              "GenericColorSearch : the argument X is a null pointer\n"
              "GenericColorSearch : the argument Y is a null pointer\n");
    EXPECT_EQ(n, 1);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST_F(SpotSearch, TracesOfAFoundSpotInShadeMode) {
    // The fake counter advances by 10 per reading, so the processing time text is not "0".
    desk->counterStep = 10;
    // With a variation of 2 all three dots match: 0x112131 differs from ink by 1 per channel and
    // 0x121F2E by at most 2.
    paint(0, 100, 200, 8, 8, {{2, 2, 0x112131}, {3, 2, 0x102030}, {2, 3, 0x121F2E}});
    const vx::Hwnd wnd = lib->m_Snapshots.SnapShotTable[0].m_hWnd;
    EXPECT_EQ(run(3, 3, 104, 204, int(kInk), 2), (Out{1, 3, 102, 202}));
    char handle[16];
    std::snprintf(handle, sizeof handle, "%8X", vx::handleBits(wnd));
    // The call line gives X and Y relative to the slot (104 - 100, 204 - 200), the colour as eight
    // hex digits and 8 * 8 = 64 pixels. The detail line lists the matched pixels in screen
    // coordinates.
    const std::string expected =
        "GenericColorSearch(Size:3, NbPixel:3, X:4, Y:4, Color:00102030, ShadeVariation:2, N\xB0SS:0) 64 "
        "pixels - 0 "
        "Excluded areas\n"
        "Inside GenericColorSearch (before PostProcessing) bFound:1 XRef:5, YRef:3, hWnd:" +
        std::string(handle) +
        "\n"
        "Detail 3 pixels found inside GenericColorSearch :(102,202) (102,203) (103,202)  => 3 pixels, center "
        "(102,202)\n\n"
        "GenericColorSearch : Spot found\n\t\tBestX=102, BestY=202, BestCount=3 ScreenWidth=8 "
        "SearchWidth=8\n\n"
        "Total processing time: " +
        std::string(lib->ProcessChrono.m_szText) + "\n";
    EXPECT_EQ(console(), expected);
    EXPECT_STRNE(lib->ProcessChrono.m_szText, "0");
}

// Each mode runs the same successful search. Only which trace lines appear changes.
TEST_F(SpotSearch, TraceFlagsFollowTheMutes) {
    paint(0, 0, 0, 8, 8, {{2, 2}, {3, 2}, {2, 3}, {3, 3}});
    struct Case {
        int mode;
        std::vector<const char*> present, absent;
    };
    const Case cases[] = {
        // Muting information mutes details and results too; muting details mutes results.
        {1 | 0x10, {}, {"GenericColorSearch", "Inside", "Detail", "(2,2) "}},
        {1 | 0x20, {"GenericColorSearch(Size"}, {"Inside", "Detail", "(2,2) ", "GenericColorSearch : "}},
        {1, {"GenericColorSearch(Size", "Inside", "Detail", "(2,2) ", "GenericColorSearch : Spot found"}, {}},
    };
    for (const Case& c : cases) {
        lib->setDebugMode(c.mode);
        // Drains the text left by the previous case.
        console();
        EXPECT_EQ(run(2, 4, 0, 0).ret, 1);
        const std::string t = console();
        for (const char* p : c.present) EXPECT_NE(t.find(p), std::string::npos) << c.mode << " " << p;
        for (const char* a : c.absent) EXPECT_EQ(t.find(a), std::string::npos) << c.mode << " " << a;
    }
}

// Mode 8 sends only the result line to a box captioned DEBUG, and no other trace.
TEST_F(SpotSearch, OnlyTheResultReachesAMessageBox) {
    paint(0, 0, 0, 8, 8, {{2, 2}});
    lib->setDebugMode(8);
    EXPECT_EQ(run(1, 1, 0, 0).ret, 1);
    ASSERT_EQ(desk->messageBoxes.size(), 1u);
    EXPECT_EQ(desk->messageBoxes[0].caption, "DEBUG");
    EXPECT_EQ(desk->messageBoxes[0].text.rfind(
                  "GenericColorSearch : Spot found\n\t\tBestX=2, BestY=2, BestCount=1 ", 0),
              0u);
}

// The list search shows its colour count in the call line. When nothing is found, no detail line
// is written.
TEST_F(SpotSearch, TracesOfAListSearchThatFindsNothing) {
    paint(0, 3, 4, 5, 6, {});
    lib->addColor(0x123456);
    lib->addExcludedArea(0, 0, 0, 0);
    console();
    // Nothing counted with Size 1 gives (3 - 1, 4 - 1) = (2, 3).
    EXPECT_EQ(run(1, 1, 10, 20, -1, 0), (Out{0, 0, 2, 3}));
    char handle[16];
    std::snprintf(handle, sizeof handle, "%8X", vx::handleBits(lib->m_Snapshots.SnapShotTable[0].m_hWnd));
    EXPECT_EQ(console(),
              "GenericColorSearch(Size:1, NbPixel:1, X:7, Y:16, Color:-1 (1 colors), ShadeVariation:0, "
              "N\xB0SS:0) 30 "
              "pixels - 1 Excluded areas\n"
              "Inside GenericColorSearch (before PostProcessing) bFound:0 XRef:7, YRef:16, hWnd:" +
                  std::string(handle) +
                  "\n"
                  "GenericColorSearch : No Spot found (best count = 0)\n");
}

// A refused slot writes only the check message and still clamps 30 to 5 * 5 = 25.
TEST_F(SpotSearch, RefusedSlotTracesTheCheckOnly) {
    EXPECT_EQ(run(5, 30, 1, 2, int(kInk), 0, 1024), (Out{0, 25, 1, 2}));
    EXPECT_EQ(run(5, 30, 1, 2, int(kInk), 0, 3), (Out{0, 25, 1, 2}));
    EXPECT_EQ(console(),
              "GenericColorSearch : The SnapShot N\xB0"
              "1024 do not exist\n"
              "GenericColorSearch : The SnapShot N\xB0"
              "3 is not properly initialized\n");
}

// The window and client rectangles differ so that both clientOnly settings are exercised.
TEST_F(SpotSearch, OverlayOutlinesTheResultAndTheReference) {
    const vx::Hwnd wnd = desk->addWindow({50, 60, 250, 260}, {54, 80, 246, 256}, "W");
    std::vector<Dot> dots;
    for (int c = 4; c <= 6; ++c)
        for (int r = 4; r <= 6; ++r) dots.push_back({c, r});
    for (bool clientOnly : {true, false}) {
        SCOPED_TRACE(clientOnly ? "client" : "whole window");
        desk->drawings.clear();
        paint(0, 10, 20, 30, 30, dots, wnd, clientOnly);
        lib->setDebugMode(4);
        // The block's centre is slot (5, 5), which is screen (15, 25).
        EXPECT_EQ(run(3, 9, 1, 2), (Out{1, 9, 15, 25}));
        ASSERT_EQ(desk->drawings.size(), 3u);
        const auto& d = desk->drawings;
        EXPECT_EQ(d[0].shape, "rectangle");
        EXPECT_EQ(d[1].shape, "ellipse");
        EXPECT_EQ(d[2].shape, "ellipse");
        // The boxes around the result are ±1 and ±3 wide. The ellipse around the reference (1, 2)
        // is ±3. All coordinates are the same for both clientOnly settings, and only the kind of
        // DC changes.
        const vx::Rect expected[3] = {{14, 24, 16, 26}, {12, 22, 18, 28}, {-2, -1, 4, 5}};
        // The two shapes around the result share one pen colour, and the reference ellipse uses
        // the other.
        const uint32_t pens[3] = {0x0000FF, 0x0000FF, 0xFF0000};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(d[i].wnd, wnd);
            EXPECT_EQ(d[i].clientDc, clientOnly);
            EXPECT_FALSE(d[i].filled);
            EXPECT_EQ(d[i].penColor, pens[i]);
            EXPECT_EQ(d[i].rect.m_Left, expected[i].m_Left);
            EXPECT_EQ(d[i].rect.m_Top, expected[i].m_Top);
            EXPECT_EQ(d[i].rect.m_Right, expected[i].m_Right);
            EXPECT_EQ(d[i].rect.m_Bottom, expected[i].m_Bottom);
        }
        // Every DC obtained for drawing is released, and the fake records no misuse.
        EXPECT_EQ(desk->liveDCs(), 0);
        EXPECT_TRUE(desk->misuse.empty());
    }
    // Nothing found: nothing drawn.
    desk->drawings.clear();
    // No ink of colour 0x010101 exists, so the search fails and draws nothing.
    EXPECT_EQ(run(3, 9, 1, 2, 0x010101).ret, 0);
    EXPECT_TRUE(desk->drawings.empty());
}

TEST_F(SpotSearch, OverlayTraceAndMissingDc) {
    const vx::Hwnd wnd = desk->addWindow({0, 0, 100, 100}, {0, 0, 100, 100}, "W");
    paint(0, 0, 0, 10, 10, {{5, 5}}, wnd);
    lib->setDebugMode(4 | 1);
    console();
    run(1, 1, 7, 8);
    char line[96];
    std::snprintf(line, sizeof line, "Inside GenericColorSearch XRef:7, YRef:8, hWnd:%8X\n",
                  vx::handleBits(wnd));
    EXPECT_NE(console().find(line), std::string::npos);

    desk->drawings.clear();
    // The first GetDC fails. The search result must still come back, with no drawing, no overlay
    // trace and no DC left open.
    desk->failAfter(vx::FakeDesktop::Op::GetDC, 0);
    EXPECT_EQ(run(1, 1, 7, 8), (Out{1, 1, 5, 5}));
    EXPECT_TRUE(desk->drawings.empty());
    EXPECT_EQ(console().find("Inside GenericColorSearch XRef"), std::string::npos);
    EXPECT_EQ(desk->liveDCs(), 0);
}

TEST_F(SpotSearch, NegativeVariationCountsExactlyAndTheRecountFindsNothing) {
    std::vector<Dot> dots;
    for (int c = 4; c <= 6; ++c)
        for (int r = 4; r <= 6; ++r) dots.push_back({c, r});
    dots.push_back({5, 5, 0x102031});  // not exact: counts with no variation
    paint(0, 0, 0, 20, 20, dots);
    lib->setDebugMode(0);
    // Found: the message box, then the centre of the best window (no centre of gravity exists).
    EXPECT_EQ(run(3, 8, 0, 0, int(kInk), -1), (Out{1, 8, 5, 5}));
    ASSERT_EQ(desk->messageBoxes.size(), 1u);
    // The box shows this fixed text with the caption GenericColorSearch.
    EXPECT_EQ(desk->messageBoxes[0].text, "Zut, y'a une couille dans le potage !");
    EXPECT_EQ(desk->messageBoxes[0].caption, "GenericColorSearch");
    // Not found (R 9 out of reach): no box; still the centre of the best window.
    EXPECT_EQ(run(3, 9, 0, 0, int(kInk), -1), (Out{0, 8, 5, 5}));
    EXPECT_EQ(desk->messageBoxes.size(), 1u);
    // A non-negative variation never shows it.
    EXPECT_EQ(run(3, 9, 0, 0, int(kInk), 1).ret, 1);
    EXPECT_EQ(run(3, 8, 0, 0, int(kInk), 0).ret, 1);
    EXPECT_EQ(desk->messageBoxes.size(), 1u);
}

// The consistency box is a message box like the others: SetMessageBoxes(0) leaves it out and
// changes nothing else, in any mode.
TEST_F(SpotSearch, TheConsistencyBoxObeysSetMessageBoxes) {
    // The block and its off-by-one centre pixel are the same as in the negative-variation test
    // above.
    std::vector<Dot> dots;
    for (int c = 4; c <= 6; ++c)
        for (int r = 4; r <= 6; ++r) dots.push_back({c, r});
    dots.push_back({5, 5, 0x102031});
    paint(0, 0, 0, 20, 20, dots);
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        lib->setDebugMode(mode);
        lib->setMessageBoxes(0);
        EXPECT_EQ(run(3, 8, 0, 0, int(kInk), -1), (Out{1, 8, 5, 5}));
        EXPECT_TRUE(desk->messageBoxes.empty());
        lib->setMessageBoxes(1);
        EXPECT_EQ(run(3, 8, 0, 0, int(kInk), -1), (Out{1, 8, 5, 5}));
        ASSERT_EQ(desk->messageBoxes.size(), 1u);
        EXPECT_EQ(desk->messageBoxes[0].caption, "GenericColorSearch");
        desk->messageBoxes.clear();
    }
}

TEST_F(SpotSearch, NegativeVariationRecountTrace) {
    paint(0, 0, 0, 6, 6, {{1, 1}, {2, 1}});
    console();
    run(2, 2, 0, 0, int(kInk), -1);
    // The scan found 2 pixels, and the recount with variation -1 reports 0 before falling back to
    // the window centre (1, 1).
    EXPECT_NE(
        console().find("Detail 2 pixels found inside GenericColorSearch : => 0 pixels, center (1,1)\n\n"),
        std::string::npos);
}

}  // namespace
