// libveskar.so on a real X server (Xvfb at depth 24 or 16, with or without MIT-SHM): captures of
// windows the tests create and paint, the desktop, a window's frame, capture mode 1 on a covered
// window, drawing back, and what a display that goes away does to the calls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "veskar.h"
#include "x11/x11_fixture.h"

namespace {

using x11test::Connection;
using x11test::Expected;
using x11test::Pattern;
using x11test::Window;

// SetDebugMode: the console channel with information, details and user texts muted, so that
// errors (and GetLastErrorMsg) are all that is traced.
constexpr int kErrorsOnly = 0x71;

vx_hwnd Handle(const Window& w) { return reinterpret_cast<vx_hwnd>(static_cast<uintptr_t>(w.id())); }

// Pixels of a slot, row by row.
std::vector<uint32_t> SlotPixels(int slot) {
    int size = 0;
    const unsigned* p = GetRawData(slot, &size);
    return p ? std::vector<uint32_t>(p, p + size / 4) : std::vector<uint32_t>{};
}

class X11Capture : public ::testing::Test {
  protected:
    void SetUp() override {
        SetDebugMode(kErrorsOnly);
        SetCaptureMode(0);
        SetHWnd(nullptr, 1);
    }
    void TearDown() override {
        SetCaptureMode(0);
        SetHWnd(nullptr, 1);
    }
    // Checks that `slot` (w x h) shows `expected` (ew x eh) at (ox, oy) of the slot.
    void expectShows(int slot, int w, const std::vector<uint32_t>& expected, int ew, int eh, int ox, int oy) {
        const std::vector<uint32_t> got = SlotPixels(slot);
        int wrong = 0;
        for (int y = 0; y < eh; ++y)
            for (int x = 0; x < ew; ++x) {
                const size_t at = size_t(oy + y) * w + (ox + x);
                if (at >= got.size() || got[at] != Expected(expected[size_t(y) * ew + x], c.depth())) {
                    if (++wrong <= 3)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") " << std::hex
                                      << (at < got.size() ? got[at] : 0xDEADu) << " instead of "
                                      << Expected(expected[size_t(y) * ew + x], c.depth());
                }
            }
        EXPECT_EQ(wrong, 0);
    }

    Connection c;
};

// Client area and whole window: a frame the test reparents itself (a child at (10, 30) of a
// top-level frame), read through both, including the extra column and row of a whole-area capture.
TEST_F(X11Capture, ClientAreaAndFrame) {
    Window frame(c, 100, 80, 300, 200);
    frame.fill(0x3060A0);
    Window client(c, 10, 30, 200, 100, frame.id());
    const std::vector<uint32_t> pattern = Pattern(200, 100, 7);
    client.paint(pattern);

    SetHWnd(Handle(client), 1);
    ASSERT_EQ(SnapShot(0, 0, 0, 0, 1), 1);  // the whole client area: 201 x 101
    ASSERT_EQ(SlotPixels(1).size(), size_t(201 * 101));
    expectShows(1, 201, pattern, 200, 100, 0, 0);
    // The extra column lies in the frame, beside the client area.
    EXPECT_EQ(SlotPixels(1)[200], Expected(0x3060A0, c.depth()));

    ASSERT_EQ(SnapShot(50, 20, 149, 59, 2), 1);  // a rectangle inside it
    std::vector<uint32_t> part;
    for (int y = 20; y < 60; ++y)
        for (int x = 50; x < 150; ++x) part.push_back(pattern[size_t(y) * 200 + x]);
    expectShows(2, 100, part, 100, 40, 0, 0);

    SetHWnd(Handle(client), 0);  // the whole window is the frame: 300 x 200
    EXPECT_EQ(SnapShot(0, 0, 301, 10, 3), 0);
    ASSERT_EQ(SnapShot(0, 0, 299, 199, 3), 1);
    expectShows(3, 300, pattern, 200, 100, 10, 30);
    EXPECT_EQ(SlotPixels(3)[0], Expected(0x3060A0, c.depth()));
}

// The desktop: the root, a 1-pixel-larger whole-area capture whose extra column and row lie
// outside the screen and read black; a window shows where it is.
TEST_F(X11Capture, DesktopAndOffScreenEdge) {
    const int W = c.screen()->width_in_pixels, H = c.screen()->height_in_pixels;
    Window win(c, W - 64, H - 48, 64, 48);
    const std::vector<uint32_t> pattern = Pattern(64, 48, 3);
    win.paint(pattern);
    ASSERT_EQ(SnapShot(0, 0, 0, 0, 4), 1);
    const std::vector<uint32_t> all = SlotPixels(4);
    ASSERT_EQ(all.size(), size_t(W + 1) * (H + 1));
    expectShows(4, W + 1, pattern, 64, 48, W - 64, H - 48);
    for (int y = 0; y <= H; y += 97) EXPECT_EQ(all[size_t(y) * (W + 1) + W], 0u) << "row " << y;
    for (int x = 0; x <= W; x += 101) EXPECT_EQ(all[size_t(H) * (W + 1) + x], 0u) << "column " << x;
}

// A window on the screen's edge: what lies beyond the screen reads black, the rest its pixels.
TEST_F(X11Capture, WindowPartlyOffScreen) {
    const int W = c.screen()->width_in_pixels;
    Window win(c, W - 20, 10, 60, 30);
    win.paint(Pattern(60, 30, 11));
    SetHWnd(Handle(win), 1);
    ASSERT_EQ(SnapShot(0, 0, 59, 29, 5), 1);
    const std::vector<uint32_t> got = SlotPixels(5);
    const std::vector<uint32_t> pattern = Pattern(60, 30, 11);
    for (int y = 0; y < 30; ++y) {
        EXPECT_EQ(got[size_t(y) * 60 + 5], Expected(pattern[size_t(y) * 60 + 5], c.depth()));
        EXPECT_EQ(got[size_t(y) * 60 + 30], 0u);
    }
}

// Capture mode 1: a covered window's own content through Composite. The first capture after the
// switch may hold what covered it; once the window repaints, mode 1 reads it and mode 0 reads the cover.
TEST_F(X11Capture, CoveredWindowInModeOne) {
    if (!c.hasExtension("Composite")) GTEST_SKIP() << "this X server has no Composite extension";
    Window target(c, 200, 200, 120, 90);
    const std::vector<uint32_t> pattern = Pattern(120, 90, 21);
    target.paint(pattern);
    target.setTitle("Veskar covered \xC3\xA9t\xC3\xA9");
    Window cover(c, 150, 180, 120, 80);
    cover.fill(0xC02040);

    SetHWnd(Handle(target), 1);
    ASSERT_EQ(SnapShot(0, 0, 119, 89, 6), 1);
    EXPECT_EQ(SlotPixels(6)[0], Expected(0xC02040, c.depth()));  // mode 0: the cover shows

    EXPECT_EQ(SetCaptureMode(1), 0);
    SnapShot(0, 0, 119, 89, 6);  // redirects the window; it may still hold the cover
    target.paint(pattern);       // the window repaints into its own pixmap
    ASSERT_EQ(SnapShot(0, 0, 119, 89, 6), 1);
    expectShows(6, 120, pattern, 120, 90, 0, 0);
    ASSERT_EQ(SnapShot(0, 0, 120, 90, 7), 1);  // the area's extra column and row are black
    EXPECT_EQ(SlotPixels(7)[120], 0u);
    EXPECT_EQ(SlotPixels(7)[size_t(90) * 121 + 3], 0u);

    EXPECT_EQ(SetCaptureMode(0), 1);
    ASSERT_EQ(SnapShot(0, 0, 119, 89, 6), 1);
    EXPECT_EQ(SlotPixels(6)[0], Expected(0xC02040, c.depth()));
}

// Mode 1 refuses a window that is not shown, and on the desktop acts as mode 0.
TEST_F(X11Capture, ModeOneUnmappedAndDesktop) {
    Window win(c, 10, 10, 40, 40);
    win.fill(0x208040);
    SetCaptureMode(1);
    ASSERT_EQ(SnapShot(0, 0, 0, 0, 8), 1);  // the desktop
    EXPECT_EQ(SlotPixels(8)[size_t(20) * (c.screen()->width_in_pixels + 1) + 20], Expected(0x208040, c.depth()));
    SetHWnd(Handle(win), 1);
    win.unmap();
    EXPECT_EQ(SnapShot(0, 0, 10, 10, 8), 0);
    EXPECT_NE(std::strstr(GetLastErrorMsg(), "minimised or not shown"), nullptr) << GetLastErrorMsg();
    EXPECT_EQ(SetCaptureMode(2), -1);
    EXPECT_EQ(SetCaptureMode(0), 1);
}

// A handle that names no window fails with the X error traced, and the next calls work.
TEST_F(X11Capture, BadWindowIsATracedFailure) {
    SetHWnd(reinterpret_cast<vx_hwnd>(uintptr_t{0x1FFFFF0}), 1);
    EXPECT_EQ(SnapShot(0, 0, 0, 0, 9), 0);
    EXPECT_NE(std::strstr(GetLastErrorMsg(), "BadWindow"), nullptr) << GetLastErrorMsg();
    SetHWnd(reinterpret_cast<vx_hwnd>(~uintptr_t{0}), 1);
    EXPECT_EQ(SnapShot(0, 0, 0, 0, 9), 0);
    EXPECT_NE(std::strstr(GetLastErrorMsg(), "not an X window id"), nullptr) << GetLastErrorMsg();
    SetHWnd(nullptr, 1);
    EXPECT_EQ(SnapShot(0, 0, 9, 9, 9), 1);
}

// DrawSnapShot puts a snapshot's pixels back into its window.
TEST_F(X11Capture, DrawSnapShotPaintsTheWindow) {
    Window win(c, 300, 40, 50, 40);
    win.fill(0x000000);
    SetHWnd(Handle(win), 1);
    ASSERT_EQ(SnapShot(0, 0, 49, 39, 10), 1);
    const std::vector<uint32_t> pattern = Pattern(50, 40, 5);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x) VxSetPixel(x, y, static_cast<int>(pattern[size_t(y) * 50 + x]), 10);
    ASSERT_EQ(DrawSnapShot(10), 1);
    c.sync();
    ASSERT_EQ(SnapShot(0, 0, 49, 39, 11), 1);
    expectShows(11, 50, pattern, 50, 40, 0, 0);
}

// The run the test script starts without MIT-SHM says so, so that the fallback was really taken.
TEST_F(X11Capture, ServerHasTheExpectedShm) {
    const char* expect = std::getenv("VX_EXPECT_SHM");
    if (!expect) GTEST_SKIP() << "VX_EXPECT_SHM not set";
    EXPECT_EQ(c.hasExtension("MIT-SHM"), std::strcmp(expect, "1") == 0);
}

}  // namespace
