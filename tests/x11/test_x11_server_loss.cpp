// libveskar.so without a display, then on a private Xvfb that is killed in the middle of the run:
// the library loads, works offline, fails its captures with a traced reason, keeps the process
// alive (no exit, no SIGPIPE) and connects again to the next server. A program of its own, since
// the library's connection belongs to the process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "veskar.h"
#include "x11/x11_fixture.h"

namespace {

constexpr int kModeGraphic = 0x04;
// The console channel with everything but errors muted: errors reach GetLastErrorMsg.
constexpr int kErrorsOnly = 0x71;

std::string LastError() { return GetLastErrorMsg() ? GetLastErrorMsg() : ""; }

// A 4 x 2 BMP file, 32 bits per pixel, every pixel `rgb`.
void WriteBmp(const char* path, uint32_t rgb) {
    unsigned char h[54] = {'B', 'M'};
    auto put32 = [&](int at, uint32_t v) { std::memcpy(h + at, &v, 4); };
    put32(2, 54 + 32);
    put32(10, 54);
    put32(14, 40);
    put32(18, 4);
    put32(22, 2);
    h[26] = 1;
    h[28] = 32;
    std::FILE* f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(h, 1, sizeof h, f);
    for (int i = 0; i < 8; ++i) std::fwrite(&rgb, 4, 1, f);
    std::fclose(f);
}

TEST(X11ServerLoss, NoDisplayThenAServerThatDiesThenAnother) {
    SetDebugMode(kErrorsOnly);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // Offline: captures fail with the reason, pictures and searches work.
    EXPECT_EQ(SnapShot(0, 0, 0, 0, 0), 0);
    EXPECT_NE(LastError().find("no desktop to capture: WAYLAND_DISPLAY is not set and DISPLAY is not set"),
              std::string::npos)
        << LastError();
    // A WAYLAND_DISPLAY with no compositor behind it: the sentence says so; the next call looks again.
    setenv("WAYLAND_DISPLAY", "veskar-no-compositor", 1);
    EXPECT_EQ(SnapShot(0, 0, 0, 0, 0), 0);
    EXPECT_NE(LastError().find("WAYLAND_DISPLAY=veskar-no-compositor can't be read"), std::string::npos) << LastError();
    unsetenv("WAYLAND_DISPLAY");
    char folder[] = "/tmp/veskar-x11-loss-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string bmp = std::string(folder) + "/picture.bmp";
    WriteBmp(bmp.c_str(), 0x00336699);
    ASSERT_EQ(LoadSnapShot(bmp.c_str(), 1), 1);
    int x = 0, y = 0;
    EXPECT_EQ(ColorPixelSearch(&x, &y, 0x336699, 1), 1);
    std::remove(bmp.c_str());
    rmdir(folder);

    x11test::PrivateServer first;
    ASSERT_TRUE(first.started()) << "Xvfb did not start";
    setenv("DISPLAY", first.display().c_str(), 1);
    ASSERT_EQ(SnapShot(0, 0, 0, 0, 2), 1) << LastError();
    int size = 0;
    GetRawData(2, &size);
    EXPECT_EQ(size, 641 * 481 * 4);

    first.kill();
    // Every kind of call that talks to the server: the process must live through all of them.
    SetDebugMode(kErrorsOnly | kModeGraphic);
    EXPECT_EQ(SnapShot(0, 0, 10, 10, 3), 0);
    const std::string lost = LastError();
    EXPECT_TRUE(lost.find("lost") != std::string::npos || lost.find("can't open") != std::string::npos) << lost;
    SetHWnd(reinterpret_cast<vx_hwnd>(uintptr_t{0x400001}), 1);  // draws an outline on a dead server
    SetHWnd(nullptr, 1);
    EXPECT_EQ(DrawSnapShot(2), 0);
    EXPECT_EQ(SnapShot(0, 0, 10, 10, 3), 0);
    EXPECT_NE(LastError().find("can't open the X display"), std::string::npos) << LastError();
    SetDebugMode(kErrorsOnly);

    x11test::PrivateServer second;
    ASSERT_TRUE(second.started()) << "Xvfb did not start";
    setenv("DISPLAY", second.display().c_str(), 1);
    EXPECT_EQ(SnapShot(0, 0, 10, 10, 3), 1) << LastError();
}

// Without MIT-SHM (a server started without it) captures read through plain GetImage.
TEST(X11ServerLoss, ServerWithoutShm) {
    x11test::PrivateServer server({"-extension", "MIT-SHM"});
    ASSERT_TRUE(server.started()) << "Xvfb did not start";
    setenv("DISPLAY", server.display().c_str(), 1);
    x11test::Connection c;
    ASSERT_FALSE(c.hasExtension("MIT-SHM"));
    x11test::Window win(c, 20, 30, 40, 20);
    win.fill(0x102030);
    SetDebugMode(kErrorsOnly);
    SetHWnd(nullptr, 1);
    // The previous test's server is gone: the first call may report the loss, the next connects here.
    if (SnapShot(0, 0, 0, 0, 4) != 1) {
        ASSERT_EQ(SnapShot(0, 0, 0, 0, 4), 1) << LastError();
    }
    int size = 0;
    const unsigned* p = GetRawData(4, &size);
    ASSERT_EQ(size, 641 * 481 * 4);
    EXPECT_EQ(p[size_t(35) * 641 + 25], 0x102030u);
    EXPECT_EQ(p[640], 0u);
}

}  // namespace

namespace {

// An 8-bit PseudoColor screen is refused with the reason; the library goes on to the next display.
TEST(X11ServerLoss, EightBitScreenIsRefusedClearly) {
    SetDebugMode(kErrorsOnly);
    SetHWnd(nullptr, 1);
    x11test::PrivateServer server({}, 8);
    ASSERT_TRUE(server.started()) << "Xvfb did not start";
    setenv("DISPLAY", server.display().c_str(), 1);
    SnapShot(0, 0, 0, 0, 5);  // the previous test's server is gone: this call may report that first
    EXPECT_EQ(SnapShot(0, 0, 0, 0, 5), 0);
    EXPECT_NE(LastError().find("has depth 8 (PseudoColor): only 16-bit (5-6-5) and 24 or 32-bit true colour"),
              std::string::npos)
        << LastError();
}

}  // namespace
