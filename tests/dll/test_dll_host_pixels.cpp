// PutSnapShot, GetSnapShotRect and GetTargetRect through the real DLL under Wine: pixels put from the
// host found in a capture of a real window, the rectangles a script needs to capture exactly the
// window and to click on it, and the refusals reported through GetLastErrorMsg.
#include <windows.h>

#include <string>
#include <vector>

#include "dll_host.h"

namespace dlltest {
namespace {

constexpr int kW = 41;
constexpr int kH = 27;

std::vector<uint32_t> pattern() {
    std::vector<uint32_t> p(static_cast<size_t>(kW) * kH);
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c)
            p[static_cast<size_t>(r) * kW + c] =
                static_cast<uint32_t>(((c * 29 + r * 7) & 0xFF) << 16 | ((r * 41 + c) & 0xFF) << 8 | ((c ^ r) * 9 & 0xFF));
    return p;
}

class DllHostPixels : public DllTest {
  protected:
    std::vector<int> snapRect(int n) {
        int l = -1, t = -1, r = -1, b = -1;
        EXPECT_EQ(api.GetSnapShotRect(n, &l, &t, &r, &b), 1);
        return {l, t, r, b};
    }
    std::vector<int> targetRect() {
        int l = -1, t = -1, r = -1, b = -1;
        EXPECT_EQ(api.GetTargetRect(&l, &t, &r, &b), 1);
        return {l, t, r, b};
    }
};

TEST_F(DllHostPixels, APutPieceIsFoundInACaptureOfTheWindow) {
    PatternWindow win(70, 60, kW, kH, "Veskar put");
    win.show(pattern());
    api.SetHWnd(win.hwnd(), 1);
    ASSERT_EQ(api.SnapShot(0, 0, kW - 1, kH - 1, 1), 1);
    EXPECT_EQ(snapRect(1), (std::vector<int>{0, 0, kW - 1, kH - 1}));
    // A 6 x 4 piece of what was captured (as this depth shows it), in rows of 9 pixels.
    int size = 0;
    const unsigned* px = api.GetRawData(1, &size);
    ASSERT_NE(px, nullptr);
    std::vector<unsigned> piece(9 * 4, 0xDEADBEEF);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c) piece[static_cast<size_t>(r) * 9 + c] = px[(r + 11) * kW + c + 17];
    ASSERT_EQ(api.PutSnapShot(piece.data(), 6, 4, 9, 2), 1);
    EXPECT_EQ(snapRect(2), (std::vector<int>{0, 0, 5, 3}));
    int x = 0, y = 0;
    ASSERT_EQ(api.ImageSearch(2, &x, &y, 0, -1, 0, 1), 1);
    // Several placements may match on a paletted display; the piece's own place must be one of them.
    if (screenDepth() != 8) {
        EXPECT_EQ(x, 17);
        EXPECT_EQ(y, 11);
    }
}

TEST_F(DllHostPixels, RefusalsKeepTheSlotAndSayWhy) {
    api.SetMessageBoxes(0);
    api.SetDebugMode(2);
    const unsigned one[4] = {0x112233, 0x445566, 0x778899, 0xAABBCC};
    ASSERT_EQ(api.PutSnapShot(one, 2, 2, 2, 3), 1);
    api.ClearLastError();
    EXPECT_EQ(api.PutSnapShot(nullptr, 2, 2, 2, 3), 0);
    EXPECT_NE(std::string(api.GetLastErrorMsg()).find("PutSnapShot(2, 2, 2, 3) failed : no pixels"), std::string::npos);
    EXPECT_EQ(api.PutSnapShot(one, 2, 2, 1, 3), 0);
    EXPECT_NE(std::string(api.GetLastErrorMsg()).find("stride (1 pixels) is less than the width"), std::string::npos);
    EXPECT_EQ(api.PutSnapShot(one, 2, 2, 2, 1024), 0);
    EXPECT_EQ(api.VxGetPixel(1, 1, 3), 0xAABBCC);  // slot 3 unchanged
    int l = 7;
    EXPECT_EQ(api.GetSnapShotRect(999, &l, &l, &l, &l), 0);
    EXPECT_EQ(l, 7);
    EXPECT_NE(std::string(api.GetLastErrorMsg()).find("GetSnapShotRect : The SnapShot"), std::string::npos);
    api.SetDebugMode(0);
}

TEST_F(DllHostPixels, TargetRectIsTheWindowOnTheScreen) {
    PatternWindow win(90, 80, kW, kH, "Veskar target");
    win.show(pattern());
    api.SetHWnd(win.hwnd(), 1);
    POINT origin{0, 0};
    ClientToScreen(win.hwnd(), &origin);
    RECT client;
    GetClientRect(win.hwnd(), &client);
    const std::vector<int> r = targetRect();
    EXPECT_EQ(r, (std::vector<int>{origin.x, origin.y, origin.x + client.right - 1, origin.y + client.bottom - 1}));
    // Capturing (0, 0, right - left, bottom - top) takes exactly the client area; its pixels are on the
    // screen at (left + x, top + y).
    ASSERT_EQ(api.SnapShot(0, 0, r[2] - r[0], r[3] - r[1], 4), 1);
    int size = 0;
    api.GetRawData(4, &size);
    EXPECT_EQ(size, client.right * client.bottom * 4);
    if (screenDepth() != 8) {  // Wine's 8-bit screen DC reads the X server's colours
        const uint32_t mask = screenDepth() == 16 ? 0xF8F8F8u : 0xFFFFFFu;
        EXPECT_EQ(static_cast<uint32_t>(api.VxGetPixel(5, 6, 4)), screenPixel(r[0] + 5, r[1] + 6) & mask);
    }

    api.SetHWnd(win.hwnd(), 0);
    RECT whole;
    GetWindowRect(win.hwnd(), &whole);
    EXPECT_EQ(targetRect(), (std::vector<int>{whole.left, whole.top, whole.right - 1, whole.bottom - 1}));

    const HWND gone = win.hwnd();
    DestroyWindow(gone);
    api.SetHWnd(gone, 1);
    int l = 7, t = 7, rr = 7, b = 7;
    EXPECT_EQ(api.GetTargetRect(&l, &t, &rr, &b), 0);
    EXPECT_EQ(l + t + rr + b, 28);
}

}  // namespace
}  // namespace dlltest
