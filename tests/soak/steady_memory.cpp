// Calls libveskar.so many times and checks that the process's resident memory stays where it was:
// the desktop behind the exports keeps nothing per call. Each case repeats one kind of call (a
// capture, drawing a snapshot back, an overlay, an error message) after a warm-up that lets buffers
// and allocator pools reach their steady size, and compares the resident size before and after.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "shm_segments.h"
#include "veskar.h"

namespace {

// Growth allowed over a whole case: room for the allocator's own rounding, far below what a log
// entry per call adds (several hundred bytes each).
constexpr long kAllowedGrowthKiB = 1024;
// SetDebugMode bits.
constexpr int kModeConsole = 0x01;
constexpr int kModeGraphic = 0x04;

template <class F>
F symbol(void* lib, const char* name) {
    return reinterpret_cast<F>(dlsym(lib, name));
}

// The resident set size now (not the peak, which the warm-up may have set).
long residentKiB() {
    long pages = 0, resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    const int read = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return read == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: steady_memory LIBRARY CALLS\n");
        return 2;
    }
    const int calls = std::atoi(argv[2]);
    char* path = realpath(argv[1], nullptr);
    if (!path || calls <= 0) return 2;
    char folder[] = "/tmp/veskar-steady-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0) return 2;
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    auto setMode = symbol<decltype(&SetDebugMode)>(lib, "SetDebugMode");
    auto debugError = symbol<decltype(&DebugError)>(lib, "DebugError");
    auto setWindow = symbol<decltype(&SetHWnd)>(lib, "SetHWnd");
    auto snap = symbol<decltype(&SnapShot)>(lib, "SnapShot");
    auto draw = symbol<decltype(&DrawSnapShot)>(lib, "DrawSnapShot");

    // Error messages go to the console as well; the lines themselves are not what is measured.
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull < 0 || dup2(devNull, STDERR_FILENO) < 0) return 2;
    close(devNull);

    int i = 0;
    struct Case {
        const char* name;
        int mode;
        std::function<bool()> call;
    };
    const Case cases[] = {
        {"captures of 100 x 100", 0, [&] { return snap(0, 0, 99, 99, 1 + i % 4) == 1; }},
        {"snapshots drawn back", 0, [&] { return draw(1 + i % 4) != 0; }},
        // The target window outlined on the screen, alternately an unknown window and the desktop.
        {"overlays", kModeGraphic,
         [&] {
             setWindow(i % 2 ? reinterpret_cast<vx_hwnd>(uintptr_t{0x1234}) : nullptr, 1);
             return true;
         }},
        // Each error goes to the console and to a message box.
        {"error messages", kModeConsole, [&] { return debugError("steady memory") == 0; }},
    };
    int failed = 0;
    for (const Case& c : cases) {
        setMode(c.mode);
        bool ok = true;
        for (i = 0; i < calls / 10; ++i) ok = c.call() && ok;
        const long before = residentKiB();
        for (i = 0; i < calls; ++i) ok = c.call() && ok;
        const long after = residentKiB();
        setMode(0);
        const long growth = after - before;
        const bool steady = ok && before > 0 && after > 0 && growth <= kAllowedGrowthKiB;
        std::printf("%-24s %d calls: resident %ld KiB -> %ld KiB (%+ld KiB)%s\n", c.name, calls, before,
                    after, growth, ok ? "" : ", a call failed");
        if (!steady) ++failed;
    }
    // One segment at most while loaded (the kept one), none once unloaded.
    const int whileLoaded = OwnSegments();
    dlclose(lib);
    const int afterUnload = OwnSegments(2000);
    std::printf("shared-memory segments: %d while loaded, %d after the unload\n", whileLoaded, afterUnload);
    if (whileLoaded > 1 || afterUnload != 0) ++failed;
    std::free(path);
    std::string cleanup = std::string("rm -rf '") + folder + "'";
    if (std::system(cleanup.c_str()) != 0) std::printf("could not remove %s\n", folder);
    const int total = static_cast<int>(sizeof cases / sizeof cases[0]);
    std::printf("steady_memory: %d passed, %d failed\n", total - failed, failed);
    return failed ? 1 : 0;
}
