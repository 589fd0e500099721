// The colour search on a 1920 x 1080 snapshot of noise with 50 planted 5 x 5 spots (pixels within 4
// of one colour on each channel), against baselines measured in the same run: the physical floor (the
// fastest single pass over the picture, wide loads, four accumulators), the plain reference search of
// tests/support, and, when the build found OpenCV, the same spot query as an OpenCV pipeline. The ratios and
// their targets are printed after the run.
//
// Each search runs with the reference point at the centre of the snapshot ("centre": the scan stops
// once no later row can hold a nearer spot) and below its bottom row ("full": every row is scanned).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "exports/library.h"
#include "frame/cpu_level.h"
#include "platform/memory/memory_desktop.h"
#include "scenes.h"
#include "support/reference_search.h"

#ifdef VX_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kPixels = size_t{kWidth} * kHeight;
constexpr uint32_t kInk = 0x3080C0;  // the spots' colour
constexpr int kSpots = 50;

uint32_t Jitter(std::mt19937& rng, uint32_t c, int amount) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int v = static_cast<int>((c >> shift) & 0xFF) + static_cast<int>(rng() % (2 * amount + 1)) - amount;
        v = v < 0 ? 0 : v > 255 ? 255 : v;
        out |= static_cast<uint32_t>(v) << shift;
    }
    return out;
}

const std::vector<uint32_t>& Scene() {
    static const std::vector<uint32_t> px = [] {
        std::mt19937 rng(2024);
        std::vector<uint32_t> p(kPixels);
        for (uint32_t& v : p) v = rng() & 0xFFFFFF;
        for (int s = 0; s < kSpots; ++s) {
            const int x = 10 + static_cast<int>(rng() % (kWidth - 20)),
                      y = 10 + static_cast<int>(rng() % (kHeight - 20));
            for (int r = y; r < y + 5; ++r)
                for (int c = x; c < x + 5; ++c) p[static_cast<size_t>(r) * kWidth + c] = Jitter(rng, kInk, 4);
            p[static_cast<size_t>(y + 2) * kWidth + x + 2] = kInk;  // the exact colour in every spot
        }
        return p;
    }();
    return px;
}

// Random colours for the list cases, the spots' colour first.
std::vector<uint32_t> ListColors(int n) {
    std::mt19937 rng(77);
    std::vector<uint32_t> colors{kInk};
    while (static_cast<int>(colors.size()) < n) colors.push_back(rng() & 0xFFFFFF);
    return colors;
}

// A library on the lean desktop with tracing off, slot 1 holding the scene.
struct Fixture {
    Fixture()
        : lib(std::make_unique<vx::Library>(desk.platform(), vxbench::ScratchFolder() + "/TRACER.TXT")) {
        vx::CSnapShot& s = lib->m_Snapshots.SnapShotTable[1];
        s.resize(kPixels * 4);
        std::memcpy(s.m_pPixels, Scene().data(), kPixels * 4);
        s.m_Width = kWidth;
        s.m_Height = kHeight;
        s.m_Right = kWidth - 1;
        s.m_Bottom = kHeight - 1;
        s.m_hWnd = lib->m_Snapshots.CurrentWindow;
    }
    // Areas of 24 x 16 pixels of the slot's window, spread over the picture.
    void addAreas(int n) {
        std::mt19937 rng(31);
        for (int i = 0; i < n; ++i) {
            const int x = static_cast<int>(rng() % (kWidth - 24)),
                      y = static_cast<int>(rng() % (kHeight - 16));
            lib->addExcludedArea(x, y, x + 23, y + 15);
        }
    }
    vx::MemoryDesktop desk;
    std::unique_ptr<vx::Library> lib;
};

// Reference points: the centre, or below the bottom row so that no row can be skipped.
int RefY(int64_t where) { return where == 0 ? kHeight / 2 : kHeight + 1000; }
constexpr int kRefX = kWidth / 2;

// Sets the library's kernels as the benchmark argument names them (0: SSE2 baseline, 1: best available).
void UseKernels(benchmark::State& state, vx::Library& lib, int64_t which) {
    lib.m_Cpu = which == 0 ? vx::CpuLevel::kSse2 : vx::detectCpuLevel();
    state.SetLabel(vx::cpuLevelName(lib.m_Cpu));
}

// The physical floor: the fastest single pass over the same picture (wide loads, four
// accumulators, per instruction set).
void BM_ReadFloor(benchmark::State& state) {
    std::vector<uint32_t> px = Scene();
    const vxbench::Floor floor = vxbench::FastestFloor(px.data(), px.size(), vxbench::FloorKind::Read);
    state.SetLabel(floor.isa);
    for (auto _ : state) benchmark::DoNotOptimize(floor.pass(px.data(), px.size(), vxbench::FloorKind::Read));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPixels * 4));
}
BENCHMARK(BM_ReadFloor)->Unit(benchmark::kMicrosecond);

// Case 1. Args: reference (0 centre, 1 full), kernels.
void BM_PixelSearch(benchmark::State& state) {
    Fixture f;
    UseKernels(state, *f.lib, state.range(1));
    for (auto _ : state) {
        int X = kRefX, Y = RefY(state.range(0));
        if (!f.lib->colorPixelSearch(&X, &Y, static_cast<int>(kInk), 1)) state.SkipWithError("not found");
    }
}
BENCHMARK(BM_PixelSearch)
    ->ArgNames({"full", "avx2"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// Cases 2 and 5. Args: reference, kernels, Size.
void BM_SpotSearch(benchmark::State& state) {
    Fixture f;
    UseKernels(state, *f.lib, state.range(1));
    const int size = static_cast<int>(state.range(2));
    for (auto _ : state) {
        int n = 20, X = kRefX, Y = RefY(state.range(0));
        if (!f.lib->genericColorSearch(size, &n, &X, &Y, static_cast<int>(kInk), 10, 1))
            state.SkipWithError("not found");
    }
}
BENCHMARK(BM_SpotSearch)
    ->ArgNames({"full", "avx2", "size"})
    ->ArgsProduct({{0, 1}, {0, 1}, {5, 50}})
    ->Unit(benchmark::kMicrosecond);

// Case 3. Args: reference, list length, variation (0 or 10), list changed before every search.
void BM_ListSearch(benchmark::State& state) {
    Fixture f;
    const std::vector<uint32_t> colors = ListColors(static_cast<int>(state.range(1)));
    for (uint32_t c : colors) f.lib->addColor(static_cast<int>(c));
    const int shade = static_cast<int>(state.range(2));
    const bool change = state.range(3) != 0;
    uint32_t spare = 0x010203;
    for (auto _ : state) {
        if (change) {  // the last entry swapped for another colour: the list table is rebuilt
            f.lib->removeColor(
                static_cast<int>(f.lib->m_Match.ColorList.m_Colors[f.lib->m_Match.ColorList.m_Count - 1]));
            f.lib->addColor(static_cast<int>(spare));
            spare ^= 0x000100;
        }
        int n = 20, X = kRefX, Y = RefY(state.range(0));
        f.lib->genericColorSearch(5, &n, &X, &Y, -1, shade, 1);
    }
}
BENCHMARK(BM_ListSearch)
    ->ArgNames({"full", "colors", "shade", "changed"})
    ->ArgsProduct({{0, 1}, {16, 256, 1024}, {0, 10}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// Case 4. Args: reference, number of excluded areas.
void BM_ExcludedSearch(benchmark::State& state) {
    Fixture f;
    f.addAreas(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        int n = 20, X = kRefX, Y = RefY(state.range(0));
        f.lib->genericColorSearch(5, &n, &X, &Y, static_cast<int>(kInk), 10, 1);
    }
}
BENCHMARK(BM_ExcludedSearch)
    ->ArgNames({"full", "areas"})
    ->ArgsProduct({{0, 1}, {16, 1024}})
    ->Unit(benchmark::kMicrosecond);

// Case 6. Args: variation (0 or 10), kernels.
void BM_ColorCount(benchmark::State& state) {
    Fixture f;
    UseKernels(state, *f.lib, state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            f.lib->colorCount(static_cast<int>(kInk), 1, static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ColorCount)
    ->ArgNames({"shade", "avx2"})
    ->ArgsProduct({{0, 10}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The plain reference: case 2 (arg: reference) and case 1 at the centre.
void BM_ReferenceSpotSearch(benchmark::State& state) {
    Fixture f;
    vxref::RefWorld w;
    w.slot = {f.lib->m_Snapshots.SnapShotTable[1].m_pPixels,
              kWidth,
              kHeight,
              0,
              0,
              f.lib->m_Snapshots.CurrentWindow};
    for (auto _ : state) {
        const vxref::RefSearch r =
            vxref::GenericColorSearch(w, 5, 20, kRefX, RefY(state.range(0)), static_cast<int>(kInk), 10);
        if (!r.result) state.SkipWithError("not found");
    }
}
BENCHMARK(BM_ReferenceSpotSearch)->ArgName("full")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

#ifdef VX_HAVE_OPENCV
// Case 2 as an OpenCV pipeline: the colour range, an unnormalised 5 x 5 box sum, then the qualifying
// window centre nearest to the reference. Arg: threads (1, or 0 for OpenCV's default).
void BM_OpenCvSpotSearch(benchmark::State& state) {
    const int previous = cv::getNumThreads();
    if (state.range(0) == 1) cv::setNumThreads(1);
    const cv::Mat bgra(kHeight, kWidth, CV_8UC4, const_cast<uint32_t*>(Scene().data()));
    const int b = kInk & 0xFF, g = kInk >> 8 & 0xFF, r = kInk >> 16 & 0xFF;
    const cv::Scalar lower(b - 10, g - 10, r - 10, 0), upper(b + 10, g + 10, r + 10, 255);
    cv::Mat mask, sums, hits;
    std::vector<cv::Point> points;
    const int refX = kRefX, refY = RefY(0);
    for (auto _ : state) {
        cv::inRange(bgra, lower, upper, mask);  // 255 per match
        cv::boxFilter(mask, sums, CV_16U, cv::Size(5, 5), cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
        // Only windows inside the picture, whose sum reaches 20 matches.
        const cv::Rect inside(2, 2, kWidth - 4, kHeight - 4);
        cv::compare(sums(inside), 20 * 255, hits, cv::CMP_GE);
        cv::findNonZero(hits, points);
        int64_t best = INT64_MAX;
        cv::Point at(-1, -1);
        for (const cv::Point& p : points) {
            const int64_t dx = refX - (p.x + 2), dy = refY - (p.y + 2), d = dx * dx + dy * dy;
            if (d < best) best = d, at = p;
        }
        if (at.x < 0) state.SkipWithError("not found");
        benchmark::DoNotOptimize(at);
    }
    cv::setNumThreads(previous);
}
BENCHMARK(BM_OpenCvSpotSearch)->ArgName("threads1")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
#endif

// Keeps each benchmark's CPU time per iteration (the median when runs are repeated) while printing
// as usual. CPU time, not wall time: the ratios stay meaningful on a machine shared with other work.
class Collector : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const std::string name = r.run_name.str();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[name] = r.GetAdjustedCPUTime();
            else if (r.run_type == Run::RT_Iteration)
                times[name] = r.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times, medians;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::map<std::string, double> t = reporter.times;
    for (const auto& m : reporter.medians) t[m.first] = m.second;
    auto ratio = [&](const std::string& what, const std::string& a, const std::string& b,
                     const char* target) {
        const auto x = t.find(a), y = t.find(b);
        if (x != t.end() && y != t.end() && y->second > 0)
            std::printf("%-66s %7.2f x  (target: %s)\n", what.c_str(), x->second / y->second, target);
    };
    const std::string floor = "BM_ReadFloor";
    std::printf("\nRatios, 1920 x 1080, CPU time:\n");
    for (const char* full : {"0", "1"}) {
        const std::string ref = full[0] == '1' ? "full scan" : "ref centre";
        const std::string f = std::string("/full:") + full;
        for (const char* avx : {"1", "0"}) {
            const std::string k = std::string(avx[0] == '1' ? "best" : "sse2");
            const std::string spot = "BM_SpotSearch" + f + "/avx2:" + avx;
            ratio("1. pixel search (" + ref + ", " + k + ") / physical floor",
                  "BM_PixelSearch" + f + "/avx2:" + avx, floor, "at most 1.5");
            ratio("2. spot search (" + ref + ", " + k + ") / physical floor", spot + "/size:5", floor,
                  "at most 2.5");
            ratio("5. Size 50 / Size 5 (" + ref + ", " + k + ")", spot + "/size:50", spot + "/size:5",
                  "at most 1.2");
        }
        const std::string spot = "BM_SpotSearch" + f + "/avx2:1/size:5";
        ratio("2. reference / spot search (" + ref + ")", "BM_ReferenceSpotSearch/full:" + std::string(full),
              spot, "at least 5");
        if (full[0] == '0') {
            ratio("2. OpenCV 1 thread / spot search (" + ref + ")", "BM_OpenCvSpotSearch/threads1:1", spot,
                  "at least 5");
            ratio("2. OpenCV default threads / spot search (" + ref + ")", "BM_OpenCvSpotSearch/threads1:0",
                  spot, "none");
        }
        for (const char* colors : {"16", "256", "1024"})
            for (const char* shade : {"0", "10"})
                for (const char* changed : {"0", "1"})
                    ratio(
                        std::string("3. list of ") + colors + ", shade " + shade +
                            (changed[0] == '1' ? ", changed" : "") + " (" + ref + ") / case 2",
                        "BM_ListSearch" + f + "/colors:" + colors + "/shade:" + shade + "/changed:" + changed,
                        spot, "at most 3");
        for (const char* areas : {"16", "1024"})
            ratio(std::string("4. ") + areas + " excluded areas (" + ref + ") / case 2",
                  "BM_ExcludedSearch" + f + "/areas:" + areas, spot, "at most 1.5");
    }
    for (const char* avx : {"1", "0"})
        for (const char* shade : {"0", "10"})
            ratio(std::string("6. ColorCount shade ") + shade + " (" + (avx[0] == '1' ? "best" : "sse2") +
                      ") / physical floor",
                  std::string("BM_ColorCount/shade:") + shade + "/avx2:" + avx, floor, "at most 1.5");
    std::remove((vxbench::ScratchFolder() + "/TRACER.TXT").c_str());
    rmdir(vxbench::ScratchFolder().c_str());
    return 0;
}
