// libveskar.so on a headless sway of the tests' own: the desktop read exactly (one output, then two
// side by side with a hole between them), the test client's window through its container id and
// through Python's find_window, a window on a hidden workspace refused, and what Wayland cannot do
// refused with its reason. Then 10,000 captures with flat memory and no shared-memory file left.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "veskar.h"
#include "wayland/wayland_fixture.h"

namespace {

using waylandtest::ClientWindow;
using waylandtest::Container;
using waylandtest::Sway;
using waylandtest::TestPattern;

// The console channel with everything but errors muted: errors reach GetLastErrorMsg.
constexpr int kErrorsOnly = 0x71;
constexpr int kModeGraphic = 0x04;

std::string LastError() { return GetLastErrorMsg() ? GetLastErrorMsg() : ""; }

vx_hwnd Handle(int64_t id) { return reinterpret_cast<vx_hwnd>(static_cast<uintptr_t>(id)); }

// The pixels of a snapshot that succeeded, with its width; empty when it failed.
std::vector<uint32_t> Snap(int left, int top, int right, int bottom, int slot) {
    if (SnapShot(left, top, right, bottom, slot) != 1) return {};
    int size = 0;
    const unsigned* p = GetRawData(slot, &size);
    return p ? std::vector<uint32_t>(p, p + size / 4) : std::vector<uint32_t>{};
}

class WaylandCapture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        unsetenv("DISPLAY");
        unsetenv("VESKAR_BACKEND");
        s_Sway = new Sway(0x102030);
    }
    static void TearDownTestSuite() {
        delete s_Sway;
        s_Sway = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_Sway->failure().empty()) << s_Sway->failure();
        SetDebugMode(kErrorsOnly);
        SetHWnd(nullptr, 1);
    }
    static Sway* s_Sway;
};
Sway* WaylandCapture::s_Sway = nullptr;

TEST_F(WaylandCapture, DesktopIsReadExactly) {
    const std::vector<uint32_t> p = Snap(0, 0, 1919, 1079, 0);
    ASSERT_EQ(p.size(), size_t(1920) * 1080) << LastError();
    size_t wrong = 0;
    for (uint32_t v : p) wrong += v != 0x102030u;
    EXPECT_EQ(wrong, 0u) << "first pixel " << std::hex << p[0];
    // The whole desktop reaches one pixel past the output, where nothing is: black.
    const std::vector<uint32_t> whole = Snap(0, 0, 0, 0, 1);
    ASSERT_EQ(whole.size(), size_t(1921) * 1081) << LastError();
    EXPECT_EQ(whole[0], 0x102030u);
    EXPECT_EQ(whole[1920], 0u);
    EXPECT_EQ(whole[size_t(1080) * 1921 + 5], 0u);
}

TEST_F(WaylandCapture, WindowThroughItsContainerIdClientAreaAndWholeWindow) {
    ClientWindow a(*s_Sway, "veskar wayland client A");
    ASSERT_NE(a.id(), 0) << "the test client's window did not appear";
    Container c;
    ASSERT_TRUE(waylandtest::FindContainer(*s_Sway, a.id(), &c));
    ASSERT_GT(c.innerW, 16);
    ASSERT_GT(c.decoHeight, 0) << "the config gives windows a title bar";

    SetHWnd(Handle(a.id()), 1);
    const std::vector<uint32_t> client = Snap(0, 0, c.innerW - 1, c.innerH - 1, 2);
    ASSERT_EQ(client.size(), size_t(c.innerW) * c.innerH) << LastError();
    size_t wrong = 0;
    for (int y = 0; y < c.innerH; ++y)
        for (int x = 0; x < c.innerW; ++x) wrong += client[size_t(y) * c.innerW + x] != TestPattern(x, y);
    EXPECT_EQ(wrong, 0u) << "of " << client.size() << " pixels; (0,0) is " << std::hex << client[0];
    int left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_EQ(GetTargetRect(&left, &top, &right, &bottom), 1);
    EXPECT_EQ(left, c.x + c.innerX);
    EXPECT_EQ(top, c.y + c.innerY);
    EXPECT_EQ(right - left + 1, c.innerW);
    EXPECT_EQ(bottom - top + 1, c.innerH);

    // The whole window: title bar and border around the same pixels.
    SetHWnd(Handle(a.id()), 0);
    const int wholeW = c.width, wholeH = c.height + c.decoHeight;
    const std::vector<uint32_t> whole = Snap(0, 0, wholeW - 1, wholeH - 1, 3);
    ASSERT_EQ(whole.size(), size_t(wholeW) * wholeH) << LastError();
    const int ox = c.innerX, oy = c.decoHeight + c.innerY;
    for (const auto& at : {std::pair<int, int>{0, 0}, {5, 7}, {c.innerW - 1, c.innerH - 1}})
        EXPECT_EQ(whole[size_t(oy + at.second) * wholeW + ox + at.first], TestPattern(at.first, at.second))
            << at.first << ", " << at.second;
    EXPECT_NE(whole[0], TestPattern(0, 0)) << "the title bar is not the client's";

    // The README's Linux example on sway: find_window gives the container id, and the package
    // captures exactly the client area with it.
    const std::string command = std::string(VX_PYTHON_ENV) + " PYTHONPATH='" + VX_PYTHON_SOURCE +
                                "' VESKAR_LIBRARY='" + VX_LIBRARY + "' PYTHONDONTWRITEBYTECODE=1 " +
                                VX_PYTHON +
                                " -c \"import veskar\n"
                                "h = veskar.find_window('wayland client A')\n"
                                "with veskar.load() as vx:\n"
                                "    vx.set_window(h, True)\n"
                                "    s = vx.capture(0)\n"
                                "    print(h, s.width, s.height, s.get_pixel(5, 7))\"";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    long long handle = 0;
    int width = 0, height = 0;
    long long pixel = -1;
    const int fields = std::fscanf(p, "%lld %d %d %lld", &handle, &width, &height, &pixel);
    pclose(p);
    ASSERT_EQ(fields, 4) << command;
    EXPECT_EQ(handle, a.id());
    EXPECT_EQ(width, c.innerW);
    EXPECT_EQ(height, c.innerH);
    EXPECT_EQ(pixel, static_cast<long long>(TestPattern(5, 7)));

    // A window moved to a workspace not shown is refused, with where it is.
    ClientWindow b(*s_Sway, "veskar wayland client B");
    ASSERT_NE(b.id(), 0);
    ASSERT_TRUE(s_Sway->msg("'[con_id=" + std::to_string(b.id()) + "] move container to workspace 7'"));
    SetHWnd(Handle(b.id()), 1);
    EXPECT_TRUE(Snap(0, 0, 9, 9, 4).empty());
    EXPECT_NE(LastError().find("is not on screen: it is on the workspace \"7\", which is hidden"),
              std::string::npos)
        << LastError();

    // A tab not shown: the newest window's tab is in front, A's behind it.
    ClientWindow e(*s_Sway, "veskar wayland client E");
    ASSERT_NE(e.id(), 0);
    ASSERT_TRUE(s_Sway->msg("'[con_id=" + std::to_string(e.id()) + "] focus'"));
    ASSERT_TRUE(s_Sway->msg("layout tabbed"));
    SetHWnd(Handle(a.id()), 1);
    EXPECT_TRUE(Snap(0, 0, 9, 9, 4).empty());
    EXPECT_NE(LastError().find("it is behind another tab or stacked window"), std::string::npos)
        << LastError();
    SetHWnd(Handle(e.id()), 1);
    EXPECT_EQ(Snap(0, 0, 9, 9, 4).size(), 100u) << LastError();
    ASSERT_TRUE(s_Sway->msg("layout splith"));
}

TEST_F(WaylandCapture, RefusalsSayWhy) {
    ClientWindow a(*s_Sway, "veskar wayland client C");
    ASSERT_NE(a.id(), 0);
    struct Case {
        const char* name;
        std::function<bool()> call;  // true when it succeeded
        const char* reason;
    };
    const Case cases[] = {
        {"mode 1",
         [&] {
             SetCaptureMode(1);
             SetHWnd(Handle(a.id()), 1);
             const bool ok = SnapShot(0, 0, 9, 9, 5) == 1;
             SetCaptureMode(0);
             return ok;
         },
         "ext-image-copy-capture"},
        {"DrawSnapShot",
         [&] {
             SetHWnd(Handle(a.id()), 1);
             return SnapShot(0, 0, 9, 9, 5) == 1 && DrawSnapShot(5) == 1;
         },
         "cannot be painted back"},
        {"debug drawings",
         [&] {
             SetDebugMode(kErrorsOnly | kModeGraphic);
             const std::string error = LastError();
             SetDebugMode(kErrorsOnly);
             return error.find("SetDebugMode") == std::string::npos;
         },
         "debug drawings are not drawn"},
        {"no such window",
         [&] {
             SetHWnd(Handle(987654), 1);
             return SnapShot(0, 0, 9, 9, 5) == 1;
         },
         "sway has no window 987654"},
        {"another compositor than sway (no SWAYSOCK)",
         [&] {
             const std::string sock = std::getenv("SWAYSOCK");
             unsetenv("SWAYSOCK");
             SetHWnd(Handle(a.id()), 1);
             const bool ok = SnapShot(0, 0, 9, 9, 5) == 1;
             setenv("SWAYSOCK", sock.c_str(), 1);
             return ok;
         },
         "SWAYSOCK is not set"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call()) << c.name;
        EXPECT_NE(LastError().find(c.reason), std::string::npos) << c.name << ": " << LastError();
    }
    // Without sway's IPC the desktop is still read.
    const std::string sock = std::getenv("SWAYSOCK");
    unsetenv("SWAYSOCK");
    SetHWnd(nullptr, 1);
    EXPECT_EQ(Snap(0, 0, 9, 9, 6).size(), 100u) << LastError();
    setenv("SWAYSOCK", sock.c_str(), 1);
}

int OpenFiles() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

int CaptureMappings() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int n = 0;
    while (std::getline(maps, line)) n += line.find("veskar-capture") != std::string::npos;
    return n;
}

// Small captures, with a whole output now and then so that the pool is grown and reused.
TEST_F(WaylandCapture, SoakTenThousandCapturesFlatMemoryNoShmFile) {
    const int shmBefore = waylandtest::ShmFiles();
    for (int i = 0; i < 200; ++i) ASSERT_EQ(SnapShot(0, 0, 1919, 1079, 11), 1) << LastError();
    const long rss = waylandtest::ResidentKb();
    const int files = OpenFiles();
    for (int i = 0; i < 10000; ++i) {
        const bool big = i % 500 == 0;
        ASSERT_EQ(SnapShot(i % 100, 0, big ? 1919 : i % 100 + 63, big ? 1079 : 47, 11), 1)
            << i << ": " << LastError();
    }
    EXPECT_LT(waylandtest::ResidentKb() - rss, 2048) << "kB grown over 10,000 captures";
    EXPECT_EQ(OpenFiles(), files);
    EXPECT_LE(CaptureMappings(), 1);
    EXPECT_EQ(waylandtest::ShmFiles(), shmBefore) << "a file was left in /dev/shm";
}

// Last: the second output stays.
TEST_F(WaylandCapture, TwoOutputsSideBySideThenWithAHole) {
    ASSERT_TRUE(s_Sway->msg("create_output"));
    ASSERT_TRUE(s_Sway->msg("output HEADLESS-2 mode 1920x1080 position 1920 0 bg '#405060' solid_color"));
    auto shows = [](int x, int y, uint32_t rgb) {
        for (int i = 0; i < 250; ++i) {
            const std::vector<uint32_t> p = Snap(x, y, x, y, 7);
            if (p.size() == 1 && p[0] == rgb) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    ASSERT_TRUE(shows(2000, 100, 0x405060)) << LastError();
    const std::vector<uint32_t> across = Snap(1900, 500, 1939, 519, 8);
    ASSERT_EQ(across.size(), size_t(40) * 20) << LastError();
    size_t wrong = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) wrong += across[size_t(y) * 40 + x] != (x < 20 ? 0x102030u : 0x405060u);
    EXPECT_EQ(wrong, 0u);
    const std::vector<uint32_t> both = Snap(0, 0, 0, 0, 9);
    EXPECT_EQ(both.size(), size_t(3841) * 1081) << LastError();

    // Moved down by half its height: above it, beside the first output, nothing is (black).
    ASSERT_TRUE(s_Sway->msg("output HEADLESS-2 position 1920 540"));
    ASSERT_TRUE(shows(2000, 100, 0)) << LastError();
    const std::vector<uint32_t> corner = Snap(1910, 530, 1929, 549, 10);
    ASSERT_EQ(corner.size(), size_t(20) * 20) << LastError();
    wrong = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            wrong += corner[size_t(y) * 20 + x] != (x < 10 ? 0x102030u : y < 10 ? 0u : 0x405060u);
    EXPECT_EQ(wrong, 0u);
}

}  // namespace
