// The search cases of bench/scenes.h through the real Veskar.dll under Wine: the figures of the
// shipped build, with the library's own choice of kernel body. The scene is put into slot 1 through
// GetRawData after a capture of the same size (the display must be at least 1920 x 1080).
// Usage: search_timing.exe SCENE_FOLDER [RUNS]   (scripts/bench.sh)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../scenes.h"
#include "veskar.h"

namespace {

HMODULE dll = nullptr;

template <class F>
F Export(const char* name) {
    return reinterpret_cast<F>(GetProcAddress(dll, name));
}

// Wall time: Wine's thread times tick too coarsely for sub-millisecond calls.
double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

bool Load(const vxbench::Scene& s) {
    static auto snapShot = Export<int (*)(int, int, int, int, int)>("SnapShot");
    static auto setHWnd = Export<void (*)(vx_hwnd, vx_bool)>("SetHWnd");
    static auto rawData = Export<unsigned int* (*)(int, int*)>("GetRawData");
    setHWnd(nullptr, 0);
    if (!snapShot(0, 0, vxbench::kWidth - 1, vxbench::kHeight - 1, 1)) return false;
    int size = 0;
    unsigned int* px = rawData(1, &size);
    if (!px || static_cast<size_t>(size) != s.pixels.size() * 4) return false;
    std::memcpy(px, s.pixels.data(), s.pixels.size() * 4);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: search_timing SCENE_FOLDER [RUNS]\n");
        return 2;
    }
    dll = LoadLibraryA("Veskar.dll");
    if (!dll) {
        std::fprintf(stderr, "Veskar.dll not found\n");
        return 1;
    }
    vxbench::Api api{};
    api.AddColor = Export<int (*)(int)>("AddColor");
    api.ResetColors = Export<void (*)()>("ResetColors");
    api.GenericColorSearch = Export<int (*)(int, int*, int*, int*, int, int, int)>("GenericColorSearch");
    api.ColorPixelSearch = Export<int (*)(int*, int*, int, int)>("ColorPixelSearch");
    api.ColorCount = Export<int (*)(int, int, int)>("ColorCount");
    api.KeepColor = Export<int (*)(int, int, int)>("KeepColor");
    api.DuplicateSnapShot = Export<unsigned char (*)(int, int)>("DuplicateSnapShot");
    api.Load = Load;
    api.Clock = Now;
    api.clockName = "wall time";
    std::printf("Veskar.dll under Wine, 1920 x 1080\n");
    vxbench::RunCases(api, vxbench::LoadScenes(argv[1]), argc > 2 ? std::atoi(argv[2]) : 15);
    FreeLibrary(dll);
    return 0;
}
