// A long run in the real DLL: captures, searches, comparisons and saved files in a loop, with the
// process's next GDI and kernel handle indexes and its address space read before and after. Bounded
// by time in CI; set VESKAR_SOAK_CAPTURES (default 100000) and VESKAR_SOAK_SECONDS (default 20) for
// longer runs.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "dll_host.h"

namespace dlltest {
namespace {

// Wine counts no GDI objects (GetGuiResources returns 0) and no handles, so leaks are read from the
// indexes the next new objects get: a leaked one keeps its index taken and moves the next one up.
struct Usage {
    unsigned gdiNextIndex;
    uintptr_t nextHandle;
    DWORDLONG usedVirtual;  // the process's address space in use (Wine reports no private bytes)
};

Usage usage() {
    Usage u{};
    u.gdiNextIndex = nextGdiIndex();
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    u.nextHandle = reinterpret_cast<uintptr_t>(event);
    CloseHandle(event);
    MEMORYSTATUSEX m{};
    m.dwLength = sizeof m;
    GlobalMemoryStatusEx(&m);
    u.usedVirtual = m.ullTotalVirtual - m.ullAvailVirtual;
    return u;
}

long envOr(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

using DllSoak = DllTest;

TEST_F(DllSoak, CapturesSearchesComparisonsAndFilesLeaveTheProcessFlat) {
    if (screenDepth() != 32) GTEST_SKIP() << "the soak runs once, on the 24-bit display";
    const long captures = envOr("VESKAR_SOAK_CAPTURES", 100000);
    const DWORD seconds = static_cast<DWORD>(envOr("VESKAR_SOAK_SECONDS", 20));
    PatternWindow win(40, 40, 160, 120, "Veskar soak run");
    std::vector<uint32_t> px(160 * 120, 0x202020);
    for (int i = 0; i < 25; ++i) px[(50 + i / 5) * 160 + 70 + i % 5] = 0x30C050;
    win.show(px);
    api.SetHWnd(win.hwnd(), 1);
    api.AddColor(0x30C050);
    api.AddExcludedArea(0, 0, 10, 10);

    long done = 0;
    auto round = [&](long i) {
        const int slot = 1 + static_cast<int>(i % 2);
        done += api.SnapShot(0, 0, 159, 119, slot);
        int n = 20, x = 10, y = 10;
        api.GenericColorSearch(5, &n, &x, &y, -1, 8, slot);
        int l, t, r, b, c;
        api.LocalizeChanges(1, 2, &l, &t, &r, &b, &c);
        api.HasChanged(1, 2);
        api.ColorCount(0x30C050, slot, 0);
        if (i % 500 == 0) {
            EXPECT_TRUE(api.SaveBMP(slot, "soak"));
            EXPECT_TRUE(api.SaveJPG(slot, "soak", 75));
            DeleteFileA("soak.bmp");
            DeleteFileA("soak.jpg");
        }
    };
    for (long i = 0; i < 300; ++i) round(i);  // warm-up: lazily made objects, heaps at their size
    const Usage before = usage();
    const DWORD start = GetTickCount();
    long i = 0;
    for (; done < captures && GetTickCount() - start < seconds * 1000; ++i) round(i);
    const Usage after = usage();
    std::printf(
        "soak: %ld captures in %lu ms; next GDI index %u -> %u, next handle %llu -> "
        "%llu, address space in use %llu -> %llu KiB\n",
        done, GetTickCount() - start, before.gdiNextIndex, after.gdiNextIndex,
        static_cast<unsigned long long>(before.nextHandle), static_cast<unsigned long long>(after.nextHandle),
        before.usedVirtual / 1024, after.usedVirtual / 1024);
    EXPECT_GT(i, 1000) << "too few rounds to show a leak";
    EXPECT_LT(after.gdiNextIndex, before.gdiNextIndex + 64);
    EXPECT_LE(after.nextHandle, before.nextHandle + 64);
    EXPECT_LT(after.usedVirtual, before.usedVirtual + 8 * 1024 * 1024);
}

}  // namespace
}  // namespace dlltest
