// CropSnapShot and the ImageSearch entry point: what the crop keeps, the rules of a match (exact in
// 32 bits, shades, ignored and transparent pixels, excluded areas, misses, ties), bad input, the
// traces and the overlay. The scan itself is compared with the reference in
// test_image_search_differential.cpp.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "support/lib_fixture.h"
#include "support/reference_image_search.h"

namespace {

// The background and mark colours of the scene; neither has a set top byte.
constexpr uint32_t kPaper = 0xF0F0F0;
constexpr uint32_t kInk = 0x204060;

// Each test traces to the console (mode 1) and has a 300 x 300 window whose frame and client area
// coincide.
class ImageSearchTest : public vxtest::LibTest {
  protected:
    void SetUp() override {
        lib->setDebugMode(1);
        wnd = desk->addWindow({0, 0, 300, 300}, {0, 0, 300, 300}, "scene");
    }
    // A 40 x 30 snapshot at window (10, 20) of paper with a 3 x 2 mark of ink and one odd pixel at
    // columns 7-9, rows 5-6, in slot 0.
    vx::CSnapShot& scene(int n = 0) {
        // Slot coordinates become window coordinates by adding the slot's (10, 20). The mark
        // covers window columns 17-19 and rows 25-26, the odd green pixel sits at (19, 26), and
        // the slot is marked as a whole-window picture.
        vx::CSnapShot& s = fillSlot(
            n, 10, 20, 40, 30,
            [](int c, int r) {
                if (c == 9 && r == 6) return 0x00FF00u;
                return c >= 7 && c <= 9 && r >= 5 && r <= 6 ? kInk : kPaper;
            },
            wnd, false);
        // The slot's top-left lies at screen (110, 220), so window and screen differ by (100,
        // 200).
        s.m_ScreenX = 110;
        s.m_ScreenY = 220;
        return s;
    }
    vxref::RefSlot ref(int n) {
        const vx::CSnapShot& s = lib->m_Snapshots.SnapShotTable[n];
        return {s.m_pPixels, s.m_Width, s.m_Height, s.m_Left, s.m_Top, s.m_hWnd};
    }
    vx::Hwnd wnd = nullptr;
};

// Each crop keeps the source's window and whole-window flag, and moves the screen origin by the
// crop's offset: (12, 21) gives (112, 221).
TEST_F(ImageSearchTest, CropKeepsTheWindowAndTakesTheRectangle) {
    struct Case {
        int left, top, right, bottom, dest;
    };
    const Case cases[] = {
        {10, 20, 49, 49, 1},  // the whole slot
        {17, 25, 19, 26, 2},  // the mark
        {49, 49, 49, 49, 3},  // the last pixel
        {10, 20, 10, 49, 4},  // the first column
        {12, 21, 40, 23, 0},  // into its own slot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dest);
        // Slot 0 is refilled each round so that every case crops the same scene, including the
        // last, which writes its crop back into slot 0.
        scene();
        const std::vector<uint32_t> expected = vxref::CropPixels(ref(0), c.left, c.top, c.right, c.bottom);
        ASSERT_EQ(lib->cropSnapShot(0, c.left, c.top, c.right, c.bottom, c.dest), 1);
        const vx::CSnapShot& d = lib->m_Snapshots.SnapShotTable[c.dest];
        vxtest::expectFilledSlotConsistent(d);
        EXPECT_EQ(std::vector<uint32_t>(d.m_pPixels, d.m_pPixels + d.pixelCount()), expected);
        EXPECT_EQ(d.m_Left, c.left);
        EXPECT_EQ(d.m_Top, c.top);
        EXPECT_EQ(d.m_Right, c.right);
        EXPECT_EQ(d.m_Bottom, c.bottom);
        EXPECT_EQ(d.m_hWnd, wnd);
        EXPECT_FALSE(d.m_bClientOnly);
        EXPECT_EQ(d.m_ScreenX, 110 + c.left - 10);
        EXPECT_EQ(d.m_ScreenY, 220 + c.top - 20);
    }
    // The last crop's trace: (12, 21)-(40, 23) is 40 - 12 + 1 = 29 by 23 - 21 + 1 = 3 pixels.
    EXPECT_NE(console().find("CropSnapShot(src:0, (12,21,40,23), dest:0) => 29x3 pixels\n"),
              std::string::npos);
}

TEST_F(ImageSearchTest, CropRefusesBadInputAndLeavesTheDestination) {
    struct Case {
        int src, left, top, right, bottom, dest;
        const char* error;
    };
    // The rectangle is in window coordinates and must lie within (10, 20)-(49, 49). An edge one
    // past it on any side, an inverted pair or the int extremes are refused, as are empty or
    // out-of-range slots.
    const Case cases[] = {
        {0, 9, 20, 20, 30, 1, "the rectangle is not inside the SnapShot (10,20,49,49)"},
        {0, 10, 19, 20, 30, 1, "the rectangle is not inside the SnapShot"},
        {0, 10, 20, 50, 30, 1, "the rectangle is not inside the SnapShot"},
        {0, 10, 20, 20, 50, 1, "the rectangle is not inside the SnapShot"},
        {0, 21, 20, 20, 30, 1, "the rectangle is not inside the SnapShot"},  // inverted
        {0, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 1, "the rectangle is not inside the SnapShot"},
        {5, 10, 20, 20, 30, 1,
         "CropSnapShot : The SnapShot N\xB0"
         "5 is not properly initialized"},
        {1024, 10, 20, 20, 30, 1,
         "CropSnapShot : The SnapShot N\xB0"
         "1024 do not exist"},
        {0, 10, 20, 20, 30, -1, "NoDest is not in proper range [0 - 1023]"},
        {0, 10, 20, 20, 30, 1024, "NoDest is not in proper range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        scene();
        // Slot 1, the usual destination, gets a 2 x 2 fill whose origin, width and pixel 3 must
        // survive each refusal, while slot 0 keeps its 40 columns.
        fillSlot(1, 3, 4, 2, 2, [](int, int) { return 0x123456u; });
        console();
        EXPECT_EQ(lib->cropSnapShot(c.src, c.left, c.top, c.right, c.bottom, c.dest), 0);
        EXPECT_NE(console().find(c.error), std::string::npos);
        const vx::CSnapShot& d = lib->m_Snapshots.SnapShotTable[1];
        EXPECT_EQ(d.m_Left, 3);
        EXPECT_EQ(d.m_Width, 2);
        EXPECT_EQ(d.m_pPixels[3], 0x123456u);
        EXPECT_EQ(lib->m_Snapshots.SnapShotTable[0].m_Width, 40);
    }
}

TEST_F(ImageSearchTest, FindsACropWhereItIsInWindowCoordinates) {
    scene();
    // The crop (16, 24)-(20, 27) is 5 x 4: the 3 x 2 mark with a one-pixel paper border.
    ASSERT_EQ(lib->cropSnapShot(0, 16, 24, 20, 27, 1), 1);  // the mark with a paper border
    // Move the mark within slot 0: the crop must now be found at its new place.
    vx::CSnapShot& s = scene();
    for (int r = 0; r < 30; ++r)
        for (int c = 0; c < 40; ++c) s.m_pPixels[r * 40 + c] = kPaper;
    // The mark is redrawn at slot columns 30-32, rows 15-16, with its green pixel at the same
    // corner, so the bordered picture starts at slot (29, 14), which is window (39, 34).
    for (int r = 15; r <= 16; ++r)
        for (int c = 30; c <= 32; ++c) s.m_pPixels[r * 40 + c] = kInk;
    s.m_pPixels[16 * 40 + 32] = 0x00FF00;
    int x = 0, y = 0;
    // This searches picture 1 in snapshot 0 from the reference point (0, 0), with no shade, no
    // ignored colour (-1) and no misses; x and y come back as the match's window position.
    EXPECT_EQ(lib->imageSearch(1, &x, &y, 0, -1, 0, 0), 1);
    EXPECT_EQ(x, 10 + 29);
    EXPECT_EQ(y, 20 + 14);
    // The crop searched in itself: its own rectangle.
    x = y = 0;
    // Here snapshot 1 is the picture itself, so the match is its own origin.
    EXPECT_EQ(lib->imageSearch(1, &x, &y, 0, -1, 0, 1), 1);
    EXPECT_EQ(x, 16);
    EXPECT_EQ(y, 24);
}

// Each picture is one row of 3 pixels; the mark's second row, ink, ink, green, is the target at
// (17, 26).
TEST_F(ImageSearchTest, MatchRules) {
    scene();
    auto picture = [&](std::vector<uint32_t> px, int w) {
        fillSlot(1, 0, 0, w, static_cast<int>(px.size()) / w, [&](int c, int r) { return px[r * w + c]; });
    };
    struct Case {
        const char* what;
        std::vector<uint32_t> px;
        int w, shade, trans, misses, found;
        int y = 26;  // the mark's second row, unless the ignored pixel lets its first row match
    };
    // near differs from ink by 1 in each channel, top2 is ink with top byte 2, and clear is green
    // with top byte 1, which marks a transparent pixel.
    const uint32_t near = kInk + 0x010101, top2 = 0x02000000 | kInk, clear = 0x01000000 | 0x00FF00;
    // Row 25 is all ink, so a picture whose third pixel is not compared matches there too. That
    // row, nearer the reference point (0, 0), is the one returned.
    const Case cases[] = {
        {"exact", {kInk, kInk, 0x00FF00}, 3, 0, -1, 0, 1},
        {"a shade is no exact match", {near, kInk, 0x00FF00}, 3, 0, -1, 0, 0},
        {"within the shade", {near, kInk, 0x00FF00}, 3, 1, -1, 0, 1},
        {"exact compares the top byte", {top2, kInk, 0x00FF00}, 3, 0, -1, 0, 0},
        {"a shade ignores the top byte", {top2, kInk, 0x00FF00}, 3, 1, -1, 0, 1},
        {"a miss allowed", {near, kInk, 0x00FF00}, 3, 0, -1, 1, 1},
        {"transparent pixels never count", {kInk, kInk, clear}, 3, 0, -1, 0, 1, 25},
        {"the ignored colour", {kInk, kInk, 0x0000FF}, 3, 0, 0x0000FF, 0, 1, 25},
        {"-1 ignores nothing", {kInk, kInk, 0xFFFFFFFF}, 3, 0, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        picture(c.px, c.w);
        int x = 0, y = 0;
        EXPECT_EQ(lib->imageSearch(1, &x, &y, c.shade, c.trans, c.misses, 0), c.found);
        if (c.found) {
            EXPECT_EQ(x, 17);
            EXPECT_EQ(y, c.y);
        } else {
            EXPECT_EQ(x, 0);
            EXPECT_EQ(y, 0);
        }
    }
}

TEST_F(ImageSearchTest, ExcludedPixelsMissAndTiesGoToTheFirstInRowOrder) {
    // A 9 x 9 slot at (0, 0) with ink where column and row are both 1 modulo 4, and a 1 x 1 ink
    // picture.
    fillSlot(
        0, 0, 0, 9, 9, [](int c, int r) { return (c % 4 == 1 && r % 4 == 1) ? kInk : kPaper; }, wnd);
    fillSlot(1, 0, 0, 1, 1, [](int, int) { return kInk; });
    // Ink at (1,1), (5,1), (1,5), (5,5); from (3, 3) all four lie at the same distance.
    int x = 3, y = 3;
    EXPECT_EQ(lib->imageSearch(1, &x, &y, 0, -1, 0, 0), 1);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 1);
    // The area is added with the slot's window as target. (0, 0)-(4, 4) covers (1, 1), so the next
    // pixel in row order, (5, 1), wins.
    lib->setHWnd(wnd, true);
    lib->addExcludedArea(0, 0, 4, 4);  // takes (1, 1)
    x = 3, y = 3;
    EXPECT_EQ(lib->imageSearch(1, &x, &y, 0, -1, 0, 0), 1);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 1);
    // An excluded pixel under a pixel of the picture is a miss, even where the colours agree.
    x = 3, y = 3;
    EXPECT_EQ(lib->imageSearch(1, &x, &y, 0, -1, 0, 0), 1);
    // This area covers all four ink pixels. With no misses allowed nothing is found, and with one
    // miss allowed the single excluded pixel is that miss.
    lib->addExcludedArea(0, 0, 8, 8);
    x = 3, y = 3;
    EXPECT_EQ(lib->imageSearch(1, &x, &y, 0, -1, 0, 0), 0);
    EXPECT_EQ(lib->imageSearch(1, &x, &y, 0, -1, 1, 0), 1);  // one miss allowed
    // Under a transparent pixel it does not count.
    lib->m_Snapshots.SnapShotTable[1].m_pPixels[0] = 0x01000000;
    EXPECT_EQ(lib->imageSearch(1, &x, &y, 0, -1, 0, 0), 1);
}

TEST_F(ImageSearchTest, BadInputIsRefusedWithATrace) {
    scene();
    fillSlot(1, 0, 0, 3, 2, [](int, int) { return kInk; });
    // Slot 2 is one column wider and slot 3 one row taller than the 40 x 30 snapshot.
    fillSlot(2, 0, 0, 41, 2, [](int, int) { return kInk; });
    fillSlot(3, 0, 0, 2, 31, [](int, int) { return kInk; });
    int x = 5, y = 6;
    struct Case {
        int image;
        int* X;
        int* Y;
        int shade, misses, snap;
        const char* error;
    };
    const Case cases[] = {
        {1, nullptr, &y, 0, 0, 0, "ImageSearch : the argument X is a null pointer"},
        {1, &x, nullptr, 0, 0, 0, "ImageSearch : the argument Y is a null pointer"},
        {9, &x, &y, 0, 0, 0,
         "ImageSearch (image) : The SnapShot N\xB0"
         "9 is not properly initialized"},
        {-1, &x, &y, 0, 0, 0, "ImageSearch (image) : The SnapShot N\xB0-1 do not exist"},
        {1, &x, &y, 0, 0, 8,
         "ImageSearch : The SnapShot N\xB0"
         "8 is not properly initialized"},
        {1, &x, &y, 0, 0, 1024,
         "ImageSearch : The SnapShot N\xB0"
         "1024 do not exist"},
        {1, &x, &y, -1, 0, 0, "ShadeVariation (-1) and MaxMisses (0) must not be negative"},
        {1, &x, &y, 0, INT_MIN, 0, "must not be negative"},
        {2, &x, &y, 0, 0, 0,
         "the image N\xB0"
         "2 (41x2) is larger than the SnapShot N\xB0"
         "0 (40x30)"},
        {3, &x, &y, 0, 0, 0, "is larger than the SnapShot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        console();
        // Trans is -1 throughout; every refusal returns 0 and leaves x and y at 5 and 6.
        EXPECT_EQ(lib->imageSearch(c.image, c.X, c.Y, c.shade, -1, c.misses, c.snap), 0);
        EXPECT_NE(console().find(c.error), std::string::npos);
        EXPECT_EQ(x, 5);
        EXPECT_EQ(y, 6);
    }
}

TEST_F(ImageSearchTest, TracesTheResultWithItsTimeAndOutlinesTheMatch) {
    scene();
    ASSERT_EQ(lib->cropSnapShot(0, 17, 25, 19, 26, 1), 1);
    // Adding bit 4 to mode 1 draws the match on the fake desktop, which records each drawing.
    lib->setDebugMode(1 | 4);
    desk->drawings.clear();
    console();
    // The reference point is (100, 90); the trace shows it with TransColor -1 printed as FFFFFFFF.
    int x = 100, y = 90;
    EXPECT_EQ(lib->imageSearch(1, &x, &y, 0, -1, 0, 0), 1);
    const std::string found = console();
    EXPECT_NE(
        found.find("ImageSearch(NoImage:1, X:100, Y:90, ShadeVariation:0, TransColor:FFFFFFFF, MaxMisses:0, "
                   "N\xB0SS:0) - 0 Excluded areas\n"),
        std::string::npos);
    EXPECT_NE(found.find("ImageSearch : Image found\n\t\t(X,Y)=(17,25)\n\nTotal processing time: "),
              std::string::npos);
    // There are two drawings. The first is a rectangle one pixel outside the 3 x 2 match at (17,
    // 25) on every side, (16, 24)-(21, 28), drawn on the window's DC and not the client DC, as the
    // slot's whole-window flag says.
    ASSERT_EQ(desk->drawings.size(), 2u);
    EXPECT_EQ(desk->drawings[0].shape, "rectangle");
    EXPECT_EQ(desk->drawings[0].wnd, wnd);
    EXPECT_FALSE(desk->drawings[0].clientDc);
    // Pen colours follow 0x00BBGGRR: 0x0000FF is red for the outline, and 0xFF0000 is blue for the
    // reference mark.
    EXPECT_EQ(desk->drawings[0].penColor, 0x0000FFu);
    EXPECT_EQ(desk->drawings[0].rect.m_Left, 16);
    EXPECT_EQ(desk->drawings[0].rect.m_Top, 24);
    EXPECT_EQ(desk->drawings[0].rect.m_Right, 21);
    EXPECT_EQ(desk->drawings[0].rect.m_Bottom, 28);
    EXPECT_EQ(desk->drawings[1].shape, "ellipse");  // the reference point, in blue
    EXPECT_EQ(desk->drawings[1].penColor, 0xFF0000u);
    // The reference mark's left edge is X - 3 = 97.
    EXPECT_EQ(desk->drawings[1].rect.m_Left, 97);

    desk->drawings.clear();
    // A 2 x 2 blue picture that the scene lacks gives no match, the not-found trace and nothing
    // drawn.
    fillSlot(1, 0, 0, 2, 2, [](int, int) { return 0x0000FFu; });
    EXPECT_EQ(lib->imageSearch(1, &x, &y, 0, -1, 0, 0), 0);
    EXPECT_NE(console().find("ImageSearch : Image NOT found\n\nTotal processing time: "), std::string::npos);
    EXPECT_TRUE(desk->drawings.empty());
}

}  // namespace
