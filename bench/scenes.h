// The scenes and the case table of the search benchmarks, shared by the native benchmark
// (bench_scenes.cpp, through the core) and the DLL's (win/search_timing.cpp, through Veskar.dll's
// exports under Wine): 1920 x 1080 pictures of real screen content and of noise, the colours a script
// author would pick from one object of each, the physical floor (the fastest single pass over the
// same buffer) and the timing of every case against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vxbench {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Rect {
    int left, top, right, bottom;  // inclusive
};

struct Scene {
    std::string name;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first
    Rect object;                   // where the colour lists are sampled
};

// The desktop and the rendered scene from `folder` (made by scripts/bench.sh; missing ones are
// reported and left out), then noise with planted spots.
std::vector<Scene> LoadScenes(const std::string& folder);

// The n colours of the list cases: the object's colours, most frequent first, completed when it has
// fewer with random colours (fixed seed).
std::vector<uint32_t> ListColors(const Scene& s, int n);
// A colour that no pixel of the scene has.
uint32_t AbsentColor(const Scene& s);

// One pass over the buffer per instruction set, reading only or reading and writing it back.
enum class FloorKind { Read, ReadWrite };
struct Floor {
    const char* isa;
    uint64_t (*pass)(uint32_t* px, size_t n, FloorKind kind);
};
// The passes this CPU runs: sse2, avx2, avx512 (wide loads, four accumulators).
std::vector<Floor> Floors();

// The fastest of Floors() over this buffer (each timed a few times): the physical floor.
Floor FastestFloor(uint32_t* px, size_t n, FloorKind kind);

#ifndef _WIN32
// A folder of this run's own under /tmp, made on first use (the benchmarks' trace files).
std::string ScratchFolder();
#endif

// The CPU's brand string (cpuid).
std::string CpuModel();

// The exports a case calls. Slot 1 holds the scene; slot 2 is KeepColor's copy of it.
struct Api {
    int (*AddColor)(int);
    void (*ResetColors)();
    int (*GenericColorSearch)(int, int*, int*, int*, int, int, int);
    int (*ColorPixelSearch)(int*, int*, int, int);
    int (*ColorCount)(int, int, int);
    int (*KeepColor)(int, int, int);
    unsigned char (*DuplicateSnapShot)(int, int);
    // Puts the scene's pixels into slot 1.
    bool (*Load)(const Scene&);
    // The kernel bodies to time, and how to pick one (null: the library's own choice only).
    std::vector<std::string> bodies;
    void (*UseBody)(const std::string&);
    // Seconds of the clock the figures use (CPU time where the platform gives it precisely).
    double (*Clock)();
    const char* clockName;
};

// Times every case on every scene under every body, and prints the table with the ratios to the
// floor, the targets and whether each is met. `reps`: timed runs per case (the median is kept).
void RunCases(const Api& api, const std::vector<Scene>& scenes, int reps);

}  // namespace vxbench
