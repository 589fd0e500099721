// Capture timing of libveskar.so on a headless GNOME Shell of its own (1920 x 1080, the tests' stack and
// their fullscreen client), through Mutter's screen cast: SnapShot of the whole monitor once the stream
// runs against a memcpy of the same 8 MB (what copying the newest frame costs at the least), the first
// capture of a fresh process (the session, the stream and the first frame), and gnome-screenshot
// writing a file, the route Python users have on GNOME today (Pillow, pyscreenshot and pyautogui
// shell out to it). Wall-clock medians, in alternating rounds so that a busy moment of the machine
// touches each alike.
//
// Usage: gnome_capture_timing   (as root it starts the desktop as the user vxsway, as the tests do)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gnome/gnome_fixture.h"
#include "veskar.h"

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr int kRounds = 5, kPerRound = 20, kFirstRuns = 5, kShotsPerRound = 2;

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// A fresh process: its first SnapShot of the monitor, timed from the call to its return.
double firstCapture() {
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return -1;
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        setenv("VX_BENCH_FIRST", "1", 1);
        execl(self, "first", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char text[64] = {};
    const ssize_t n = read(fds[0], text, sizeof text - 1);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return n > 0 ? std::atof(text) : -1;
}

}  // namespace

int main() {
    if (std::getenv("VX_BENCH_FIRST")) {
        const double t0 = nowMs();
        const int ok = SnapShot(0, 0, kW - 1, kH - 1, 0);
        std::printf("%.3f\n", ok == 1 ? nowMs() - t0 : -1.0);
        return 0;
    }
    unsetenv("DISPLAY");
    unsetenv("VESKAR_BACKEND");
    gnometest::GnomeStack stack(1, /*shell*/ true);
    if (!stack.failure().empty() || !stack.startClient() || !stack.closeOverview()) {
        std::fprintf(stderr, "the GNOME stack did not come up: %s\n", stack.failure().c_str());
        return 1;
    }
    SetDebugMode(0x71);
    if (SnapShot(0, 0, kW - 1, kH - 1, 0) != 1) {
        std::fprintf(stderr, "SnapShot failed: %s\n", GetLastErrorMsg() ? GetLastErrorMsg() : "?");
        return 1;
    }
    const size_t bytes = size_t(kW) * kH * 4;
    std::vector<uint8_t> from(bytes, 1), to(bytes, 2);
    const std::string shot = stack.folder() + "/shot.png";
    const std::string screenshot = "setpriv --reuid=" + std::to_string(stack.uid()) + " --regid=" +
                                   std::to_string(stack.gid()) + " --clear-groups env HOME=" + stack.folder() +
                                   "/home WAYLAND_DISPLAY=veskar-gnome GDK_BACKEND=wayland gnome-screenshot -f " + shot +
                                   " >/dev/null 2>&1";
    std::vector<double> snap, copy, first, tool;
    bool toolRuns = true;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kPerRound; ++i) {
            double t0 = nowMs();
            SnapShot(0, 0, kW - 1, kH - 1, 0);
            snap.push_back(nowMs() - t0);
            t0 = nowMs();
            std::memcpy(to.data(), from.data(), bytes);
            copy.push_back(nowMs() - t0);
            from[size_t(i) * 4096] = to[size_t(i) * 8192];  // the copy is used
        }
        if (round < kFirstRuns) first.push_back(firstCapture());
        for (int i = 0; i < kShotsPerRound && toolRuns; ++i) {
            unlink(shot.c_str());
            const double t0 = nowMs();
            toolRuns = stack.run(screenshot) && access(shot.c_str(), R_OK) == 0;
            if (toolRuns) tool.push_back(nowMs() - t0);
        }
    }
    const double s = median(snap), c = median(copy), f = median(first), g = median(tool);
    std::printf("GNOME Shell (headless), one 1920 x 1080 monitor, Mutter's screen cast through PipeWire\n");
    std::printf("  SnapShot 1920 x 1080 (stream running):  %8.3f ms\n", s);
    std::printf("  memcpy of the frame's 8 MB:             %8.3f ms\n", c);
    std::printf("  SnapShot / memcpy (target <= 1.2):      %8.2f x\n", s / c);
    std::printf("  first capture of a process (<= 500 ms): %8.1f ms (median of %zu)\n", f, first.size());
    if (toolRuns && !tool.empty())
        std::printf("  gnome-screenshot -f FILE:               %8.1f ms (%.0f x SnapShot)\n", g, g / s);
    else
        std::printf("  gnome-screenshot -f FILE:               did not run here\n");
    return 0;
}
