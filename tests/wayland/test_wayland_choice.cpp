// The desktop libveskar.so reads, chosen at run time, each case in a fresh child process (the choice
// is made once per process, on its first call that needs the screen): VESKAR_BACKEND both ways and
// wrong, WAYLAND_DISPLAY before DISPLAY, a WAYLAND_DISPLAY with no compositor behind it, nothing at
// all. Then a sway killed in the middle of a run and another started: the calls fail with the
// reason, the process lives, the next call reads the new one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "veskar.h"
#include "wayland/wayland_fixture.h"
#include "x11/x11_fixture.h"

namespace {

constexpr int kConsoleEverything = 0x01;
constexpr int kErrorsOnly = 0x71;

std::string LastError() { return GetLastErrorMsg() ? GetLastErrorMsg() : ""; }

struct Outcome {
    int result = -1;
    uint32_t pixel = 0xFFFFFFFFu;
    std::string text;  // the child's traces (standard error) and its result line
};

// Runs one capture of the desktop's corner in a child with `env` (NAME=VALUE, or NAME= to unset),
// twice, with every trace on the console.
Outcome InChild(const std::vector<std::string>& env) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 2);
        for (const std::string& e : env) {
            const size_t eq = e.find('=');
            if (eq + 1 == e.size())
                unsetenv(e.substr(0, eq).c_str());
            else
                setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        SetDebugMode(kConsoleEverything);
        SnapShot(0, 0, 9, 9, 0);
        const int result = SnapShot(0, 0, 9, 9, 0);
        int size = 0;
        const unsigned* p = GetRawData(0, &size);
        std::fprintf(stderr, "\nresult %d pixel %u\n", result, result == 1 && p ? p[0] : 0xFFFFFFFFu);
        _exit(0);
    }
    close(fds[1]);
    Outcome o;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) o.text.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const size_t at = o.text.rfind("\nresult ");
    if (WIFEXITED(status) && at != std::string::npos)
        std::sscanf(o.text.c_str() + at, "\nresult %d pixel %u", &o.result, &o.pixel);
    return o;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(WaylandChoice, EachWayOfChoosingTheDesktop) {
    unsetenv("VESKAR_BACKEND");
    waylandtest::Sway sway(0x102030);
    ASSERT_TRUE(sway.failure().empty()) << sway.failure();
    const std::string wayland = std::getenv("WAYLAND_DISPLAY");
    x11test::PrivateServer xvfb;  // a black root
    ASSERT_TRUE(xvfb.started()) << "Xvfb did not start";
    const std::string display = xvfb.display();

    struct Case {
        const char* name;
        std::vector<std::string> env;
        int result;
        uint32_t pixel;
        const char* trace;  // traced exactly once
    };
    const Case cases[] = {
        {"nothing at all",
         {"VESKAR_BACKEND=", "WAYLAND_DISPLAY=", "DISPLAY="},
         0,
         0xFFFFFFFFu,
         "no desktop to capture: WAYLAND_DISPLAY is not set and DISPLAY is not set (VESKAR_BACKEND=x11, "
         "wayland, mutter or portal chooses one)"},
        {"an unknown VESKAR_BACKEND",
         {"VESKAR_BACKEND=metal", "DISPLAY=" + display},
         0,
         0xFFFFFFFFu,
         "VESKAR_BACKEND is \"metal\"; set it to x11, wayland, mutter or portal"},
        {"Wayland before X11",
         {"VESKAR_BACKEND=", "DISPLAY=" + display},
         1,
         0x102030u,
         "desktop: wayland (WAYLAND_DISPLAY="},
        {"VESKAR_BACKEND=x11 with both",
         {"VESKAR_BACKEND=x11", "DISPLAY=" + display},
         1,
         0u,
         "desktop: x11 (VESKAR_BACKEND=x11)"},
        {"VESKAR_BACKEND=wayland with both",
         {"VESKAR_BACKEND=wayland", "DISPLAY=" + display},
         1,
         0x102030u,
         "desktop: wayland (VESKAR_BACKEND=wayland)"},
        {"no compositor behind WAYLAND_DISPLAY",
         {"VESKAR_BACKEND=", "WAYLAND_DISPLAY=wayland-nowhere", "DISPLAY=" + display},
         1,
         0u,
         "WAYLAND_DISPLAY=wayland-nowhere can't be read (Wayland: can't connect to the compositor "
         "wayland-nowhere"},
        {"VESKAR_BACKEND=wayland without a compositor",
         {"VESKAR_BACKEND=wayland", "WAYLAND_DISPLAY=wayland-nowhere"},
         0,
         0xFFFFFFFFu,
         "can't connect to the compositor wayland-nowhere"},
    };
    for (const Case& c : cases) {
        const Outcome o = InChild(c.env);
        EXPECT_EQ(o.result, c.result) << c.name << "\n" << o.text;
        EXPECT_EQ(o.pixel, c.pixel) << c.name;
        // The choice is traced once; a failing capture repeats its own reason on each call.
        const size_t seen = Count(o.text, c.trace);
        if (c.result == 1)
            EXPECT_EQ(seen, 1u) << c.name << "\n" << o.text;
        else
            EXPECT_GE(seen, 1u) << c.name << "\n" << o.text;
    }
    EXPECT_EQ(Count(InChild({"VESKAR_BACKEND=", "DISPLAY="}).text, "desktop: wayland"), 1u);
}

vx_hwnd Handle(int64_t id) { return reinterpret_cast<vx_hwnd>(static_cast<uintptr_t>(id)); }

// In this process: the choice is made here (Wayland) and stays through the loss.
TEST(WaylandChoice, CompositorKilledMidRunThenAnother) {
    // A write to a compositor that has gone must not end the process, whatever the host does with SIGPIPE.
    signal(SIGPIPE, SIG_DFL);
    unsetenv("VESKAR_BACKEND");
    unsetenv("DISPLAY");
    SetDebugMode(kErrorsOnly);
    SetHWnd(nullptr, 1);
    auto first = std::make_unique<waylandtest::Sway>(0x203040);
    ASSERT_TRUE(first->failure().empty()) << first->failure();
    int64_t id = 0;
    ASSERT_EQ(SnapShot(0, 0, 99, 99, 1), 1) << LastError();
    EXPECT_EQ(VxGetPixel(0, 0, 1), 0x203040);
    {
        waylandtest::ClientWindow window(*first, "veskar wayland doomed");
        id = window.id();
        ASSERT_NE(id, 0);
        SetHWnd(Handle(id), 1);
        ASSERT_EQ(SnapShot(0, 0, 9, 9, 1), 1) << LastError();
        EXPECT_EQ(static_cast<uint32_t>(VxGetPixel(3, 4, 1)), waylandtest::TestPattern(3, 4));
        first->kill();
    }
    // Every kind of call that talks to the compositor or to sway fails with its reason.
    EXPECT_EQ(SnapShot(0, 0, 99, 99, 2), 0);
    const std::string lost = LastError();
    EXPECT_TRUE(lost.find("was lost") != std::string::npos || lost.find("can't connect") != std::string::npos)
        << lost;
    EXPECT_EQ(SnapShot(0, 0, 9, 9, 2), 0);
    EXPECT_NE(LastError().find("compositor"), std::string::npos) << LastError();
    SetHWnd(nullptr, 1);
    EXPECT_EQ(SnapShot(0, 0, 9, 9, 2), 0);
    EXPECT_NE(LastError().find("can't connect to the compositor"), std::string::npos) << LastError();
    EXPECT_EQ(DrawSnapShot(1), 0);
    first.reset();

    waylandtest::Sway second(0x405060);
    ASSERT_TRUE(second.failure().empty()) << second.failure();
    ASSERT_EQ(SnapShot(0, 0, 99, 99, 3), 1) << LastError();
    EXPECT_EQ(VxGetPixel(50, 50, 3), 0x405060);
}

}  // namespace
