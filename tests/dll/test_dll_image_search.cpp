// The picture search through the real DLL under Wine: a piece of a real window cut with CropSnapShot,
// the window redrawn with the piece elsewhere, and ImageSearch finding it where it now is, in window
// coordinates; the red outline just outside the match read back from the screen.
#include <windows.h>

#include <vector>

#include "dll_host.h"

namespace dlltest {
namespace {

constexpr int kW = 120;
constexpr int kH = 90;
constexpr int kPieceW = 12;
constexpr int kPieceH = 10;

// Stripes of two greys, with a piece of four strong colours (distinct at every depth) whose top-left
// corner is at (px, py).
std::vector<uint32_t> sceneWithPieceAt(int px, int py) {
    static const uint32_t kColors[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
    std::vector<uint32_t> p(static_cast<size_t>(kW) * kH);
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c) {
            uint32_t v = (c / 3 + r / 2) % 2 ? 0x808080 : 0xC0C0C0;
            if (c >= px && c < px + kPieceW && r >= py && r < py + kPieceH)
                v = kColors[((c - px) / 3 + (r - py) / 2 * 2) % 4];
            p[static_cast<size_t>(r) * kW + c] = v;
        }
    return p;
}

class DllImageSearch : public DllTest {};

TEST_F(DllImageSearch, FindsACroppedPieceWhereTheWindowNowShowsIt) {
    PatternWindow win(60, 80, kW, kH, "Veskar image search");
    win.show(sceneWithPieceAt(15, 20));
    api.SetHWnd(win.hwnd(), 1);
    ASSERT_EQ(api.SnapShot(0, 0, kW - 1, kH - 1, 0), 1);
    ASSERT_EQ(api.CropSnapShot(0, 15, 20, 15 + kPieceW - 1, 20 + kPieceH - 1, 1), 1);
    int x = 0, y = 0;
    EXPECT_EQ(api.ImageSearch(1, &x, &y, 0, -1, 0, 0), 1);
    EXPECT_EQ(x, 15);
    EXPECT_EQ(y, 20);

    win.show(sceneWithPieceAt(80, 55));
    ASSERT_EQ(api.SnapShot(0, 0, kW - 1, kH - 1, 0), 1);
    x = 0, y = 0;
    EXPECT_EQ(api.ImageSearch(1, &x, &y, 0, -1, 0, 0), 1);
    EXPECT_EQ(x, 80);
    EXPECT_EQ(y, 55);
    // A capture of a rectangle that starts elsewhere: still window coordinates.
    ASSERT_EQ(api.SnapShot(40, 30, kW - 1, kH - 1, 2), 1);
    x = 0, y = 0;
    EXPECT_EQ(api.ImageSearch(1, &x, &y, 0, -1, 0, 2), 1);
    EXPECT_EQ(x, 80);
    EXPECT_EQ(y, 55);
    // Gone from the window: not found, the point untouched; an area excluded over it hides it too.
    ASSERT_EQ(api.SnapShot(0, 0, 70, kH - 1, 3), 1);
    x = 7, y = 8;
    EXPECT_EQ(api.ImageSearch(1, &x, &y, 0, -1, 0, 3), 0);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
    api.AddExcludedArea(85, 60, 85, 60);
    EXPECT_EQ(api.ImageSearch(1, &x, &y, 0, -1, 0, 0), 0);
    EXPECT_EQ(api.ImageSearch(1, &x, &y, 0, -1, 1, 0), 1);  // one miss allowed
    api.ResetExcludedAreas();
}

TEST_F(DllImageSearch, MatchIsOutlinedJustOutsideOnTheScreen) {
    PatternWindow win(70, 90, kW, kH, "Veskar image outline");
    win.show(sceneWithPieceAt(40, 30));
    POINT tl = {0, 0};
    ClientToScreen(win.hwnd(), &tl);
    api.SetHWnd(win.hwnd(), 1);
    ASSERT_EQ(api.SnapShot(0, 0, kW - 1, kH - 1, 0), 1);
    ASSERT_EQ(api.CropSnapShot(0, 40, 30, 40 + kPieceW - 1, 30 + kPieceH - 1, 1), 1);
    const uint32_t corner = screenPixel(tl.x + 40, tl.y + 30);
    api.SetDebugMode(4);
    int x = 0, y = 0;
    EXPECT_EQ(api.ImageSearch(1, &x, &y, 0, -1, 0, 0), 1);
    GdiFlush();
    pump(50);
    const uint32_t red = displayed(0xFF0000);
    for (int i = 0; i < kPieceH; ++i)
        EXPECT_EQ(screenPixel(tl.x + 39, tl.y + 30 + i) & 0xF8F8F8, red & 0xF8F8F8) << "left edge " << i;
    for (int i = 0; i < kPieceW; ++i)
        EXPECT_EQ(screenPixel(tl.x + 40 + i, tl.y + 29) & 0xF8F8F8, red & 0xF8F8F8) << "top edge " << i;
    EXPECT_EQ(screenPixel(tl.x + 40, tl.y + 30), corner);  // the match itself is left alone
    api.SetDebugMode(0);
}

}  // namespace
}  // namespace dlltest
