// The front-ends of the spot search (single pixels, listed colours, the progressive search) and
// ColorCount.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "support/lib_fixture.h"

namespace {

constexpr uint32_t kInk = 0x102030;
constexpr uint32_t kShaded = 0x112131;  // within 1 of kInk
constexpr uint32_t kPaper = 0xFFFFFF;

// Debug mode is on, so every call writes its trace to the console, which is emptied before each
// test.
class EntryPoints : public vxtest::LibTest {
  protected:
    void SetUp() override {
        lib->setDebugMode(1);
        desk->console.clear();
    }
    static size_t occurrences(const std::string& text, const std::string& what) {
        size_t n = 0;
        // Resumes at at + 1, so overlapping occurrences are counted too.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    // 30 x 10 at (0, 0): an exact 2 x 2 block at columns 2-3, rows 2-3 and a shaded 3 x 3 block at
    // columns 20-22, rows 2-4.
    void paintTwoSpots(int n = 0) {
        // n selects the slot, defaulting to 0.
        fillSlot(n, 0, 0, 30, 10, [](int c, int r) {
            if (c >= 2 && c <= 3 && r >= 2 && r <= 3) return kInk;
            if (c >= 20 && c <= 22 && r >= 2 && r <= 4) return kShaded;
            return kPaper;
        });
    }
};

TEST_F(EntryPoints, ColorPixelSearch) {
    // Snapshot at (5, 6) with the ink at column 4, row 7.
    fillSlot(0, 5, 6, 10, 10, [](int c, int r) { return c == 4 && r == 7 ? kInk : kPaper; });
    int x = 0, y = 0;
    EXPECT_EQ(lib->colorPixelSearch(&x, &y, int(kInk), 0), 1);
    // The hit is reported in screen coordinates: 5 + 4 = 9 and 6 + 7 = 13.
    EXPECT_EQ(x, 9);
    EXPECT_EQ(y, 13);
    x = 0, y = 0;
    EXPECT_EQ(lib->colorPixelSearch(&x, &y, 0x112233, 0), 0);
    // On a miss the test expects one column left of and one row above the snapshot's origin: 5 - 1
    // and 6 - 1.
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 5);
    // Exact only: a near colour is not enough, and the top byte of Color counts.
    EXPECT_EQ(lib->colorPixelSearch(&x, &y, int(kInk + 1), 0), 0);
    EXPECT_EQ(lib->colorPixelSearch(&x, &y, int(0x01000000 | kInk), 0), 0);
}

TEST_F(EntryPoints, PixelSearchesRefuseUnderTheirOwnLabel) {
    // Both calls are refused, and the out-arguments keep their values. An out-of-range number and
    // a number that was never filled each get their own message.
    int x = 11, y = 12;
    EXPECT_EQ(lib->colorPixelSearch(&x, &y, int(kInk), 1024), 0);
    EXPECT_EQ(lib->colorsPixelSearch(&x, &y, 3), 0);
    EXPECT_EQ(x, 11);
    EXPECT_EQ(y, 12);
    EXPECT_EQ(console(),
              "ColorPixelSearch : The SnapShot N\xB0"
              "1024 do not exist\n"
              "ColorsPixelSearch : The SnapShot N\xB0"
              "3 is not properly initialized\n");
}

TEST_F(EntryPoints, NullPointersFailWithATrace) {
    fillSlot(0, 0, 0, 4, 4, [](int, int) { return kInk; });
    int v = 0;
    // Each call fails before writing anything, so v stays 0. ColorsSearch's null argument is
    // reported under the GenericColorSearch label.
    EXPECT_EQ(lib->colorPixelSearch(nullptr, &v, int(kInk), 0), 0);
    EXPECT_EQ(lib->colorsPixelSearch(&v, nullptr, 0), 0);
    EXPECT_EQ(lib->colorsSearch(2, nullptr, &v, &v, 0), 0);
    EXPECT_EQ(lib->progressiveSearch(2, nullptr, 4, &v, &v, int(kInk), 0, 0), 0);
    EXPECT_EQ(lib->progressiveSearch(2, &v, 4, nullptr, &v, int(kInk), 0, 0), 0);
    EXPECT_EQ(lib->progressiveSearch(2, &v, 4, &v, nullptr, int(kInk), 0, 0), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(console(),
              "ColorPixelSearch : the argument X is a null pointer\n"
              "ColorsPixelSearch : the argument Y is a null pointer\n"
              "GenericColorSearch : the argument NbPixel is a null pointer\n"
              "ProgressiveSearch : the argument MinPixels is a null pointer\n"
              "ProgressiveSearch : the argument XRef is a null pointer\n"
              "ProgressiveSearch : the argument YRef is a null pointer\n");
}

TEST_F(EntryPoints, ListSearchesAgreeWithEachOther) {
    fillSlot(0, 0, 0, 12, 12, [](int c, int r) {
        if (c == 9 && r == 2) return 0x0000AAu;
        if (c == 3 && r == 8) return 0x00AA00u;
        return kPaper;
    });
    lib->addColor(0x0000AA);
    lib->addColor(0x00AA00);
    int x = 0, y = 0;
    EXPECT_EQ(lib->colorsPixelSearch(&x, &y, 0), 1);
    // The expected hit (3, 8) is nearer to (0, 0) than (9, 2), both by squares (73 against 85) and
    // by the larger offset (8 against 9).
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 8);
    int n = 5, x2 = 0, y2 = 0;
    EXPECT_EQ(lib->colorsSearch(1, &n, &x2, &y2, 0), 1);
    // A 1x1 spot holds at most one pixel, so the request for 5 comes back as 1 with a success.
    EXPECT_EQ(n, 1);
    EXPECT_EQ(x2, 3);
    EXPECT_EQ(y2, 8);

    lib->resetColors();
    n = 5;
    EXPECT_EQ(lib->colorsSearch(1, &n, &x2, &y2, 0), 0);
    // With an empty list nothing is found and the count comes back as 0.
    EXPECT_EQ(n, 0);
    // Drains the trace, so the next check sees only the refusal.
    console();
    // A refused number is reported under the search's own label.
    EXPECT_EQ(lib->colorsSearch(1, &n, &x2, &y2, -1), 0);
    EXPECT_EQ(console(), "GenericColorSearch : The SnapShot N\xB0-1 do not exist\n");
}

TEST_F(EntryPoints, ColorsSearchIsTheExactListSpotSearch) {
    paintTwoSpots();
    lib->addColor(int(kShaded));
    int n = 9, x = 0, y = 0;
    // Only kShaded is listed, so the exact 2x2 ink block is ignored. The full 3x3 shaded block
    // gives 9 pixels, reported at its centre (21, 3).
    EXPECT_EQ(lib->colorsSearch(3, &n, &x, &y, 0), 1);
    EXPECT_EQ(n, 9);
    EXPECT_EQ(x, 21);
    EXPECT_EQ(y, 3);
}

struct Progressive {
    int ret, min, x, y;
};

class ProgressiveSearchTest : public EntryPoints {
  protected:
    Progressive run(int SpotSize, int MinPixels, int OptPixels, int XRef, int YRef, int Shade, int slot = 0) {
        // min, x and y are seeded with the caller's values because the search reads and writes
        // through them.
        Progressive p{0, MinPixels, XRef, YRef};
        p.ret = lib->progressiveSearch(SpotSize, &p.min, OptPixels, &p.x, &p.y, int(kInk), Shade, slot);
        return p;
    }
};

TEST_F(ProgressiveSearchTest, ExactStepEnoughNeverTriesTheShade) {
    paintTwoSpots();
    // MinPixels 3 with shade 5: the exact step finds 4 pixels in the ink block, which is more than
    // 3. The shaded step is never run.
    const Progressive p = run(3, 3, 9, 0, 0, 5);
    EXPECT_EQ(p.ret, 1);
    EXPECT_EQ(p.min, 4);  // more than MinPixels, fewer than OptPixels
    EXPECT_EQ(p.x, 2);
    EXPECT_EQ(p.y, 2);
    const std::string t = console();
    EXPECT_EQ(occurrences(t, "GenericColorSearch(Size"), 1u);
    EXPECT_NE(
        t.find(
            "ProgressiveSearch Start (SpotSize:3, MinPixels:3, OptPixels:9, XRef:0, YRef:0, Color:102030 (0 "
            "in list), ShadeVariation:5, NoSnapShot:0)\n"),
        std::string::npos)
        << t;
    EXPECT_NE(
        t.find("ProgressiveSearch (SpotSize:3, MinPixels:3, OptPixels:9, XRef:0, YRef:0, Color:102030 (0 in "
               "list), ShadeVariation:5, NoSnapShot:0): Spot found with no need of ShadeVariation "
               "\n\t\t(X,Y)=(2,"
               "2), NbPixels=4\n\nTotal processing time: 0\n"),
        std::string::npos)
        << t;
}

TEST_F(ProgressiveSearchTest, FailedExactStepRestartsFromTheCallersPoint) {
    paintTwoSpots();
    // MinPixels 4: the exact step finds exactly 4, which is not more than 4. The shaded step then
    // counts the 3x3 block within 1 of kInk and gets 9.
    const Progressive p = run(3, 4, 9, 0, 0, 5);
    EXPECT_EQ(p.ret, 1);
    EXPECT_EQ(p.min, 9);
    EXPECT_EQ(p.x, 21);
    EXPECT_EQ(p.y, 3);
    const std::string t = console();
    // Both searches start from the caller's point with the caller's OptPixels.
    EXPECT_EQ(
        occurrences(t, "GenericColorSearch(Size:3, NbPixel:9, X:0, Y:0, Color:00102030, ShadeVariation:0,"),
        1u);
    EXPECT_EQ(
        occurrences(t, "GenericColorSearch(Size:3, NbPixel:9, X:0, Y:0, Color:00102030, ShadeVariation:5,"),
        1u);
    EXPECT_NE(t.find("ProgressiveSearch Step 1 Failed (4/[4,9] pixels found)\n"), std::string::npos) << t;
    EXPECT_NE(
        t.find("ProgressiveSearch (SpotSize:3, MinPixels:4, OptPixels:9, XRef:21, YRef:3, Color:102030 (0 in "
               "list), ShadeVariation:5, NoSnapShot:0): Spot found \n\t\t(X,Y)=(21,3), NbPixels=9\n\nTotal "
               "processing time: 0\n"),
        std::string::npos)
        << t;
}

TEST_F(ProgressiveSearchTest, CountEqualToMinimumIsNotEnough) {
    paintTwoSpots();
    // Shade 0 allows no second step. The result is 0, but min, x and y still report the best exact
    // spot.
    const Progressive p = run(3, 4, 9, 0, 0, 0);
    EXPECT_EQ(p.ret, 0);
    EXPECT_EQ(p.min, 4);
    EXPECT_EQ(p.x, 2);
    EXPECT_EQ(p.y, 2);
    const std::string t = console();
    EXPECT_EQ(occurrences(t, "GenericColorSearch(Size"), 1u);
    EXPECT_NE(
        t.find("ProgressiveSearch (SpotSize:3, MinPixels:4, OptPixels:9, XRef:2, YRef:2, Color:102030 (0 in "
               "list), ShadeVariation:0, NoSnapShot:0): Spot NOT found \n\t\tBest spot : (X,Y)=(2,2), "
               "NbPixels=4\n\nTotal processing time: 0\n"),
        std::string::npos)
        << t;
}

TEST_F(ProgressiveSearchTest, BothStepsFailing) {
    paintTwoSpots();
    // The shaded step finds 9, only equal to MinPixels 9, so both steps fail. Both searches still
    // appear in the trace.
    const Progressive p = run(3, 9, 9, 0, 0, 5);
    EXPECT_EQ(p.ret, 0);
    EXPECT_EQ(p.min, 9);  // the shade step's count, equal to MinPixels
    EXPECT_EQ(p.x, 21);
    EXPECT_EQ(p.y, 3);
    EXPECT_EQ(occurrences(console(), "GenericColorSearch(Size"), 2u);
}

TEST_F(ProgressiveSearchTest, OptimumAboveTheSpotAreaIsLowered) {
    paintTwoSpots();
    // OptPixels 100 is lowered to the spot area 3 x 3 = 9 in both steps, as the two NbPixel:9
    // trace lines show.
    const Progressive p = run(3, 4, 100, 0, 0, 5);
    EXPECT_EQ(p.ret, 1);
    EXPECT_EQ(p.min, 9);
    EXPECT_EQ(occurrences(console(), "GenericColorSearch(Size:3, NbPixel:9, "), 2u);
}

TEST_F(ProgressiveSearchTest, RefusedSnapshotIsNoSuccess) {
    for (int shade : {0, 5}) {
        // Slot 4 was never filled. Even with shade 5 only one refused search is traced, and all
        // out-arguments keep their values.
        const Progressive p = run(3, 2, 9, 7, 8, shade, 4);
        EXPECT_EQ(p.ret, 0);
        EXPECT_EQ(p.min, 2);
        EXPECT_EQ(p.x, 7);
        EXPECT_EQ(p.y, 8);
        const std::string t = console();
        EXPECT_EQ(occurrences(t,
                              "GenericColorSearch : The SnapShot N\xB0"
                              "4 is not properly initialized\n"),
                  1u);
        char refused[200];
        std::snprintf(
            refused, sizeof refused,
            "ProgressiveSearch (SpotSize:3, MinPixels:2, OptPixels:9, XRef:7, YRef:8, Color:102030 (0 in "
            "list), ShadeVariation:%d, NoSnapShot:4): Search refused\n",
            shade);
        EXPECT_NE(t.find(refused), std::string::npos) << t;
    }
}

TEST_F(EntryPoints, ColorCountExactAndShade) {
    const uint32_t row[] = {0x102030, 0x112131, 0x0F1F2F, 0x122030, 0x01102030, 0x102030};
    fillSlot(0, 0, 0, 6, 1, [&](int c, int) { return row[c]; });
    struct Case {
        int color, shade, count;
    };
    const Case cases[] = {
        {0x102030, 0, 2},   {0x102030, -4, 2},  // exact, all 32 bits
        {0x55102030, 0, 2},                     // Color's top byte is masked off
        {0x102030, 1, 5},                       // 0x112131, 0x0F1F2F and the top-byte pixel; not 0x122030
        {0x102030, 2, 6},   {0x000000, 0, 0},
    };
    // Shade 1 matches the two exact pixels, 0x112131 and 0x0F1F2F (each channel within 1), and the
    // pixel with a top byte. 0x122030 is 2 off in one channel and only joins at shade 2.
    for (const Case& c : cases)
        EXPECT_EQ(lib->colorCount(c.color, 0, c.shade), c.count) << c.color << " " << c.shade;
    console();
    lib->colorCount(0x102030, 0, 1);
    // This trace line ends without a newline.
    EXPECT_EQ(console(), "ColorCount(color:102030, SnapShot:0, ShadeVariation:1) : 5 pixels Found in 0.");
}

TEST_F(EntryPoints, ColorCountMasksOn16BitsAndIgnoresAreas) {
    // No excluded area reduces the count, even one covering the whole snapshot. The two colours
    // become equal only under the 16-bit setting.
    fillSlot(0, 0, 0, 3, 1, [](int c, int) { return c == 1 ? 0x123456u : 0x103050u; });
    lib->addExcludedArea(0, 0, 10, 10);
    EXPECT_EQ(lib->colorCount(0x123456, 0, 0), 1);
    lib->m_Snapshots.b16Bits = true;
    EXPECT_EQ(lib->colorCount(0x123456, 0, 0), 2);
}

TEST_F(EntryPoints, ColorCountFailures) {
    fillSlot(0, 0, 0, 3, 1, [](int, int) { return 0xFFFFFFu; });
    lib->addColor(0xFFFFFF);
    console();
    EXPECT_EQ(lib->colorCount(-1, 0, 0), 0);
    // Colour -1 fails and is reported as a colour failure even with slot 2000, so the colour is
    // checked before the slot.
    EXPECT_EQ(lib->colorCount(-1, 2000, 5), 0);
    EXPECT_EQ(console(), "ColorCount(color:-1) => Failed\nColorCount(color:-1) => Failed\n");
    // An unfilled slot and an out-of-range one each write two lines: the snapshot message and a
    // failure line naming the slot.
    EXPECT_EQ(lib->colorCount(0xFFFFFF, 5, 0), 0);
    EXPECT_EQ(lib->colorCount(0xFFFFFF, INT_MIN, 0), 0);
    EXPECT_EQ(console(),
              "ColorCount : The SnapShot N\xB0"
              "5 is not properly initialized\n"
              "ColorCount(Invalid SnapShot 5) => Failed\n"
              "ColorCount : The SnapShot N\xB0-2147483648 do not exist\n"
              "ColorCount(Invalid SnapShot -2147483648) => Failed\n");
}

}  // namespace
