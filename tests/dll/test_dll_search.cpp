// The colour search through the real DLL under Wine: spots painted in a real window found at their
// window coordinates, client-only and whole-window, an excluded area hiding one of them, the red
// outline of a found spot read back from the screen, the recount's message box, the low byte of the
// distance-mode flag, and ColorCount's 16-bit mask.
#include <windows.h>

#include <string>
#include <vector>

#include "dll_host.h"

namespace dlltest {
namespace {

constexpr int kW = 80;
constexpr int kH = 60;
constexpr uint32_t kInk = 0x37C5A9;  // low bits set in every channel: masked at 16 bits
constexpr uint32_t kPaper = 0x000000;

// Two 5 x 5 spots: A at columns 10-14, rows 10-14 (centre (12, 12)), B at columns 60-64, rows 40-44
// (centre (62, 42)).
std::vector<uint32_t> twoSpots() {
    std::vector<uint32_t> p(static_cast<size_t>(kW) * kH, kPaper);
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c)
            if ((c >= 10 && c <= 14 && r >= 10 && r <= 14) || (c >= 60 && c <= 64 && r >= 40 && r <= 44))
                p[static_cast<size_t>(r) * kW + c] = kInk;
    return p;
}

// Screen pixels read back through GetPixel: at 16 bits its expansion of the low bits differs from
// the capture's, so only the bits every depth keeps are compared.
bool sameOnScreen(uint32_t a, uint32_t b) { return (a & 0xF8F8F8) == (b & 0xF8F8F8); }

struct Found {
    int ret, n, x, y;
};

class DllSearch : public DllTest {
  protected:
    // Captures the client area of `win` into `slot` and learns the ink as the capture stores it
    // (masked at 16 bits, the palette's nearest colour at 8).
    void capture(PatternWindow& win, int slot, POINT inkAt = POINT{10, 10}) {
        api.SetHWnd(win.hwnd(), 1);
        ASSERT_EQ(api.SnapShot(0, 0, kW - 1, kH - 1, slot), 1);
        ink = static_cast<uint32_t>(api.VxGetPixel(inkAt.x, inkAt.y, slot));
        ASSERT_NE(ink, static_cast<uint32_t>(api.VxGetPixel(0, 0, slot)));
    }
    Found search(int Size, int NbPixel, int X, int Y, int slot, int Shade = 0) {
        Found f{0, NbPixel, X, Y};
        f.ret = api.GenericColorSearch(Size, &f.n, &f.x, &f.y, static_cast<int>(ink), Shade, slot);
        return f;
    }
    uint32_t ink = 0;
};

#define EXPECT_FOUND(f, RET, N, X, Y) \
    do {                              \
        const Found got = (f);        \
        EXPECT_EQ(got.ret, RET);      \
        EXPECT_EQ(got.n, N);          \
        EXPECT_EQ(got.x, X);          \
        EXPECT_EQ(got.y, Y);          \
    } while (0)

TEST_F(DllSearch, SpotsInTheClientArea) {
    PatternWindow win(100, 120, kW, kH, "Veskar search");
    win.show(twoSpots());
    capture(win, 0);
    EXPECT_FOUND(search(5, 25, 0, 0, 0), 1, 25, 12, 12);
    EXPECT_FOUND(search(5, 25, kW - 1, kH - 1, 0), 1, 25, 62, 42);
    EXPECT_FOUND(search(1, 1, 0, 0, 0), 1, 1, 10, 10);
    EXPECT_FOUND(search(6, 30, 0, 0, 0), 0, 25, 12, 12);  // no 6 x 6 window holds 30
    // A rectangle that starts right of spot A: results stay in window coordinates.
    ASSERT_EQ(api.SnapShot(20, 5, kW - 1, kH - 1, 1), 1);
    EXPECT_FOUND(search(5, 25, 0, 0, 1), 1, 25, 62, 42);
}

TEST_F(DllSearch, SpotsInWholeWindowCoordinates) {
    PatternWindow win(110, 130, kW, kH, "Veskar search whole");
    win.show(twoSpots());
    capture(win, 0);
    api.SetHWnd(win.hwnd(), 0);
    const POINT o = clientOffset(win.hwnd());
    ASSERT_GT(o.y, 0);
    ASSERT_EQ(api.SnapShot(o.x, o.y, o.x + kW - 1, o.y + kH - 1, 2), 1);
    EXPECT_FOUND(search(5, 25, o.x, o.y, 2), 1, 25, o.x + 12, o.y + 12);
    EXPECT_FOUND(search(5, 25, o.x + kW, o.y + kH, 2), 1, 25, o.x + 62, o.y + 42);
}

TEST_F(DllSearch, ExcludedAreaHidesASpot) {
    PatternWindow win(100, 120, kW, kH, "Veskar search excluded");
    win.show(twoSpots());
    // An area recorded for another window changes nothing.
    api.SetHWnd(GetDesktopWindow(), 1);
    api.AddExcludedArea(10, 10, 14, 14);
    capture(win, 0);
    EXPECT_FOUND(search(5, 25, 0, 0, 0), 1, 25, 12, 12);
    EXPECT_FOUND(search(1, 1, 0, 0, 0), 1, 1, 10, 10);

    api.AddExcludedArea(10, 10, 14, 14);
    EXPECT_TRUE(api.IsExcluded(12, 12, win.hwnd()));
    EXPECT_FOUND(search(5, 25, 0, 0, 0), 1, 25, 62, 42);
    EXPECT_FOUND(search(1, 1, 0, 0, 0), 1, 1, 60, 40);
    api.ResetExcludedAreas();
    EXPECT_FOUND(search(5, 25, 0, 0, 0), 1, 25, 12, 12);
}

TEST_F(DllSearch, FoundSpotIsOutlinedInRedOnTheScreen) {
    PatternWindow win(140, 150, kW, kH, "Veskar search outline");
    win.show(twoSpots());
    POINT tl = {0, 0};
    ClientToScreen(win.hwnd(), &tl);
    capture(win, 0);
    const uint32_t inkOnScreen = screenPixel(tl.x + 12, tl.y + 12);
    const uint32_t paperOnScreen = screenPixel(tl.x + 20, tl.y + 20);
    const uint32_t red = displayed(0xFF0000), blue = displayed(0x0000FF);
    auto settle = [] {
        GdiFlush();
        pump(50);  // Wine shows what was drawn on a window once its thread handles messages
    };

    // Overlays off, or nothing found: the screen is left alone.
    EXPECT_FOUND(search(5, 25, 30, 20, 0), 1, 25, 12, 12);
    api.SetDebugMode(4);
    int n = 25, x = 30, y = 20;
    const int never = static_cast<int>(0x01000000 | ink);  // a top byte never matches exactly
    EXPECT_EQ(api.GenericColorSearch(5, &n, &x, &y, never, 0, 0), 0);
    settle();
    EXPECT_EQ(screenPixel(tl.x + 10, tl.y + 10), inkOnScreen);

    EXPECT_FOUND(search(5, 25, 30, 20, 0), 1, 25, 12, 12);
    settle();
    // The rectangle (10, 10, 14, 14): GDI draws its left and top edges and stops before the others.
    for (int i = 10; i <= 13; ++i) {
        EXPECT_TRUE(sameOnScreen(screenPixel(tl.x + 10, tl.y + i), red)) << "left edge " << i;
        EXPECT_TRUE(sameOnScreen(screenPixel(tl.x + i, tl.y + 10), red)) << "top edge " << i;
    }
    EXPECT_EQ(screenPixel(tl.x + 12, tl.y + 12), inkOnScreen);  // hollow
    EXPECT_EQ(screenPixel(tl.x + 20, tl.y + 20), paperOnScreen);
    // A blue circle around the reference point (30, 20).
    int blues = 0;
    for (int cy = 17; cy <= 23; ++cy)
        for (int cx = 27; cx <= 33; ++cx)
            blues += sameOnScreen(screenPixel(tl.x + cx, tl.y + cy), blue) ? 1 : 0;
    EXPECT_GT(blues, 4);
    EXPECT_EQ(screenPixel(tl.x + 30, tl.y + 20), paperOnScreen);
    EXPECT_EQ(GetFileAttributesA("TRACER.TXT"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(DllSearch, NegativeVariationShowsTheRecountBox) {
    PatternWindow win(100, 120, kW, kH, "Veskar search box");
    win.show(twoSpots());
    capture(win, 0);
    BoxWatcher watcher;
    // Counted exactly, recounted as nothing: the box, then the centre of the spot's window.
    EXPECT_FOUND(search(5, 25, 0, 0, 0, -1), 1, 25, 12, 12);
    const auto boxes = watcher.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, "GenericColorSearch");
    EXPECT_EQ(boxes[0].second, "Zut, y'a une couille dans le potage !");
}

TEST_F(DllSearch, OnlyTheLowByteOfTheDistanceModeCounts) {
    PatternWindow win(100, 120, kW, kH, "Veskar search isometric");
    std::vector<uint32_t> p(static_cast<size_t>(kW) * kH, kPaper);
    p[30 * kW + 34] = kInk;  // (34, 30): 16 normally, 8 in Dofus mode from (30, 30)
    p[32 * kW + 30] = kInk;  // (30, 32): 4 normally, 8 in Dofus mode
    win.show(p);
    capture(win, 0, POINT{34, 30});
    // A host that passes a full int, as a script engine may.
    auto setMode = reinterpret_cast<void(WINAPI*)(int)>(GetProcAddress(dll, "setDofusDistanceMode"));
    ASSERT_NE(setMode, nullptr);
    struct Case {
        int flag, x, y;
    };
    for (const Case& c : {Case{1, 34, 30}, Case{256, 30, 32}, Case{257, 34, 30}, Case{0, 30, 32}}) {
        setMode(c.flag);
        EXPECT_FOUND(search(1, 1, 30, 30, 0), 1, 1, c.x, c.y);
    }
}

TEST_F(DllSearch, ColorCountMasksTheColourAt16Bits) {
    PatternWindow win(100, 120, kW, kH, "Veskar count");
    win.show(twoSpots());
    capture(win, 0);
    // At 16 bits the stored pixels lost their low bits and the colour given is masked the same way.
    if (screenDepth() == 16) {
        EXPECT_NE(ink, kInk);
    }
    const int color = static_cast<int>(screenDepth() == 8 ? ink : kInk);
    EXPECT_EQ(api.ColorCount(color, 0, 0), 50);
    EXPECT_EQ(api.ColorCount(-1, 0, 0), 0);
    EXPECT_EQ(api.ColorCount(color, 9, 0), 0);
}

}  // namespace
}  // namespace dlltest
