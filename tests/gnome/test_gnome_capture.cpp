// libveskar.so on a headless GNOME of the tests' own (mutter, PipeWire, WirePlumber), read through
// Mutter's screen casts: the desktop read exactly at 1920 x 1080 and black past its edge; a repaint
// seen by the capture that follows the frame carrying it; windows refused with the reason GNOME
// gives none; the choice of desktop for each value of VESKAR_BACKEND, each in a child process; mutter
// and PipeWire killed in the middle of a run (the call fails with its reason, the process lives, the
// next session is found); two virtual monitors side by side. Then 10,000 captures with flat memory
// and no descriptor or memfd mapping left behind (ctest: gnome_soak).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gnome/gnome_fixture.h"
#include "platform/pipewire/cast_screen.h"
#include "veskar.h"

namespace {

using gnometest::GnomeStack;
using gnometest::countOf;
using gnometest::inChild;
using gnometest::Outcome;
using gnometest::clientPattern;

constexpr int kErrorsOnly = 0x71;

std::string lastError() { return GetLastErrorMsg() ? GetLastErrorMsg() : ""; }

// The pixels of a snapshot that succeeded; empty when it failed.
std::vector<uint32_t> snap(int left, int top, int right, int bottom, int slot) {
    if (SnapShot(left, top, right, bottom, slot) != 1) return {};
    int size = 0;
    const unsigned* p = GetRawData(slot, &size);
    return p ? std::vector<uint32_t>(p, p + size / 4) : std::vector<uint32_t>{};
}

// Pixels of the rectangle (x0, y0) width x height that differ from the client's paint `seed`.
size_t wrongPixels(const std::vector<uint32_t>& p, int x0, int y0, int width, int height, uint32_t seed) {
    if (p.size() != size_t(width) * size_t(height)) return size_t(-1);
    size_t wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) wrong += p[size_t(y) * width + x] != clientPattern(x0 + x, y0 + y, seed);
    return wrong;
}

// The pixels of the rectangle that differ from the client's paint `seed`, polled for up to 5 s: a
// client's new buffer reaches the screen with mutter's next repaint, a moment after the client knows.
size_t wrongOnceShown(int x, int y, int width, int height, uint32_t seed, int slot) {
    size_t wrong = size_t(-1);
    for (int i = 0; i < 100 && wrong != 0; ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        wrong = wrongPixels(snap(x, y, x + width - 1, y + height - 1, slot), x, y, width, height, seed);
    }
    return wrong;
}

class VectorSink : public vx::PixelSink {
  public:
    uint32_t* take(int width, int height) override {
        pixels.assign(size_t(width) * size_t(height), 0xFFFFFFFFu);
        return pixels.data();
    }
    std::vector<uint32_t> pixels;
};

class GnomeCapture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        unsetenv("DISPLAY");
        unsetenv("VESKAR_BACKEND");
        s_Stack = new GnomeStack(1);
        if (s_Stack->failure().empty()) s_Stack->startClient();
    }
    static void TearDownTestSuite() {
        delete s_Stack;
        s_Stack = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_Stack->failure().empty()) << s_Stack->failure();
        SetDebugMode(kErrorsOnly);
        SetHWnd(nullptr, 1);
    }
    static GnomeStack* s_Stack;
    static uint32_t s_Seed;
};
GnomeStack* GnomeCapture::s_Stack = nullptr;
uint32_t GnomeCapture::s_Seed = 0;

TEST_F(GnomeCapture, DesktopReadExactlyAndBlackPastItsEdge) {
    // The client's first buffer reaches the screen with mutter's next repaint, a moment after the client
    // knows it is shown.
    std::vector<uint32_t> p;
    for (int i = 0; i < 100 && wrongPixels(p, 0, 0, 1920, 1080, s_Seed) != 0; ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        p = snap(0, 0, 1919, 1079, 0);
    }
    ASSERT_EQ(p.size(), size_t(1920) * 1080) << lastError();
    EXPECT_EQ(wrongPixels(p, 0, 0, 1920, 1080, s_Seed), 0u) << "first pixel " << std::hex << p[0];
    for (int i = 0, shown = 0; i < 1920 * 1080 && shown < 8; ++i)
        if (p[size_t(i)] != clientPattern(i % 1920, i / 1920, s_Seed))
            std::printf("(%d, %d): %06x, not %06x\n", i % 1920, i / 1920, p[size_t(i)], clientPattern(i % 1920, i / 1920, s_Seed)), ++shown;
    // The whole desktop reaches one pixel past the monitor, where nothing is: black.
    const std::vector<uint32_t> whole = snap(0, 0, 0, 0, 1);
    ASSERT_EQ(whole.size(), size_t(1921) * 1081) << lastError();
    EXPECT_EQ(whole[0], clientPattern(0, 0, s_Seed));
    size_t lit = 0;
    for (int y = 0; y < 1081; ++y) lit += whole[size_t(y) * 1921 + 1920] != 0;
    for (int x = 0; x < 1921; ++x) lit += whole[size_t(1080) * 1921 + x] != 0;
    EXPECT_EQ(lit, 0u);
    EXPECT_EQ(whole[size_t(1079) * 1921 + 1919], clientPattern(1919, 1079, s_Seed));
}

TEST_F(GnomeCapture, RepaintSeenByTheCaptureAfterItsFrame) {
    // A screen of its own, to count the frames: a second session beside the library's.
    vx::CastScreen screen(vx::CastSource::kMutter);
    vx::CaptureRequest whole;
    whole.m_Width = 1920;
    whole.m_Height = 1080;
    VectorSink sink;
    vx::CaptureOutcome o;
    ASSERT_TRUE(screen.capture(whole, sink, &o)) << o.m_What << ": " << o.m_Why;
    for (uint32_t round = 0; round < 3; ++round) {
        const uint64_t before = screen.frameCount();
        ASSERT_TRUE(s_Stack->paint(++s_Seed));
        for (int i = 0; i < 250 && screen.frameCount() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_GT(screen.frameCount(), before) << "no frame after the repaint";
        ASSERT_TRUE(screen.capture(whole, sink, &o)) << o.m_What << ": " << o.m_Why;
        EXPECT_EQ(wrongPixels(sink.pixels, 0, 0, 1920, 1080, s_Seed), 0u) << "round " << round;
        // The library's own session, already running, shows it too (polled: its frame may come later).
        EXPECT_EQ(wrongOnceShown(100, 200, 64, 48, s_Seed, 2), 0u) << lastError();
    }
}

TEST_F(GnomeCapture, WindowsRefusedWithTheReasonTheDesktopRead) {
    SetHWnd(reinterpret_cast<vx_hwnd>(uintptr_t{4242}), 1);
    EXPECT_EQ(SnapShot(0, 0, 9, 9, 3), 0);
    EXPECT_NE(lastError().find("GNOME under Wayland gives no client the positions of other clients' windows"),
              std::string::npos)
        << lastError();
    SetHWnd(nullptr, 1);
    EXPECT_EQ(wrongPixels(snap(0, 0, 9, 9, 3), 0, 0, 10, 10, s_Seed), 0u) << lastError();
    // The debug drawings are refused with their reason, and the capture still works with them on.
    EXPECT_NE(DrawSnapShot(3), 1);

    // Python's find_windows says why it has nothing, from the library's own choice of desktop (the session
    // bus asked, not the desktop's name): GNOME's reason here, no desktop at all without the bus.
    const auto findWindows = [](const std::string& env) {
        const std::string command = std::string(VX_PYTHON_ENV) + " PYTHONPATH=" VX_PYTHON_SOURCE
                                    " VESKAR_LIBRARY=" VX_LIBRARY " XDG_CURRENT_DESKTOP= " + env + " " VX_PYTHON
                                    " -c 'import veskar\ntry:\n    veskar.find_windows()\nexcept veskar.VeskarError as e:\n"
                                    "    print(\"refused:\", e)' 2>&1";
        FILE* p = popen(command.c_str(), "r");
        std::string text;
        if (!p) return text;
        char buffer[1024];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
        pclose(p);
        return text;
    };
    std::string text = findWindows("");
    EXPECT_NE(text.find("refused: finding windows: the library reads mutter (WAYLAND_DISPLAY=veskar-gnome and "
                        "org.gnome.Mutter.ScreenCast is on the session bus"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("GNOME under Wayland gives no client the positions of other clients' windows"),
              std::string::npos)
        << text;
    text = findWindows("DBUS_SESSION_BUS_ADDRESS=unix:path=/nowhere/bus");
    EXPECT_NE(text.find("refused: finding windows: no desktop to look on: WAYLAND_DISPLAY=veskar-gnome can't be "
                        "read (Wayland: the compositor veskar-gnome offers no screen capture"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("can't connect to the session bus"), std::string::npos) << text;
}

TEST_F(GnomeCapture, EachWayOfChoosingTheDesktop) {
    const uint32_t corner = clientPattern(0, 0, s_Seed);
    struct Case {
        const char* name;
        std::vector<std::string> env;
        int result;
        uint32_t pixel;
        const char* trace;
    };
    const Case cases[] = {
        {"unset on GNOME", {"VESKAR_BACKEND="}, 1, corner,
         "desktop: mutter (WAYLAND_DISPLAY=veskar-gnome and org.gnome.Mutter.ScreenCast is on the session bus"},
        {"mutter", {"VESKAR_BACKEND=mutter"}, 1, corner, "desktop: mutter (VESKAR_BACKEND=mutter)"},
        {"wayland: mutter has no wlr-screencopy", {"VESKAR_BACKEND=wayland"}, 0, 0xFFFFFFFFu, "wlr-screencopy"},
        {"x11 without DISPLAY", {"VESKAR_BACKEND=x11"}, 0, 0xFFFFFFFFu, "desktop: x11 (VESKAR_BACKEND=x11)"},
        {"portal without a restore token: the dialog waited for, then a reason",
         {"VESKAR_BACKEND=portal", "VESKAR_PORTAL_WAIT_MS=1500", "XDG_STATE_HOME=" + s_Stack->folder() + "/nostate"},
         0, 0xFFFFFFFFu, "desktop: portal (VESKAR_BACKEND=portal)"},
        {"mutter without a bus", {"VESKAR_BACKEND=mutter", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nowhere/bus"}, 0,
         0xFFFFFFFFu, "can't connect to the session bus"},
        {"unset without the bus: no wlr-screencopy, no portal, no DISPLAY",
         {"VESKAR_BACKEND=", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nowhere/bus"}, 0, 0xFFFFFFFFu,
         "no desktop to capture: WAYLAND_DISPLAY=veskar-gnome can't be read"},
        {"unknown", {"VESKAR_BACKEND=metal"}, 0, 0xFFFFFFFFu, "set it to x11, wayland, mutter or portal"},
    };
    for (const Case& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const Outcome o = inChild(c.env);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(o.result, c.result) << c.name << "\n" << o.text;
        EXPECT_EQ(o.pixel, c.pixel) << c.name;
        if (c.result == 1)
            EXPECT_EQ(countOf(o.text, c.trace), 1u) << c.name << "\n" << o.text;
        else
            EXPECT_GE(countOf(o.text, c.trace), 1u) << c.name << "\n" << o.text;
        EXPECT_LT(seconds, 30) << c.name;
    }
}

// Late in the run: the stack is rebuilt here.
TEST_F(GnomeCapture, MutterThenPipewireKilledMidRunThenNewOnesFound) {
    signal(SIGPIPE, SIG_DFL);
    ASSERT_EQ(wrongPixels(snap(0, 0, 99, 99, 4), 0, 0, 100, 100, s_Seed), 0u) << lastError();
    s_Stack->killMutter();
    // The call that finds the loss fails with its reason, the next one with mutter's absence.
    bool failed = false;
    for (int i = 0; i < 100 && !failed; ++i) {
        failed = SnapShot(0, 0, 99, 99, 4) == 0;
        if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(failed) << "captures went on after mutter was killed";
    EXPECT_NE(lastError().find("the screen-cast session was lost"), std::string::npos) << lastError();
    EXPECT_EQ(SnapShot(0, 0, 99, 99, 4), 0);
    EXPECT_NE(lastError().find("org.gnome.Mutter.ScreenCast is not on the session bus"), std::string::npos)
        << lastError();

    ASSERT_TRUE(s_Stack->startMutter()) << s_Stack->failure();
    ASSERT_TRUE(s_Stack->startClient()) << s_Stack->failure();
    s_Seed = 0;
    EXPECT_EQ(wrongOnceShown(0, 0, 100, 100, s_Seed, 4), 0u) << lastError();

    // PipeWire gone: the stream fails, the call says so, and never waits past the first-frame limit.
    s_Stack->killPipewire();
    failed = false;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 100 && !failed; ++i) {
        failed = SnapShot(0, 0, 99, 99, 4) == 0;
        if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(failed) << "captures went on after PipeWire was killed";
    EXPECT_NE(lastError().find("lost"), std::string::npos) << lastError();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 10);
}

TEST_F(GnomeCapture, SoakTenThousandCapturesFlatMemoryNoDescriptorLost) {
    for (int i = 0; i < 200; ++i) ASSERT_EQ(SnapShot(0, 0, 1919, 1079, 11), 1) << lastError();
    const long rss = gnometest::residentKb();
    const int files = gnometest::openFiles();
    const int memfds = gnometest::memfdMappings();
    for (int i = 0; i < 10000; ++i) {
        const bool big = i % 500 == 0;
        ASSERT_EQ(SnapShot(i % 100, 0, big ? 1919 : i % 100 + 63, big ? 1079 : 47, 11), 1) << i << ": " << lastError();
    }
    EXPECT_LT(gnometest::residentKb() - rss, 4096) << "kB grown over 10,000 captures";
    EXPECT_EQ(gnometest::openFiles(), files);
    EXPECT_EQ(gnometest::memfdMappings(), memfds);
}

// Last, with a stack of its own: two virtual monitors, side by side.
TEST(GnomeTwoMonitors, PlacedSideBySide) {
    SetDebugMode(kErrorsOnly);
    SetHWnd(nullptr, 1);
    GnomeStack stack(2);
    ASSERT_TRUE(stack.failure().empty()) << stack.failure();
    ASSERT_TRUE(stack.startClient()) << stack.failure();
    // The library's session was with the last mutter: the first call may find it lost. The client's
    // buffer reaches the screen with mutter's next repaint: polled until one monitor shows it.
    std::vector<uint32_t> whole;
    std::vector<uint32_t> left(size_t(1920) * 1080), right(size_t(1920) * 1080);
    size_t wrongLeft = size_t(-1), wrongRight = size_t(-1);
    for (int i = 0; i < 100 && wrongLeft != 0 && wrongRight != 0; ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        whole = snap(0, 0, 3839, 1079, 5);
        if (whole.size() != size_t(3840) * 1080) continue;
        // The client is fullscreen on one monitor; its pattern starts at that monitor's left edge.
        for (int y = 0; y < 1080; ++y)
            for (int x = 0; x < 1920; ++x) {
                left[size_t(y) * 1920 + x] = whole[size_t(y) * 3840 + x];
                right[size_t(y) * 1920 + x] = whole[size_t(y) * 3840 + 1920 + x];
            }
        wrongLeft = wrongPixels(left, 0, 0, 1920, 1080, 0);
        wrongRight = wrongPixels(right, 0, 0, 1920, 1080, 0);
    }
    ASSERT_EQ(whole.size(), size_t(3840) * 1080) << lastError();
    EXPECT_TRUE(wrongLeft == 0 || wrongRight == 0) << wrongLeft << " " << wrongRight;
    EXPECT_TRUE(wrongLeft != 0 || wrongRight != 0) << "the client on both monitors?";
    // A rectangle across the seam reads both monitors at their places.
    const std::vector<uint32_t> seam = snap(1900, 500, 1939, 519, 6);
    ASSERT_EQ(seam.size(), size_t(40) * 20) << lastError();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(seam[size_t(y) * 40 + x], whole[size_t(500 + y) * 3840 + 1900 + x]);
    // One pixel past the pair is black.
    const std::vector<uint32_t> all = snap(0, 0, 0, 0, 7);
    ASSERT_EQ(all.size(), size_t(3841) * 1081) << lastError();
    EXPECT_EQ(all[3840], 0u);
}

}  // namespace

namespace {

// Once, with gnome-shell instead of bare mutter: its top bar, the client below it, and the picture kept
// for the README (gnome-shell-capture.png in the working folder).
TEST(GnomeShell, CapturedThroughItsScreenCasts) {
    SetDebugMode(kErrorsOnly);
    SetHWnd(nullptr, 1);
    GnomeStack stack(1, /*shell*/ true);
    ASSERT_TRUE(stack.failure().empty()) << stack.failure();
    ASSERT_TRUE(stack.startClient()) << stack.failure();
    std::vector<uint32_t> whole;
    for (int i = 0; i < 3 && whole.empty(); ++i) whole = snap(0, 0, 1919, 1079, 8);
    ASSERT_EQ(whole.size(), size_t(1920) * 1080) << lastError();
    // The shell shows the new window in its overview, with its screen-sharing indicator in the top bar:
    // the README's picture.
    EXPECT_EQ(SavePNG(8, "gnome-shell-capture"), 1) << lastError();
    // Closed, the fullscreen client covers the monitor, every pixel as painted below the top bar (the
    // shell may keep its bar over a fullscreen window that has no focus).
    ASSERT_TRUE(stack.closeOverview()) << stack.failure();
    EXPECT_EQ(wrongOnceShown(0, 40, 1920, 1040, 0, 8), 0u) << lastError();
}

}  // namespace
