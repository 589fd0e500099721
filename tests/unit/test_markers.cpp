// Circle markers: the pattern test, the anchor bounds, the nearest-anchor rule and the overlay.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "search/markers.h"
#include "support/lib_fixture.h"

namespace {

using vx::CSnapShot;

// The pattern's samples, offsets from the anchor.
const int kRing[9][2] = {{-19, 0}, {20, 0}, {-18, 0}, {19, 0}, {-17, 0}, {18, 0}, {0, -9}, {0, 9}, {0, 8}};
std::vector<std::pair<int, int>> blackSamples() {
    std::vector<std::pair<int, int>> s = {{0, -13}, {0, 13}, {-22, 0}, {23, 0}};
    for (int c = -13; c <= 14; ++c) s.push_back({c, 0});
    for (int r = -5; r <= 4; ++r) s.push_back({0, r});
    return s;
}

struct Canvas {
    Canvas(int width, int height, uint32_t background = 0)
        : w(width), h(height), px(static_cast<size_t>(width) * height, background) {}
    uint32_t& at(int c, int r) { return px[static_cast<size_t>(r) * w + c]; }
    // The nine ring samples of a marker anchored at (x, y).
    Canvas& plant(int x, int y, uint32_t color) {
        for (const auto& s : kRing) at(x + s[0], y + s[1]) = color;
        return *this;
    }
    int w, h;
    std::vector<uint32_t> px;
};

constexpr uint32_t kRed = 0xE01010, kBlue = 0x1010E0;

class Markers : public vxtest::LibTest {
  protected:
    void SetUp() override {
        lib->setDebugMode(1);
        desk->console.clear();
    }
    void put(const Canvas& k, int n = 1, vx::Hwnd wnd = nullptr, bool clientOnly = true) {
        fillSlot(
            n, L, T, k.w, k.h, [&](int c, int r) { return k.px[static_cast<size_t>(r) * k.w + c]; }, wnd,
            clientOnly);
    }
    struct Hit {
        bool found;
        int X, Y;
    };
    // Window coordinates in and out.
    Hit red(int X, int Y, bool strict, int n = 1) {
        Hit h{false, X, Y};
        h.found = lib->findRedCircle(&h.X, &h.Y, n, strict);
        return h;
    }
    Hit blue(int X, int Y, bool strict, int n = 1) {
        Hit h{false, X, Y};
        h.found = lib->findBlueCircle(&h.X, &h.Y, n, strict);
        return h;
    }

    static constexpr int L = 200, T = 100;
};

// 46 x 27 holds exactly one anchor, (22, 13); one column or row less holds none.
TEST_F(Markers, AnchorBounds) {
    const struct {
        int w, h;
        bool found;
    } cases[] = {{46, 27, true}, {45, 27, false}, {46, 26, false}, {45, 26, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.h);
        put(Canvas(k.w, k.h).plant(22, 13, kRed));
        for (bool strict : {false, true}) {
            const Hit h = red(L + 500, T - 70, strict);
            EXPECT_EQ(h.found, k.found);
            EXPECT_EQ(h.X, k.found ? L + 22 : L + 500);
            EXPECT_EQ(h.Y, k.found ? T + 13 : T - 70);
        }
        // Every pixel red: every anchor holds, so the one answer is the only anchor there is.
        put(Canvas(k.w, k.h, kRed));
        const Hit h = red(L - 1000, T + 1000, false);
        EXPECT_EQ(h.found, k.found);
        EXPECT_EQ(h.X, k.found ? L + 22 : L - 1000);
        EXPECT_EQ(h.Y, k.found ? T + 13 : T + 1000);
    }
    // One more column and row: the last anchor is (W - 24, H - 14).
    put(Canvas(47, 28, kBlue));
    const Hit h = blue(L + 1000, T + 1000, false);
    EXPECT_TRUE(h.found);
    EXPECT_EQ(h.X, L + 23);
    EXPECT_EQ(h.Y, T + 14);
    EXPECT_EQ(console(), "");  // nothing traced, found or not
}

TEST_F(Markers, RingColours) {
    const struct {
        uint32_t color;
        bool red, blue;
    } cases[] = {
        {0x800000, true, false},  {0x808000, false, false}, {0x800080, false, false},
        {0x000080, false, true},  {0x008080, false, false}, {0x000000, false, false},
        {0x010000, true, false},  {0x000001, false, true},  {0xFF800000, true, false},
        {0xFFFEFF, false, false}, {0xFEFEFF, false, true},  {0xFF0000, true, false},
        {0x7F7F80, false, true},  {0x807F7F, true, false},  {0x00FF00, false, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.color);
        EXPECT_EQ(vx::isRedRingPixel(k.color), k.red);
        EXPECT_EQ(vx::isBlueRingPixel(k.color), k.blue);
        // The same through the searches: a wide snapshot puts the marker in the vector part of a row.
        put(Canvas(120, 40).plant(70, 20, k.color));
        EXPECT_EQ(red(0, 0, false).found, k.red);
        EXPECT_EQ(blue(0, 0, false).found, k.blue);
        EXPECT_EQ(red(0, 0, true).found, k.red);
        EXPECT_EQ(vx::IsRedCircleAt(lib->m_Snapshots.SnapShotTable[1], 70, 20, false), k.red);
        EXPECT_EQ(vx::IsBlueCircleAt(lib->m_Snapshots.SnapShotTable[1], 70, 20, false), k.blue);
    }
}

// The strict test asks every black sample; the plain one none of them. Each sample in turn is made
// not black (and not red): strict fails, plain still holds. A missing ring sample fails both.
TEST_F(Markers, StrictAgainstPlain) {
    Canvas base(100, 40, 0xFF000000);  // black: the top byte does not count
    base.plant(50, 20, kRed);
    put(base);
    EXPECT_TRUE(red(0, 0, true).found);
    for (const auto& s : blackSamples()) {
        SCOPED_TRACE(testing::Message() << "black sample " << s.first << "," << s.second);
        Canvas k = base;
        k.at(50 + s.first, 20 + s.second) = 0x010101;
        put(k);
        EXPECT_FALSE(red(0, 0, true).found);
        EXPECT_TRUE(red(0, 0, false).found);
        EXPECT_FALSE(vx::IsRedCircleAt(lib->m_Snapshots.SnapShotTable[1], 50, 20, true));
        EXPECT_TRUE(vx::IsRedCircleAt(lib->m_Snapshots.SnapShotTable[1], 50, 20, false));
    }
    for (const auto& s : kRing) {
        SCOPED_TRACE(testing::Message() << "ring sample " << s[0] << "," << s[1]);
        Canvas k = base;
        k.at(50 + s[0], 20 + s[1]) = 0;
        put(k);
        EXPECT_FALSE(red(0, 0, true).found);
        EXPECT_FALSE(red(0, 0, false).found);
    }
    // A marker in a busy picture: found by the plain test only.
    Canvas busy(100, 40);
    for (size_t i = 0; i < busy.px.size(); ++i)
        busy.px[i] = static_cast<uint32_t>(i * 2654435761u) & 0x3F3F00;  // never blue
    busy.plant(50, 20, kBlue);
    put(busy);
    const Hit h = blue(0, 0, false);
    EXPECT_TRUE(h.found);
    EXPECT_EQ(h.X, L + 50);
    EXPECT_FALSE(blue(0, 0, true).found);
}

TEST_F(Markers, EqualDistancesKeepTheFirstColumnThenTheFirstRow) {
    for (bool isometric : {false, true}) {
        SCOPED_TRACE(isometric);
        lib->setDofusDistanceMode(isometric);
        // Same row, 30 columns either side of the reference point: the left one.
        put(Canvas(160, 60).plant(50, 30, kRed).plant(110, 30, kRed));
        Hit h = red(L + 80, T + 30, true);
        EXPECT_TRUE(h.found);
        EXPECT_EQ(h.X, L + 50);
        EXPECT_EQ(h.Y, T + 30);
        // Same column, 12 rows above and below: the upper one.
        put(Canvas(160, 60).plant(80, 18, kRed).plant(80, 42, kRed));
        h = red(L + 80, T + 30, true);
        EXPECT_EQ(h.X, L + 80);
        EXPECT_EQ(h.Y, T + 18);
        // 10 columns right and 10 rows up against 10 columns left and 10 rows down: the visit goes
        // column by column, so the lower-left one comes first.
        put(Canvas(160, 60).plant(90, 20, kRed).plant(70, 40, kRed));
        h = red(L + 80, T + 30, true);
        EXPECT_EQ(h.X, L + 70);
        EXPECT_EQ(h.Y, T + 40);
        // Nearer beats the order of visit.
        put(Canvas(160, 60).plant(50, 30, kRed).plant(109, 30, kRed));
        h = red(L + 80, T + 30, true);
        EXPECT_EQ(h.X, L + 109);
    }
}

// 10 rows below the reference point (100 or 40) against 15 columns to its side (225 or 30).
TEST_F(Markers, IsometricAgainstOrdinaryDistance) {
    put(Canvas(200, 70).plant(100, 40, kRed).plant(115, 30, kRed));
    lib->setDofusDistanceMode(false);
    Hit h = red(L + 100, T + 30, false);
    EXPECT_EQ(h.X, L + 100);
    EXPECT_EQ(h.Y, T + 40);
    lib->setDofusDistanceMode(true);
    h = red(L + 100, T + 30, false);
    EXPECT_EQ(h.X, L + 115);
    EXPECT_EQ(h.Y, T + 30);
}

// A ring thicker than the samples holds at many anchors: the nearest is returned, wherever the
// reference point lies, extreme ones included.
TEST_F(Markers, ManyAnchorsAndFarReferencePoints) {
    put(Canvas(100, 60, kRed));  // anchors 22..76 x 13..46
    const struct {
        int X, Y;
        bool isometric;
        int x, y;  // expected, snapshot-relative
    } cases[] = {
        {L + 50, T + 30, false, 50, 30},
        {L - 5, T + 30, false, 22, 30},
        {L + 500, T - 500, false, 76, 13},
        {INT_MAX, INT_MAX, false, 76, 46},
        {INT_MAX, INT_MAX, true, 22, 46},  // rows weigh double: every column of the last row ties
        {INT_MIN, INT_MIN, false, 22, 13},
        {INT_MIN, INT_MIN, true, 22, 13},
        {INT_MIN, T + 30, false, 22, 30},
        {INT_MIN, T + 30, true, 22, 13},  // columns dominate: every row of the first column ties
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.X << "," << k.Y << " isometric " << k.isometric);
        lib->setDofusDistanceMode(k.isometric);
        const Hit h = red(k.X, k.Y, false);
        EXPECT_TRUE(h.found);
        EXPECT_EQ(h.X, L + k.x);
        EXPECT_EQ(h.Y, T + k.y);
    }
}

TEST_F(Markers, BadSnapshotNumbersAndNullPointers) {
    put(Canvas(100, 40).plant(50, 20, kRed));
    const struct {
        int n;
        const char* message;
    } cases[] = {
        {-1, " : The SnapShot N\xB0-1 do not exist\n"},
        {1024,
         " : The SnapShot N\xB0"
         "1024 do not exist\n"},
        {2,
         " : The SnapShot N\xB0"
         "2 is not properly initialized\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.n);
        Hit h = red(7, 8, false, k.n);
        EXPECT_FALSE(h.found);
        EXPECT_EQ(h.X, 7);
        EXPECT_EQ(h.Y, 8);
        EXPECT_EQ(console(), std::string("FindRedCircle") + k.message);
        h = blue(7, 8, true, k.n);
        EXPECT_FALSE(h.found);
        EXPECT_EQ(h.X, 7);
        EXPECT_EQ(console(), std::string("FindBlueCircle") + k.message);
    }
    int v = 3;
    EXPECT_FALSE(lib->findRedCircle(nullptr, &v, 1, false));
    EXPECT_FALSE(lib->findRedCircle(&v, nullptr, 1, true));
    EXPECT_EQ(console(),
              "FindRedCircle : X and Y must both point to an int\nFindRedCircle : X and Y must both point to "
              "an int\n");
    EXPECT_FALSE(lib->findBlueCircle(nullptr, nullptr, 1, false));
    EXPECT_EQ(console(), "FindBlueCircle : X and Y must both point to an int\n");
    EXPECT_FALSE(lib->findBlueCircle(nullptr, nullptr, 1024, false));  // the slot is checked first
    EXPECT_EQ(console(),
              "FindBlueCircle : The SnapShot N\xB0"
              "1024 do not exist\n");
    EXPECT_EQ(v, 3);
}

TEST_F(Markers, OverlaySquare) {
    const vx::Hwnd wnd = desk->addWindow({0, 0, 500, 400}, {8, 30, 492, 392});
    lib->setDebugMode(4 | 1);
    const struct {
        bool red, clientOnly;
        uint32_t colorref;
    } cases[] = {
        {true, true, 0x0000FF}, {true, false, 0x0000FF}, {false, true, 0xFF0000}, {false, false, 0xFF0000}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.red << k.clientOnly);
        desk->drawings.clear();
        put(Canvas(100, 40).plant(60, 25, k.red ? kRed : kBlue), 1, wnd, k.clientOnly);
        const Hit h = k.red ? red(0, 0, true) : blue(0, 0, true);
        ASSERT_TRUE(h.found);
        ASSERT_EQ(desk->drawings.size(), 1u);
        const auto& d = desk->drawings[0];
        EXPECT_EQ(d.shape, "rectangle");
        EXPECT_EQ(d.wnd, wnd);
        EXPECT_EQ(d.clientDc, k.clientOnly);
        EXPECT_TRUE(d.filled);
        EXPECT_EQ(d.penColor, k.colorref);
        EXPECT_EQ(d.brushColor, k.colorref);
        EXPECT_EQ(d.rect.m_Left, L + 60 - 10);
        EXPECT_EQ(d.rect.m_Top, T + 25 - 10);
        EXPECT_EQ(d.rect.m_Right, L + 60 + 10);
        EXPECT_EQ(d.rect.m_Bottom, T + 25 + 10);
        EXPECT_EQ(desk->liveDCs(), 0);
        EXPECT_TRUE(desk->misuse.empty());
    }
    // Nothing found: nothing drawn. No DC: nothing drawn, the same answer, nothing said.
    desk->drawings.clear();
    put(Canvas(100, 40), 1, wnd);
    EXPECT_FALSE(red(0, 0, false).found);
    put(Canvas(100, 40).plant(60, 25, kRed), 1, wnd);
    desk->failAfter(vx::FakeDesktop::Op::GetDC);
    console();
    const Hit h = red(0, 0, false);
    EXPECT_TRUE(h.found);
    EXPECT_EQ(h.X, L + 60);
    EXPECT_TRUE(desk->drawings.empty());
    EXPECT_EQ(console(), "");
}

}  // namespace
