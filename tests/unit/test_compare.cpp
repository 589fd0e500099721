// Change detection: HasChanged, LocalizeChanges, KeepChanges and KeepColor on the fake desktop.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "compare/compare_kernels.h"
#include "support/lib_fixture.h"

namespace {

using vx::CSnapShot;

// A 10 x 4 picture whose pixels all differ from each other: pixel (c, r) = 0x010000 * r + c + 1.
uint32_t base(int c, int r) { return static_cast<uint32_t>(0x010000 * r + c + 1); }

// Tracing to the console only: the fake keeps each message exactly as formatted.
class Compare : public vxtest::LibTest {
  protected:
    // The console is emptied after the mode is set, so each test's first console() comparison
    // starts from nothing.
    void SetUp() override {
        lib->setDebugMode(1);
        desk->console.clear();
    }
    // Slots 1 and 2: the same 10 x 4 area at (L, T) of `wnd`; slot 2 differs where `changed` says.
    template <class F>
    void fillPair(F changed, vx::Hwnd wnd = nullptr, bool clientOnly = true) {
        // Slot 1 always holds the base picture. Slot 2 puts 0xA0B0C0 plus the column at each
        // flagged pixel, a value no base pixel has, so every flagged pixel really differs and its
        // value tells its column.
        fillSlot(1, L, T, 10, 4, base, wnd, clientOnly);
        fillSlot(
            2, L, T, 10, 4, [&](int c, int r) { return changed(c, r) ? 0xA0B0C0u + c : base(c, r); }, wnd,
            clientOnly);
    }
    struct Box {
        int result, left, top, right, bottom, count;
    };
    // The outputs start at -7 so a test can tell whether localizeChanges wrote them: refusals
    // leave -7, while a comparison with no change writes zeros.
    Box localize(int n1 = 1, int n2 = 2) {
        Box b{-7, -7, -7, -7, -7, -7};
        b.result = lib->localizeChanges(n1, n2, &b.left, &b.top, &b.right, &b.bottom, &b.count);
        return b;
    }
    // This copies the slot's whole buffer, pixelCount() values, as it stands after a call that may
    // have rewritten it.
    std::vector<uint32_t> pixels(int n) {
        const CSnapShot& s = lib->m_Snapshots.SnapShotTable[n];
        return std::vector<uint32_t>(s.m_pPixels, s.m_pPixels + s.pixelCount());
    }

    // Placing the snapshots away from the origin separates the offsets HasChanged reports (x, y)
    // from the screen coordinates LocalizeChanges reports (L + x, T + y).
    static constexpr int L = 100, T = 50;
};

// With no counterStep the fake counter stays still, so the processing time reads "0", as the
// chrono rows do for zero ticks.
TEST_F(Compare, SnapshotAgainstItself) {
    fillSlot(1, L, T, 10, 4, base);
    EXPECT_EQ(lib->hasChanged(1, 1), 0);
    EXPECT_EQ(
        console(),
        "HasChanged(1, 1) 40 pixels \xE0 traiter\nHasChanged : NO Change detected\n\nProcessing time: 0\n");

    // Identical snapshots are not a refusal: the result is 0 and all five outputs are written as
    // 0.
    const Box b = localize(1, 1);
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(b.left, 0);
    EXPECT_EQ(b.top, 0);
    EXPECT_EQ(b.right, 0);
    EXPECT_EQ(b.bottom, 0);
    EXPECT_EQ(b.count, 0);
    EXPECT_EQ(console(),
              "LocalizeChanges(1, 1) 40 pixels to process\nLocalizeChanges : No changes detected\n");

    // KeepChanges writes into the first snapshot, zeroing every pixel equal in both; here that is
    // all 40.
    EXPECT_EQ(lib->keepChanges(1, 1), 0);
    EXPECT_EQ(pixels(1), std::vector<uint32_t>(40, 0));
    EXPECT_EQ(console(), "KeepChanges(1, 1) 40 pixels to process\n");
}

// One changed pixel at several places: the corners, both ends of a row, and either side of the
// 64-pixel blocks the scan works in (a 70 x 3 snapshot puts index 63 and 64 in one row).
TEST_F(Compare, OneChangedPixel) {
    const struct {
        int w, h, x, y;
    } cases[] = {{10, 4, 0, 0},  {10, 4, 9, 3},  {10, 4, 9, 0},  {10, 4, 0, 1}, {10, 4, 4, 2},
                 {70, 3, 63, 0}, {70, 3, 64, 0}, {70, 3, 69, 2}, {1, 1, 0, 0},  {1, 200, 0, 130}};
    // The 1 x 200 case puts the change at index 130, in the third 64-pixel block of a one-column
    // snapshot.
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " at " << k.x << "," << k.y);
        fillSlot(1, L, T, k.w, k.h, base);
        fillSlot(2, L, T, k.w, k.h,
                 [&](int c, int r) { return c == k.x && r == k.y ? 0x00ABCDEFu : base(c, r); });
        EXPECT_EQ(lib->hasChanged(1, 2), 1);
        char expected[256];
        // %6x pads the old colour to six places, so base(0, 0) = 1 prints as five spaces and a 1.
        std::snprintf(
            expected, sizeof expected,
            "HasChanged(1, 2) %d pixels \xE0 traiter\nHasChanged : Some changes detected\nFirst difference "
            "in %d,%d\n\tIts color changed from %6x to abcdef\n\nProcessing time: 0\n",
            k.w * k.h, k.x, k.y, base(k.x, k.y));
        EXPECT_EQ(console(), expected);

        // A single change gives a rectangle whose left equals its right and whose top equals its
        // bottom, all in screen coordinates.
        const Box b = localize();
        EXPECT_EQ(b.result, 1);
        EXPECT_EQ(b.left, L + k.x);
        EXPECT_EQ(b.right, L + k.x);
        EXPECT_EQ(b.top, T + k.y);
        EXPECT_EQ(b.bottom, T + k.y);
        EXPECT_EQ(b.count, 1);
        std::snprintf(
            expected, sizeof expected,
            "LocalizeChanges(1, 2) %d pixels to process\nLocalizeChanges : 1 pixels have changed in the "
            "rectangle [%d, %d, %d, %d]\n\nProcessing time : 0\n",
            k.w * k.h, L + k.x, T + k.y, L + k.x, T + k.y);
        EXPECT_EQ(console(), expected);

        // After KeepChanges the changed pixel holds slot 2's value and every other pixel is 0.
        EXPECT_EQ(lib->keepChanges(1, 2), 1);
        // This drains the console so the next case starts with it empty.
        console();
        std::vector<uint32_t> image(static_cast<size_t>(k.w) * k.h, 0);
        image[static_cast<size_t>(k.y) * k.w + k.x] = 0x00ABCDEF;
        EXPECT_EQ(pixels(1), image);
    }
}

TEST_F(Compare, SeveralDifferences) {
    // Row 1 at column 5, then a pixel further left and lower, then one further right: the bounding
    // box takes each edge from a different pixel.
    fillPair([](int c, int r) { return (c == 5 && r == 1) || (c == 2 && r == 3) || (c == 8 && r == 2); });
    EXPECT_EQ(lib->hasChanged(1, 2), 1);
    // The first difference in row order is (5, 1); its old value base(5, 1) = 0x010006 prints as "
    // 10006".
    EXPECT_NE(console().find("First difference in 5,1\n\tIts color changed from  10006 to a0b0c5\n"),
              std::string::npos);

    // The bounding box takes its left and bottom from (2, 3), its top from (5, 1) and its right
    // from (8, 2).
    const Box b = localize();
    EXPECT_EQ(b.result, 1);
    EXPECT_EQ(b.left, L + 2);
    EXPECT_EQ(b.top, T + 1);
    EXPECT_EQ(b.right, L + 8);
    EXPECT_EQ(b.bottom, T + 3);
    EXPECT_EQ(b.count, 3);

    EXPECT_EQ(lib->keepChanges(1, 2), 3);
    const std::vector<uint32_t> p = pixels(1);
    EXPECT_EQ(p[1 * 10 + 5], 0xA0B0C5u);
    EXPECT_EQ(p[2 * 10 + 8], 0xA0B0C8u);
    EXPECT_EQ(p[3 * 10 + 2], 0xA0B0C2u);
    EXPECT_EQ(p[0], 0u);
}

// A changed pixel whose new value is 0 still counts, though the image cannot show it.
TEST_F(Compare, ChangeToZeroIsCounted) {
    fillSlot(1, L, T, 10, 4, base);
    fillSlot(2, L, T, 10, 4, [](int c, int r) { return c == 3 && r == 0 ? 0u : base(c, r); });
    // The count is 1 although slot 1 ends all zero, since the kept value is itself 0.
    EXPECT_EQ(lib->keepChanges(1, 2), 1);
    EXPECT_EQ(pixels(1), std::vector<uint32_t>(40, 0));
}

TEST_F(Compare, DifferencesInExcludedAreasOnly) {
    // Changes at (2, 1) and (7, 3), both inside areas of the window; an area of another window at
    // the same place excludes nothing.
    fillPair([](int c, int r) { return (c == 2 && r == 1) || (c == 7 && r == 3); });
    // Excluded areas are inclusive and in screen coordinates: this one covers exactly the pixel at
    // (2, 1).
    lib->addExcludedArea(L + 2, T + 1, L + 2, T + 1);
    lib->addExcludedArea(L + 6, T + 2, L + 9, T + 3);
    console();
    EXPECT_EQ(lib->hasChanged(1, 2), 0);
    EXPECT_NE(console().find("HasChanged : NO Change detected\n"), std::string::npos);
    const Box b = localize();
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(b.left + b.top + b.right + b.bottom + b.count, 0);
    // KeepChanges still counts and keeps both excluded changes.
    EXPECT_EQ(lib->keepChanges(1, 2), 2);  // KeepChanges does not look at excluded areas

    // Only the second change excluded: the first is reported.
    fillPair([](int c, int r) { return (c == 2 && r == 1) || (c == 7 && r == 3); });
    // Resetting clears the earlier areas; the new one covers only (7, 3), leaving (2, 1) as the
    // first and only change.
    lib->resetExcludedAreas();
    lib->addExcludedArea(L + 7, T + 3, L + 7, T + 3);
    console();
    EXPECT_EQ(lib->hasChanged(1, 2), 1);
    EXPECT_NE(console().find("First difference in 2,1\n"), std::string::npos);
    const Box c = localize();
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.count, 1);
    EXPECT_EQ(c.left, L + 2);
    EXPECT_EQ(c.right, L + 2);

    // Areas recorded for another window do not apply.
    const vx::Hwnd other = desk->addWindow({0, 0, 50, 50}, {0, 0, 50, 50});
    lib->resetExcludedAreas();
    // The area is added after switching to another window, so it belongs to that window. The
    // slots, filled without a window, still report both changes.
    lib->setHWnd(other, true);
    lib->addExcludedArea(0, 0, 1000, 1000);
    const Box d = localize();
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.count, 2);
}

TEST_F(Compare, SameRectangleOfAnotherWindow) {
    const vx::Hwnd a = desk->addWindow({0, 0, 300, 300}, {0, 0, 300, 300});
    const vx::Hwnd b = desk->addWindow({0, 0, 300, 300}, {0, 0, 300, 300});
    fillSlot(1, L, T, 10, 4, base, a);
    fillSlot(
        2, L, T, 10, 4, [](int c, int r) { return r == 2 ? 0u : base(c, r); }, b);
    // HasChanged compares the pixels despite the different windows. LocalizeChanges and
    // KeepChanges refuse the pair, tracing one line and leaving outputs and pixels untouched.
    EXPECT_EQ(lib->hasChanged(1, 2), 1);  // windows are not compared here
    console();

    const Box box = localize();
    EXPECT_EQ(box.result, 0);
    EXPECT_EQ(box.left, -7);  // refused: the outputs are not touched
    EXPECT_EQ(box.count, -7);
    EXPECT_EQ(console(), "LocalizeChanges : The two SnapShots are not on the same area or Window\n");
    EXPECT_EQ(lib->keepChanges(1, 2), 0);
    EXPECT_EQ(console(), "KeepChanges : The two SnapShots are not on the same area or Window\n");
    EXPECT_EQ(pixels(1)[0], base(0, 0));
}

// Every case differs from slot 1 in one edge or in place. HasChanged refuses with its own
// position-or-size message; the other two use the shared area-or-window message.
TEST_F(Compare, RectanglesDifferingInOneEdge) {
    // Slot 2 moves one edge; the shifted case keeps the size but not the place.
    const struct {
        int left, top, w, h;
    } cases[] = {{L + 1, T, 9, 4}, {L, T + 1, 10, 3}, {L, T, 9, 4}, {L, T, 10, 3}, {L + 1, T, 10, 4}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.left << "," << k.top << " " << k.w << "x" << k.h);
        fillSlot(1, L, T, 10, 4, base);
        fillSlot(2, k.left, k.top, k.w, k.h, base);
        console();
        EXPECT_EQ(lib->hasChanged(1, 2), 0);
        EXPECT_EQ(console(), "HasChanged : Position or size of the two SnapShots is not the same\n");
        const Box b = localize();
        EXPECT_EQ(b.result, 0);
        EXPECT_EQ(b.left, -7);
        EXPECT_EQ(console(), "LocalizeChanges : The two SnapShots are not on the same area or Window\n");
        EXPECT_EQ(lib->keepChanges(1, 2), 0);
        EXPECT_EQ(console(), "KeepChanges : The two SnapShots are not on the same area or Window\n");
        EXPECT_EQ(pixels(1)[0], base(0, 0));
    }
}

// Slot numbers -1 and 1024 fall outside the table, and 5 was never filled. "(1)" or "(2)" marks
// which argument was refused; when both are bad only the first is reported. LocalizeChanges traces
// its refusals under the label "DetectChanges".
TEST_F(Compare, BadSnapshotNumbers) {
    fillSlot(1, L, T, 10, 4, base);
    fillSlot(2, L, T, 10, 4, base);
    const struct {
        int n1, n2;
        const char* which;  // label suffix and number reported
    } cases[] = {
        {-1, 2, " (1) : The SnapShot N\xB0-1 do not exist\n"},
        {1024, 2,
         " (1) : The SnapShot N\xB0"
         "1024 do not exist\n"},
        {5, 2,
         " (1) : The SnapShot N\xB0"
         "5 is not properly initialized\n"},
        {1, -1, " (2) : The SnapShot N\xB0-1 do not exist\n"},
        {1, 1024,
         " (2) : The SnapShot N\xB0"
         "1024 do not exist\n"},
        {1, 5,
         " (2) : The SnapShot N\xB0"
         "5 is not properly initialized\n"},
        {-1, 1024, " (1) : The SnapShot N\xB0-1 do not exist\n"},  // only the first is reported
        {INT_MIN, INT_MAX, " (1) : The SnapShot N\xB0-2147483648 do not exist\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.n1 << ", " << k.n2);
        EXPECT_EQ(lib->hasChanged(k.n1, k.n2), 0);
        EXPECT_EQ(console(), std::string("HasChanged") + k.which);
        const Box b = localize(k.n1, k.n2);
        EXPECT_EQ(b.result, 0);
        EXPECT_EQ(b.left, -7);
        EXPECT_EQ(b.count, -7);
        EXPECT_EQ(console(), std::string("DetectChanges") + k.which);
        EXPECT_EQ(lib->keepChanges(k.n1, k.n2), 0);
        EXPECT_EQ(console(), std::string("KeepChanges") + k.which);
    }
    // The refused KeepChanges calls leave slot 1's pixels as filled.
    EXPECT_EQ(pixels(1)[5], base(5, 0));
    // KeepColor has a single slot argument, so its refusals carry no "(1)" mark.
    EXPECT_EQ(lib->keepColor(-1, 0, 0), 0);
    EXPECT_EQ(console(), "KeepColor : The SnapShot N\xB0-1 do not exist\n");
    EXPECT_EQ(lib->keepColor(6, 0, 0), 0);
    EXPECT_EQ(console(),
              "KeepColor : The SnapShot N\xB0"
              "6 is not properly initialized\n");
    // The refusals are errors: they reach a "DEBUG" message box as well.
    ASSERT_FALSE(desk->messageBoxes.empty());
    EXPECT_EQ(desk->messageBoxes.back().caption, "DEBUG");
}

// Any single null output pointer refuses the whole call: the result is 0 and none of the other
// four outputs is written.
TEST_F(Compare, NullOutputPointersOfLocalizeChanges) {
    fillPair([](int c, int r) { return c == 1 && r == 1; });
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        int v[5] = {-7, -7, -7, -7, -7};
        int* p[5] = {&v[0], &v[1], &v[2], &v[3], &v[4]};
        p[k] = nullptr;
        EXPECT_EQ(lib->localizeChanges(1, 2, p[0], p[1], p[2], p[3], p[4]), 0);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i], -7);
        EXPECT_EQ(console(),
                  "LocalizeChanges(1, 2) : left, top, right, bottom and NbChangedPixels must all point to an "
                  "int\n");
    }
}

// The processing time is measured from the entry checks to the result: one tick of the counter step
// between the restart and the reading (25 ticks at 10 MHz).
TEST_F(Compare, ProcessingTimeRunsFromTheEntry) {
    fillPair([](int c, int r) { return c == 0 && r == 3; });
    // Each counter read advances 25 ticks, so the one interval from entry to result reads 2.5 µs.
    // HasChanged writes "Processing time:" and LocalizeChanges "Processing time :".
    desk->counterStep = 25;
    lib->hasChanged(1, 2);
    EXPECT_NE(console().find("\n\nProcessing time: 2.500\xB5S\n"), std::string::npos);
    localize();
    EXPECT_NE(console().find("\n\nProcessing time : 2.500\xB5S\n"), std::string::npos);
}

// Debug mode 4 adds overlays. HasChanged draws one unfilled ellipse, pen 0x0000FF, spanning 6
// pixels on each side of the first change in screen coordinates. LocalizeChanges draws the
// bounding rectangle, pen 0xFF0000. Both draw on the client DC only when the snapshots were
// client-only, and every DC taken is released.
TEST_F(Compare, Overlays) {
    const vx::Hwnd wnd = desk->addWindow({0, 0, 300, 300}, {4, 20, 296, 296});
    lib->setDebugMode(4 | 1);
    for (const bool clientOnly : {true, false}) {
        SCOPED_TRACE(clientOnly);
        desk->drawings.clear();
        fillPair([](int c, int r) { return (c == 3 && r == 1) || (c == 6 && r == 2); }, wnd, clientOnly);
        EXPECT_EQ(lib->hasChanged(1, 2), 1);
        ASSERT_EQ(desk->drawings.size(), 1u);
        const auto& e = desk->drawings[0];
        EXPECT_EQ(e.shape, "ellipse");
        EXPECT_EQ(e.wnd, wnd);
        EXPECT_EQ(e.clientDc, clientOnly);
        EXPECT_EQ(e.penColor, 0x0000FFu);
        EXPECT_FALSE(e.filled);
        EXPECT_EQ(e.rect.m_Left, L + 3 - 6);
        EXPECT_EQ(e.rect.m_Top, T + 1 - 6);
        EXPECT_EQ(e.rect.m_Right, L + 3 + 6);
        EXPECT_EQ(e.rect.m_Bottom, T + 1 + 6);

        localize();
        ASSERT_EQ(desk->drawings.size(), 2u);
        const auto& r = desk->drawings[1];
        EXPECT_EQ(r.shape, "rectangle");
        EXPECT_EQ(r.wnd, wnd);
        EXPECT_EQ(r.clientDc, clientOnly);
        EXPECT_EQ(r.penColor, 0xFF0000u);
        EXPECT_FALSE(r.filled);
        EXPECT_EQ(r.rect.m_Left, L + 3);
        EXPECT_EQ(r.rect.m_Top, T + 1);
        EXPECT_EQ(r.rect.m_Right, L + 6);
        EXPECT_EQ(r.rect.m_Bottom, T + 2);
        EXPECT_EQ(desk->liveDCs(), 0);
        EXPECT_TRUE(desk->misuse.empty());
    }
    // Nothing changed: nothing drawn. KeepChanges never draws.
    desk->drawings.clear();
    fillSlot(1, L, T, 10, 4, base, wnd);
    fillSlot(2, L, T, 10, 4, base, wnd);
    lib->hasChanged(1, 2);
    localize();
    fillPair([](int c, int) { return c == 0; }, wnd);
    lib->keepChanges(1, 2);
    EXPECT_TRUE(desk->drawings.empty());
}

TEST_F(Compare, OverlayWithoutADeviceContext) {
    const vx::Hwnd wnd = desk->addWindow({0, 0, 300, 300}, {0, 0, 300, 300});
    fillPair([](int c, int r) { return c == 3 && r == 1; }, wnd);
    lib->setDebugMode(4 | 1);
    // With GetDC failing, HasChanged says nothing, while LocalizeChanges traces the failure before
    // its result line and still reports the change.
    desk->failAfter(vx::FakeDesktop::Op::GetDC);
    console();
    EXPECT_EQ(lib->hasChanged(1, 2), 1);  // silently undrawn
    EXPECT_EQ(console().find("GetDC"), std::string::npos);
    const Box b = localize();
    EXPECT_EQ(b.result, 1);
    EXPECT_EQ(b.count, 1);
    char expected[128];
    std::snprintf(expected, sizeof expected, "LocalizeChanges(1, 2) : GetDC(%8X) failed\n",
                  vx::handleBits(wnd));
    const std::string text = console();
    const size_t at = text.find(expected);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_LT(at, text.find("LocalizeChanges : 1 pixels have changed"));  // before the result
    EXPECT_TRUE(desk->drawings.empty());
    EXPECT_EQ(desk->liveDCs(), 0);
}

// KeepColor: pixels of a 4 x 2 snapshot against the colour and tolerance given.
TEST_F(Compare, KeepColor) {
    // The keep masks read bit i as pixel i. Exact 0x102030 keeps pixels 0 and 5. Shade 1 adds
    // 0x112131 and 0x0F1F2F (pixels 1 and 6), and shade 2 adds 0x122030 (pixel 2). Against black
    // at 254, only white and 0x00FF00 have a channel 255 away, so pixels 4 and 7 go.
    const uint32_t in[8] = {0x102030, 0x112131, 0x122030, 0x000000, 0xFFFFFF, 0x102030, 0x0F1F2F, 0x00FF00};
    const struct {
        const char* what;
        std::vector<uint32_t> list;
        int Color, v;
        unsigned keep;  // bit i: pixel i kept
    } cases[] = {
        {"exact", {}, 0x102030, 0, 0b00100001},
        {"exact colour with a top byte matches nothing", {}, 0x7F102030, 0, 0},
        {"shade 1", {}, 0x102030, 1, 0b01100011},
        {"shade ignores the top byte", {}, 0x7F102030, 1, 0b01100011},
        {"shade 2", {}, 0x102030, 2, 0b01100111},
        {"negative shade matches nothing", {}, 0x102030, -1, 0},
        {"shade 255 keeps all", {}, 0x102030, 255, 0xFF},
        {"shade 254 against black", {}, 0x000000, 254, 0b01101111},
        {"empty list", {}, -1, 0, 0},
        {"empty list, shade", {}, -1, 10, 0},
        {"list exact", {0x00FF00, 0xFFFFFF}, -1, 0, 0b10010000},
        {"list shade", {0x00FF00, 0x112131}, -1, 1, 0b10100111},
        {"list, negative shade", {0x102030}, -1, -3, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        lib->resetColors();
        for (uint32_t c : k.list) lib->addColor(static_cast<int>(c));
        // The slot is refilled for every case because keepColor zeroes its rejected pixels in
        // place.
        fillSlot(3, 0, 0, 4, 2, [&](int c, int r) { return in[r * 4 + c]; });
        console();
        unsigned kept = 0;
        // The expected return is the number of set bits in the mask.
        for (int i = 0; i < 8; ++i) kept += (k.keep >> i) & 1;
        EXPECT_EQ(lib->keepColor(3, k.Color, k.v), static_cast<int>(kept));
        const std::vector<uint32_t> p = pixels(3);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], (k.keep >> i) & 1 ? in[i] : 0u) << "pixel " << i;
        EXPECT_EQ(console(), "");  // nothing traced on success
    }
}

// The colour is used as given on a 16-bit display: only pixels equal to it in all bits are kept.
TEST_F(Compare, KeepColorDoesNotMaskTheColour) {
    // Neither the colour nor the pixels are masked: 0x103030 is 0x173737 after masking, yet
    // 0x173737 keeps only its two equal pixels and 0x103030 keeps only pixel 0.
    lib->m_Snapshots.b16Bits = true;
    fillSlot(3, 0, 0, 3, 1, [](int c, int) { return c == 0 ? 0x103030u : 0x173737u; });
    EXPECT_EQ(lib->keepColor(3, 0x173737, 0), 2);
    fillSlot(3, 0, 0, 3, 1, [](int c, int) { return c == 0 ? 0x103030u : 0x173737u; });
    EXPECT_EQ(lib->keepColor(3, 0x103030, 0), 1);
}

// Every kernel body this machine runs, against plain loops, on buffers of every length up to a few
// blocks and at every offset of the first difference.
TEST(CompareKernels, EveryBodyAgreesWithPlainLoops) {
    uint32_t seed = 12345;
    // A fixed seed and linear congruential step make every run test the same buffers.
    auto rnd = [&] { return seed = seed * 1103515245u + 12345u; };
    for (const vx::CpuLevel level : vxtest::CpuLevels()) {
        const vx::CompareKernels& k = vx::compareKernelsFor(level);
        SCOPED_TRACE(k.m_Name);
        for (size_t n = 0; n <= 200; ++n) {
            std::vector<uint32_t> a(n), c(n);
            // Values limited to 0x00030303 repeat often, so exact matches occur and shade tests
            // see small channel differences.
            for (size_t i = 0; i < n; ++i) a[i] = c[i] = rnd() & 0x00030303;
            for (size_t i = 0; i < n; ++i)
                if (rnd() % 17 == 0) c[i] ^= 1u << (rnd() % 32);
            // The differences, block by block.
            std::vector<size_t> found;
            uint64_t mask = 0;
            // m_NextDifferenceBlock returns the next block at or after `block` holding a
            // difference and sets one mask bit per differing pixel. A value at or past the block
            // count (n + 63) / 64 ends the walk.
            for (size_t block = 0;
                 (block = k.m_NextDifferenceBlock(a.data(), c.data(), n, block, &mask)) < (n + 63) / 64;
                 ++block)
                for (size_t bit = 0; bit < 64; ++bit)
                    if (mask >> bit & 1) found.push_back(block * 64 + bit);
            std::vector<size_t> expected;
            for (size_t i = 0; i < n; ++i)
                if (a[i] != c[i]) expected.push_back(i);
            ASSERT_EQ(found, expected) << "n=" << n;

            std::vector<uint32_t> kept = a;
            // m_KeepChanges returns the number of differing pixels, leaving slot 2's value there
            // and 0 wherever the two agree.
            ASSERT_EQ(k.m_KeepChanges(kept.data(), c.data(), n), expected.size());
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(kept[i], a[i] == c[i] ? 0u : c[i]);

            // A colour taken from the buffer's middle makes exact matches likely; an empty buffer
            // uses a fixed colour.
            const uint32_t color = n ? a[n / 2] : 0x010203;
            for (int v : {0, 1, 2, 200, 254}) {
                std::vector<uint32_t> p = a;
                const size_t got =
                    v == 0 ? k.m_KeepExact(p.data(), n, color) : k.m_KeepShade(p.data(), n, color, v);
                size_t want = 0;
                for (size_t i = 0; i < n; ++i) {
                    const bool keep = v == 0 ? a[i] == color : vx::ShadeMatch(a[i], color, v);
                    want += keep;
                    ASSERT_EQ(p[i], keep ? a[i] : 0u) << "v=" << v << " i=" << i;
                }
                ASSERT_EQ(got, want);
            }

            std::vector<uint8_t> keep(n + 1, 0xEE);
            std::vector<uint32_t> p = a;
            size_t want = 0;
            // Each mask byte is set to 1 or 0, and the count of ones is what m_KeepMatched must
            // return while zeroing the other pixels.
            for (size_t i = 0; i < n; ++i) want += keep[i] = rnd() % 3 == 0;
            ASSERT_EQ(k.m_KeepMatched(p.data(), keep.data(), n), want);
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(p[i], keep[i] ? a[i] : 0u) << "kept by mask, i=" << i;
        }
    }
}

}  // namespace
