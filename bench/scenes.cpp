/*
 * Builds the 1920 x 1080 scenes of the search benchmarks and times the library's searches against
 * a physical floor. LoadScenes reads BMP captures through ReadBmp and always appends the synthetic
 * Noise scene. ListColors and AbsentColor derive from a scene the colours that each case searches
 * for. Floors and FastestFloor choose among SSE2, AVX2 and AVX-512 passes that only stream through
 * a buffer, which gives the cheapest time for one pass. RunCases loads each scene through the Api,
 * measures the read and read-write floors, then times every case under every body and prints each
 * median as a ratio to a floor or to an earlier case.
 */
#include "scenes.h"

#include <cpuid.h>
#include <immintrin.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <unordered_map>

namespace vxbench {
namespace {

// Little-endian 32-bit field at byte `at`. It returns 0 when the four bytes would run past the
// end, so a truncated header yields zeros and the size checks below reject it.
uint32_t Read32(const std::vector<unsigned char>& b, size_t at) {
    return at + 4 <= b.size() ? uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
                                    uint32_t{b[at + 3]} << 24
                              : 0;
}

// A 1920 x 1080 BMP of 24 or 32 bits without compression (what scripts/bench.sh writes), else empty.
std::vector<uint32_t> ReadBmp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    // 54 bytes is the BMP file header plus the BITMAPINFOHEADER. The fields read below sit at
    // fixed offsets in it: pixel data offset (10), width (18), signed height (22), bit count (28)
    // and compression (30).
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return {};
    const uint32_t offset = Read32(b, 10), width = Read32(b, 18);
    const int32_t height = static_cast<int32_t>(Read32(b, 22));
    const int bits = b[28];
    // A negative height means the rows are stored top row first. A positive height means bottom
    // row first, which is handled when the rows are read below.
    const int rows = height < 0 ? -height : height;
    if (width != kWidth || rows != kHeight || (bits != 24 && bits != 32) || Read32(b, 30) > 3) return {};
    // Each row is padded to a multiple of 4 bytes. For 1920 pixels at 24 bits that is 5760 bytes,
    // already a multiple of 4; at 32 bits it is 7680.
    const size_t stride = (size_t{width} * static_cast<size_t>(bits) / 8 + 3) / 4 * 4;
    // Checks that every row lies inside the file: at 24 bits this needs offset + 6,220,800 bytes.
    // Without it, the row pointers below could index past `b`.
    if (offset + stride * kHeight > b.size()) return {};
    std::vector<uint32_t> px(size_t{kWidth} * kHeight);
    for (int r = 0; r < kHeight; ++r) {
        const unsigned char* row =
            &b[offset + stride * static_cast<size_t>(height < 0 ? r : kHeight - 1 - r)];
        for (int c = 0; c < kWidth; ++c) {
            const unsigned char* p = row + c * bits / 8;
            px[size_t{static_cast<size_t>(r)} * kWidth + c] =
                uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
        }
    }
    return px;
}

// Every pixel a random colour, with 50 spots of 5 x 5 pixels within 4 of one colour (the first spot
// is the object).
Scene Noise() {
    constexpr uint32_t kInk = 0x3080C0;
    Scene s{"noise", std::vector<uint32_t>(size_t{kWidth} * kHeight), {}};
    // Fixed seed, so every run builds the same scene. The pixel fill, the spot positions and the
    // per-channel jitter all draw from this one generator in order, so reordering those draws
    // changes the scene.
    std::mt19937 rng(2024);
    for (uint32_t& v : s.pixels) v = rng() & 0xFFFFFF;
    for (int spot = 0; spot < 50; ++spot) {
        // x lies in 10..1909 and y in 10..1069, so a 5 x 5 spot ends at most at column 1913 and
        // row 1073 and stays inside the picture. Spots may overlap; a later spot overwrites an
        // earlier one.
        const int x = 10 + static_cast<int>(rng() % (kWidth - 20)),
                  y = 10 + static_cast<int>(rng() % (kHeight - 20));
        // Inclusive rectangle, so the object is exactly the 25 pixels of the first spot.
        if (spot == 0) s.object = {x, y, x + 4, y + 4};
        for (int r = y; r < y + 5; ++r)
            for (int c = x; c < x + 5; ++c) {
                uint32_t out = 0;
                for (int shift = 0; shift <= 16; shift += 8) {
                    // Each channel of kInk moves by -4..+4 and is clamped to 0..255, so the spot's
                    // pixels differ from kInk by at most 4 per channel.
                    const int v = static_cast<int>(kInk >> shift & 0xFF) + static_cast<int>(rng() % 9) - 4;
                    out |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << shift;
                }
                s.pixels[static_cast<size_t>(r) * kWidth + c] = out;
            }
        // The centre of each spot is set to kInk exactly, so an exact search for kInk has at least
        // one hit per spot that was not overwritten.
        s.pixels[static_cast<size_t>(y + 2) * kWidth + x + 2] = kInk;
    }
    return s;
}

// ---- the floor: one pass, four accumulators, per instruction set ----

uint64_t PassSse2(uint32_t* px, size_t n, FloorKind kind) {
    // Four independent accumulators, so consecutive adds do not wait on one another. Each
    // iteration handles 16 pixels as four 128-bit loads.
    __m128i a0 = _mm_setzero_si128(), a1 = a0, a2 = a0, a3 = a0;
    const __m128i flip = _mm_cvtsi32_si128(static_cast<int>(n >> 40));  // 0, unknown to the compiler
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i* p = reinterpret_cast<__m128i*>(px + i);
        const __m128i x0 = _mm_loadu_si128(p), x1 = _mm_loadu_si128(p + 1), x2 = _mm_loadu_si128(p + 2),
                      x3 = _mm_loadu_si128(p + 3);
        // In ReadWrite mode every vector is stored back XORed with `flip`. That leaves the buffer
        // unchanged, but the stores cannot be removed. The accumulators stay zero, so the result
        // holds only the scalar tail.
        if (kind == FloorKind::ReadWrite) {
            _mm_storeu_si128(p, _mm_xor_si128(x0, flip));
            _mm_storeu_si128(p + 1, _mm_xor_si128(x1, flip));
            _mm_storeu_si128(p + 2, _mm_xor_si128(x2, flip));
            _mm_storeu_si128(p + 3, _mm_xor_si128(x3, flip));
        } else {
            a0 = _mm_add_epi32(a0, x0), a1 = _mm_add_epi32(a1, x1), a2 = _mm_add_epi32(a2, x2);
            a3 = _mm_add_epi32(a3, x3);
        }
    }
    // The accumulators are summed, but only lane 0 of that sum reaches `total`. Callers store the
    // result into a volatile, so the pass cannot be removed.
    const __m128i s = _mm_add_epi32(_mm_add_epi32(a0, a1), _mm_add_epi32(a2, a3));
    uint64_t total = static_cast<uint32_t>(_mm_cvtsi128_si32(s));
    // Scalar tail for n not a multiple of 16. The scenes' 2,073,600 pixels divide by 16, 32 and
    // 64, so the tail is empty for them.
    for (; i < n; ++i) total += px[i];
    return total;
}

// Compiled for AVX2 through the target attribute, so only call it when Floors found AVX2 support.
// It processes 32 pixels per iteration, otherwise as PassSse2.
__attribute__((target("avx2"))) uint64_t PassAvx2(uint32_t* px, size_t n, FloorKind kind) {
    __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
    const __m256i flip = _mm256_set1_epi32(static_cast<int>(n >> 40));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i* p = reinterpret_cast<__m256i*>(px + i);
        const __m256i x0 = _mm256_loadu_si256(p), x1 = _mm256_loadu_si256(p + 1),
                      x2 = _mm256_loadu_si256(p + 2), x3 = _mm256_loadu_si256(p + 3);
        if (kind == FloorKind::ReadWrite) {
            _mm256_storeu_si256(p, _mm256_xor_si256(x0, flip));
            _mm256_storeu_si256(p + 1, _mm256_xor_si256(x1, flip));
            _mm256_storeu_si256(p + 2, _mm256_xor_si256(x2, flip));
            _mm256_storeu_si256(p + 3, _mm256_xor_si256(x3, flip));
        } else {
            a0 = _mm256_add_epi32(a0, x0), a1 = _mm256_add_epi32(a1, x1), a2 = _mm256_add_epi32(a2, x2);
            a3 = _mm256_add_epi32(a3, x3);
        }
    }
    const __m256i s = _mm256_add_epi32(_mm256_add_epi32(a0, a1), _mm256_add_epi32(a2, a3));
    uint64_t total = static_cast<uint32_t>(_mm256_extract_epi32(s, 0));
    for (; i < n; ++i) total += px[i];
    return total;
}

// GCC 12 warns inside its own AVX-512 headers (their "undefined" vectors).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
__attribute__((target("avx512f"))) uint64_t PassAvx512(uint32_t* px, size_t n, FloorKind kind) {
    __m512i a0 = _mm512_setzero_si512(), a1 = a0, a2 = a0, a3 = a0;
    const __m512i flip = _mm512_set1_epi32(static_cast<int>(n >> 40));
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        uint32_t* p = px + i;
        const __m512i x0 = _mm512_loadu_si512(p), x1 = _mm512_loadu_si512(p + 16),
                      x2 = _mm512_loadu_si512(p + 32), x3 = _mm512_loadu_si512(p + 48);
        if (kind == FloorKind::ReadWrite) {
            _mm512_storeu_si512(p, _mm512_xor_si512(x0, flip));
            _mm512_storeu_si512(p + 16, _mm512_xor_si512(x1, flip));
            _mm512_storeu_si512(p + 32, _mm512_xor_si512(x2, flip));
            _mm512_storeu_si512(p + 48, _mm512_xor_si512(x3, flip));
        } else {
            a0 = _mm512_add_epi32(a0, x0), a1 = _mm512_add_epi32(a1, x1), a2 = _mm512_add_epi32(a2, x2);
            a3 = _mm512_add_epi32(a3, x3);
        }
    }
    const __m512i s = _mm512_add_epi32(_mm512_add_epi32(a0, a1), _mm512_add_epi32(a2, a3));
    // Folds the 512-bit sum into 256 bits so that lane 0 can be taken with the AVX2 extract.
    const __m256i half = _mm256_add_epi32(_mm512_castsi512_si256(s), _mm512_extracti64x4_epi64(s, 1));
    uint64_t total = static_cast<uint32_t>(_mm256_extract_epi32(half, 0));
    for (; i < n; ++i) total += px[i];
    return total;
}
#pragma GCC diagnostic pop

// Takes its argument by value, so sorting leaves the caller's timings in order. For an even count
// it returns the upper middle: with 4 values, index 2. It returns 0 when empty.
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

// The result holds the scenes whose files could be read, in table order, followed by noise, which
// is always present and always last.
std::vector<Scene> LoadScenes(const std::string& folder) {
    std::vector<Scene> scenes;
    // The rectangles hold one object each: minesweeper's window, and the goldfish's head.
    const struct {
        const char* name;
        Rect object;
    } files[] = {{"desktop", {300, 640, 459, 869}}, {"rendered", {1180, 400, 1339, 539}}};
    // A missing or unreadable file only produces a message on stderr. The run continues with fewer
    // scenes.
    for (const auto& f : files) {
        std::vector<uint32_t> px = ReadBmp(folder + "/" + f.name + ".bmp");
        if (px.empty()) {
            std::fprintf(stderr, "no scene %s/%s.bmp (made by scripts/bench.sh): left out\n", folder.c_str(),
                         f.name);
            continue;
        }
        scenes.push_back({f.name, std::move(px), f.object});
    }
    scenes.push_back(Noise());
    return scenes;
}

// Counts each colour inside the inclusive object rectangle: 160 x 230 = 36,800 pixels on the
// desktop, 25 on noise.
std::vector<uint32_t> ListColors(const Scene& s, int n) {
    std::unordered_map<uint32_t, int> count;
    for (int r = s.object.top; r <= s.object.bottom; ++r)
        for (int c = s.object.left; c <= s.object.right; ++c)
            ++count[s.pixels[size_t{static_cast<size_t>(r)} * kWidth + c]];
    std::vector<std::pair<int, uint32_t>> byCount;
    for (const auto& [color, k] : count) byCount.push_back({-k, color});
    // Sorting by negated count puts the most frequent colour first. Ties go to the smaller colour
    // value, so the list is the same on every run.
    std::sort(byCount.begin(), byCount.end());  // most frequent first, then by value
    std::vector<uint32_t> out;
    for (const auto& e : byCount)
        if (static_cast<int>(out.size()) < n) out.push_back(e.second);
    std::mt19937 rng(77);
    // When the object has fewer than n distinct colours, random colours fill the rest. The
    // generator is seeded afresh on each call and duplicates are skipped, so the same scene and n
    // always give the same list. n <= 0 gives an empty list.
    while (static_cast<int>(out.size()) < n) {
        const uint32_t c = rng() & 0xFFFFFF;
        if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    }
    return out;
}

uint32_t AbsentColor(const Scene& s) {
    // One bit per 24-bit colour: 16,777,216 entries. The top byte of each pixel is ignored.
    std::vector<bool> seen(size_t{1} << 24);
    for (uint32_t p : s.pixels) seen[p & 0xFFFFFF] = true;
    uint32_t c = 0x102030;
    while (seen[c]) ++c;
    return c;
}

std::vector<Floor> Floors() {
    // SSE2 is listed unconditionally, so the result is never empty.
    std::vector<Floor> f{{"sse2", PassSse2}};
    // Initialises the CPU feature data that __builtin_cpu_supports reads.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) f.push_back({"avx2", PassAvx2});
    if (__builtin_cpu_supports("avx512f")) f.push_back({"avx512", PassAvx512});
    return f;
}

// Times each available pass 9 times and keeps the single fastest run over all of them, a minimum
// rather than a median. The "none" entry is replaced by the first run shorter than 1e9 seconds.
Floor FastestFloor(uint32_t* px, size_t n, FloorKind kind) {
    Floor best{"none", nullptr};
    double bestTime = 1e9;
    for (const Floor& f : Floors()) {
        for (int i = 0; i < 9; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            // The volatile store keeps the call and its loads from being optimised away.
            volatile uint64_t sink = f.pass(px, n, kind);
            (void)sink;
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (t < bestTime) bestTime = t, best = f;
        }
    }
    return best;
}

#ifndef _WIN32  // the native benchmarks only
std::string ScratchFolder() {
    // The static is initialised once per process, so every call returns the same folder. mkdtemp
    // rewrites the X's in the writable array in place; if it fails, "/tmp" itself is used.
    static const std::string folder = [] {
        char pattern[] = "/tmp/veskar-bench-XXXXXX";
        return std::string(mkdtemp(pattern) ? pattern : "/tmp");
    }();
    return folder;
}
#endif

std::string CpuModel() {
    unsigned int regs[12] = {};
    unsigned int top = __get_cpuid_max(0x80000000, nullptr);
    // Leaf 0x80000000 reports the highest extended leaf. The brand string needs leaves 0x80000002
    // to 0x80000004.
    if (top < 0x80000004) return "unknown";
    for (unsigned int i = 0; i < 3; ++i)
        __get_cpuid(0x80000002 + i, &regs[4 * i], &regs[4 * i + 1], &regs[4 * i + 2], &regs[4 * i + 3]);
    // Three leaves of four 32-bit registers give 48 bytes. The 49th byte stays zero, so the string
    // always ends even when the CPU fills all 48.
    char brand[49] = {};
    std::memcpy(brand, regs, 48);
    std::string s(brand);
    // Removes leading spaces. A string of only spaces becomes empty, because find_first_not_of
    // returns npos.
    s.erase(0, s.find_first_not_of(' '));
    return s;
}

void RunCases(const Api& api, const std::vector<Scene>& scenes, int reps) {
    // Pixel uses ColorPixelSearch, Spot uses GenericColorSearch, Count uses ColorCount and Keep
    // uses KeepColor.
    enum Kind { Pixel, Spot, Count, Keep };
    struct Case {
        std::string label;
        Kind kind;
        int colors;  // 0: one colour
        int shade;
        double target;  // on the real scenes; on noise, lists have 10 and the rest none
        // The AVX-512 body's target where it differs (lists), and the AVX2 body's (0: `target`).
        double avx512 = 0, avx2 = 0;
        // ColorCount takes no list (Color -1 is refused), so only KeepColor has list cases.
        // The label of the list search this case is timed against (its target is a ratio to it).
        std::string base = {};
    };
    std::vector<Case> cases{
        {"pixel, exact, colour absent", Pixel, 0, 0, 1.5},
        {"spot 5x5/12, one colour, shade 10", Spot, 0, 10, 3},
    };
    auto spotLabel = [](int n, int shade) {
        return "spot 5x5/12, list of " + std::to_string(n) + ", shade " + std::to_string(shade);
    };
    // For each list size and shade: target 4 (6 for 1024 colours); the avx512 body 2.5 up to 16
    // colours, 3.5 at 64 and 5 at 1024; the avx2 body 4 only for up to 16 colours with shade 10.
    // For example, 8 colours at shade 10 give 2.5 for avx512 and 4 for avx2 and "best".
    for (int n : {2, 4, 8, 16, 64, 1024})
        for (int shade : {0, 10})
            cases.push_back({spotLabel(n, shade), Spot, n, shade, n == 1024 ? 6.0 : 4.0,
                             n <= 16 ? 2.5 : n == 64 ? 3.5 : 5.0, n <= 16 && shade ? 4.0 : 0});
    cases.push_back({"ColorCount, one colour, exact", Count, 0, 0, 4});
    cases.push_back({"ColorCount, one colour, shade 10", Count, 0, 10, 4});
    cases.push_back({"KeepColor, one colour, shade 10", Keep, 0, 10, 4});
    // These cases name a spot case as `base`. Because the spot cases come earlier in `cases`,
    // their medians are already in `times` when these run.
    for (const auto& [n, shade] : {std::pair{16, 0}, std::pair{16, 10}, std::pair{64, 10}, std::pair{1024, 0}}) {
        const std::string list = "list of " + std::to_string(n) + ", shade " + std::to_string(shade);
        cases.push_back({"KeepColor, " + list, Keep, n, shade, 1.3, 0, 0, spotLabel(n, shade)});
    }
    const std::vector<Floor> floors = Floors();
    const std::vector<std::string> bodies =
        api.bodies.empty() ? std::vector<std::string>{"best"} : api.bodies;
    std::printf("CPU: %s; %s, median of %d runs; floor: the fastest of", CpuModel().c_str(), api.clockName,
                reps);
    for (const Floor& f : floors) std::printf(" %s", f.isa);
    std::printf(" passes (four accumulators)\n\n");
    std::printf("%-9s %-36s %-7s %9s %8s %7s %s\n", "scene", "case", "body", "ms", "x floor", "target",
                "met");
    std::printf("(the list cases of ColorCount and KeepColor: x the spot search with the same list and body)\n");
    // VX_SCENE and VX_CASE (a part of the label) narrow the run, for profiling one case.
    const char* only = std::getenv("VX_SCENE");
    for (const Scene& scene : scenes) {
        if (only && scene.name != only) continue;
        // A scene that the library cannot load prints one row and gets no floor or cases.
        if (!api.Load(scene)) {
            std::printf("%-9s cannot load\n", scene.name.c_str());
            continue;
        }
        uint32_t* slot1 = nullptr;
        // The floor runs on its own copy, so the read-write passes never touch the scene's pixels.
        std::vector<uint32_t> work(scene.pixels);  // the floor's buffer, a copy like the slot
        // The floor: per instruction set, median of interleaved runs.
        double floor[2] = {1e9, 1e9};
        // Each pass runs 4 x reps times per kind. Each floor is the lowest of the passes' medians:
        // index 0 for reading only, index 1 for reading and writing.
        for (FloorKind kind : {FloorKind::Read, FloorKind::ReadWrite}) {
            for (const Floor& f : floors) {
                std::vector<double> t;
                for (int i = 0; i < 4 * reps; ++i) {
                    const double t0 = api.Clock();
                    volatile uint64_t sink = f.pass(work.data(), work.size(), kind);
                    (void)sink;
                    t.push_back(api.Clock() - t0);
                }
                const double m = Median(t);
                std::printf("%-9s floor %-30s %-7s %9.3f\n", scene.name.c_str(),
                            kind == FloorKind::Read ? "read" : "read and write", f.isa, m * 1e3);
                floor[kind == FloorKind::Read ? 0 : 1] = std::min(floor[kind == FloorKind::Read ? 0 : 1], m);
            }
        }
        // The same read passes over a copy at a 64-byte boundary, for information: the vector's
        // pixels lie where malloc put them (16 bytes past one, as the slots do), where every 64-byte
        // load spans two cache lines; that costs only when the picture is in a cache.
        {
            // 16 spare pixels are 64 bytes, enough to step forward to a 64-byte boundary from any
            // 4-byte-aligned start, which takes at most 15 steps.
            std::vector<uint32_t> room(work.size() + 16);
            uint32_t* aligned = room.data();
            while (reinterpret_cast<uintptr_t>(aligned) % 64 != 0) ++aligned;
            std::memcpy(aligned, work.data(), work.size() * 4);
            for (const Floor& f : floors) {
                std::vector<double> t;
                for (int i = 0; i < 4 * reps; ++i) {
                    const double t0 = api.Clock();
                    volatile uint64_t sink = f.pass(aligned, work.size(), FloorKind::Read);
                    (void)sink;
                    t.push_back(api.Clock() - t0);
                }
                std::printf("%-9s floor %-30s %-7s %9.3f (the vector's: %zu bytes past 64)\n", scene.name.c_str(),
                            "read, 64-byte aligned", f.isa, Median(t) * 1e3,
                            static_cast<size_t>(reinterpret_cast<uintptr_t>(work.data()) % 64));
            }
        }
        (void)slot1;
        const bool real = scene.name != "noise";
        // The Pixel case searches for a colour that no pixel has, so ColorPixelSearch scans the
        // whole picture.
        const uint32_t absent = AbsentColor(scene);
        const uint32_t one = ListColors(scene, 1)[0];
        const char* onlyCase = std::getenv("VX_CASE");
        std::map<std::string, double> times;  // label + body: median, the baselines of later cases
        for (const Case& c : cases) {
            // VX_CASE matches any part of a label. If it filters out a KeepColor case's base spot
            // case, `relative` below is false and that case is measured against the read-write
            // floor with the same 1.3 target.
            if (onlyCase && c.label.find(onlyCase) == std::string::npos) continue;
            api.ResetColors();
            // The palette is reset before every case, so list entries never carry over from one
            // case to the next.
            if (c.colors > 0)
                for (uint32_t color : ListColors(scene, c.colors)) api.AddColor(static_cast<int>(color));
            // -1 selects the loaded list. Otherwise Pixel uses the absent colour and the other
            // kinds use the object's most frequent colour.
            const int color = c.colors > 0 ? -1 : static_cast<int>(c.kind == Pixel ? absent : one);
            for (const std::string& body : bodies) {
                if (api.UseBody) api.UseBody(body);
                std::vector<double> t;
                int found = 0;
                for (int i = 0; i < reps + 2; ++i) {
                    // The copy into slot 2 is made before the clock starts, so each KeepColor run
                    // works on a fresh copy of the scene and the copy is not timed.
                    if (c.kind == Keep) api.DuplicateSnapShot(1, 2);
                    // Set afresh for each run, as they are passed to the searches by pointer.
                    int X = kWidth / 2, Y = kHeight + 1000, n = 12;
                    const double t0 = api.Clock();
                    switch (c.kind) {
                        case Pixel:
                            found = api.ColorPixelSearch(&X, &Y, color, 1);
                            break;
                        case Spot:
                            found = api.GenericColorSearch(5, &n, &X, &Y, color, c.shade, 1);
                            break;
                        case Count:
                            found = api.ColorCount(color, 1, c.shade);
                            break;
                        case Keep:
                            found = api.KeepColor(2, color, c.shade);
                            break;
                    }
                    const double elapsed = api.Clock() - t0;
                    // The first two of the reps + 2 runs are discarded. The median is taken over
                    // the remaining reps.
                    if (i >= 2) t.push_back(elapsed);  // two warm-up runs
                }
                (void)found;
                const double m = Median(t);
                times[c.label + "/" + body] = m;
                const auto base = times.find(c.base + "/" + body);
                const bool relative = !c.base.empty() && base != times.end();
                // Relative cases divide by the base case's median. KeepColor cases that are not
                // relative use the read-write floor, and all other cases use the read floor.
                const double ratio = relative ? m / base->second : m / floor[c.kind == Keep ? 1 : 0];
                const double bodyTarget = body == "avx512" && c.avx512 > 0 ? c.avx512
                                          : body == "avx2" && c.avx2 > 0   ? c.avx2
                                                                           : c.target;
                // On noise, only cases with a list of more than one colour get a target (10). The
                // others print "-". Relative cases keep their own target on every scene.
                const double target = relative ? c.target : real ? bodyTarget : (c.colors > 1 ? 10.0 : 0.0);
                std::printf("%-9s %-36s %-7s %9.3f %8.2f ", scene.name.c_str(), c.label.c_str(), body.c_str(),
                            m * 1e3, ratio);
                if (target > 0)
                    std::printf("%7.1f %s\n", target, ratio <= target ? "yes" : "NO");
                else
                    std::printf("%7s\n", "-");
                std::fflush(stdout);
            }
        }
    }
}

}  // namespace vxbench
