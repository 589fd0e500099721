// The every-match exports through the real DLL under Wine: a real window with the same piece shown
// three times, captured, and every placement, spot, region and change read back in window
// coordinates; the records beyond MaxResults are left alone and bad input gives -1.
#include <windows.h>

#include <vector>

#include "dll_host.h"

namespace dlltest {
namespace {

constexpr int kW = 120;
constexpr int kH = 90;

// A grey field with 6 x 4 boxes of two strong colours (distinct at every depth) at the given corners.
std::vector<uint32_t> sceneWithBoxes(std::initializer_list<POINT> corners) {
    std::vector<uint32_t> p(static_cast<size_t>(kW) * kH, 0x808080);
    for (POINT at : corners)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 6; ++c) p[static_cast<size_t>(at.y + r) * kW + at.x + c] = c < 3 ? 0xFF0000 : 0x0000FF;
    return p;
}

class DllEveryMatch : public DllTest {};

TEST_F(DllEveryMatch, FindsEveryBoxInOneCall) {
    PatternWindow win(60, 80, kW, kH, "Veskar every match");
    win.show(sceneWithBoxes({{10, 10}, {50, 30}, {100, 80}}));
    api.SetHWnd(win.hwnd(), 1);
    ASSERT_EQ(api.SnapShot(0, 0, kW - 1, kH - 1, 0), 1);
    ASSERT_EQ(api.CropSnapShot(0, 50, 30, 55, 33, 1), 1);
    std::vector<int> rec(3 * 4, -7);
    ASSERT_EQ(api.ImageSearchAll(1, 0, 0, 0, -1, 0, 0, 2, rec.data()), 3);
    EXPECT_EQ(rec, (std::vector<int>{10, 10, 0, 50, 30, 0, -7, -7, -7, -7, -7, -7}));
    EXPECT_EQ(api.ImageMisses(1, 100, 80, 0, -1, 0), 0);
    EXPECT_EQ(api.ImageMisses(1, 101, 80, 0, -1, 0), 8);  // two columns of each row meet another colour

    // The red halves as regions (3 x 4 = 12 pixels each), largest first then in row order; a shade of 7
    // takes in the colours of a 16-bit display.
    std::vector<int> regions(5 * 3, -7);
    ASSERT_EQ(api.ColorRegions(0xFF0000, 7, 1, 0, 3, regions.data()), 3);
    EXPECT_EQ(regions, (std::vector<int>{10, 10, 12, 13, 12, 50, 30, 52, 33, 12, 100, 80, 102, 83, 12}));
    std::vector<int> spots(3 * 3, -7);
    ASSERT_EQ(api.GenericColorSearchAll(3, 9, 119, 89, 0x0000FF, 7, 0, 3, spots.data()), 3);
    EXPECT_EQ(spots[0], 104);  // the nearest to the far corner first
    EXPECT_EQ(spots[2], 9);

    // One box moves: two changed regions (where it was, where it is).
    win.show(sceneWithBoxes({{10, 10}, {60, 30}, {100, 80}}));
    ASSERT_EQ(api.SnapShot(0, 0, kW - 1, kH - 1, 2), 1);
    EXPECT_EQ(api.ChangedRegions(0, 2, 0, 1, 0, nullptr), 2);
    EXPECT_EQ(api.ChangedRegions(0, 2, 10, 1, 0, nullptr), 1);
    // Bad input: -1, nothing written.
    EXPECT_EQ(api.ChangedRegions(0, 2, 0, 1, 2, nullptr), -1);
    EXPECT_EQ(api.ImageSearchAll(1, 0, 0, 0, -1, 0, 1024, 4, rec.data()), -1);
    EXPECT_EQ(api.ImageMisses(1, 115, 0, 0, -1, 0), -1);
    EXPECT_EQ(rec[6], -7);
}

TEST_F(DllEveryMatch, ReadsTheBoxesAsASetAndMasksAColour) {
    PatternWindow win(60, 80, kW, kH, "Veskar board read");
    win.show(sceneWithBoxes({{10, 10}, {50, 30}, {100, 80}}));
    api.SetHWnd(win.hwnd(), 1);
    ASSERT_EQ(api.SnapShot(0, 0, kW - 1, kH - 1, 0), 1);
    ASSERT_EQ(api.CropSnapShot(0, 10, 10, 12, 13, 1), 1);  // a red half
    ASSERT_EQ(api.CropSnapShot(0, 13, 10, 15, 13, 2), 1);  // a blue half
    const int set[] = {2, 1};
    std::vector<int> rec(4 * 7, -7);
    ASSERT_EQ(api.ImageSetSearchAll(set, 2, 0, 0, 0, -1, 0, 0, 0, 6, rec.data()), 6);
    EXPECT_EQ(std::vector<int>(rec.begin(), rec.begin() + 8), (std::vector<int>{10, 10, 0, 1, 13, 10, 0, 0}));
    EXPECT_EQ(rec[24], -7);
    // The mask of the red halves: 3 boxes of 3 x 4 pixels, a shade of 7 for a 16-bit display.
    std::vector<unsigned char> mask(static_cast<size_t>(kW + 2) * kH, 0xA5);
    ASSERT_EQ(api.ColorMask(0xFF0000, 7, 0, mask.data(), kW + 2), 36);
    EXPECT_EQ(mask[static_cast<size_t>(10) * (kW + 2) + 12], 1);
    EXPECT_EQ(mask[static_cast<size_t>(10) * (kW + 2) + 13], 0);
    EXPECT_EQ(mask[kW], 0xA5);  // between the rows: untouched
    // Bad input: -1, nothing written.
    EXPECT_EQ(api.ImageSetSearchAll(nullptr, 2, 0, 0, 0, -1, 0, 0, 0, 6, rec.data()), -1);
    EXPECT_EQ(api.ColorMask(0xFF0000, 7, 0, mask.data(), kW - 1), -1);
    EXPECT_EQ(rec[24], -7);
}

}  // namespace
}  // namespace dlltest
