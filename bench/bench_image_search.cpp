// ImageSearch on 1920 x 1080 scenes: a 32 x 32 picture cut from the scene where it occurs once,
// against the physical floor (the fastest single pass over the snapshot: wide loads, several
// accumulators) and, when the build found OpenCV, matchTemplate (TM_SQDIFF, one thread) on the same
// input. Also a hostile input: a uniform snapshot, and a picture of that colour but for one pixel.
// The ratios are printed after the run, with the CPU model.
//
// The scenes and the floor are chosen in one place (the "Scenes and floor" block) so that shared
// scenes can replace them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "exports/library.h"
#include "frame/cpu_level.h"
#include "match/simd.h"
#include "platform/memory/memory_desktop.h"

#ifdef VX_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kPixels = size_t{kWidth} * kHeight;
constexpr int kSide = 32;      // the picture is kSide x kSide
constexpr int kPieceX = 1500;  // where it is cut: low in the scene, so a whole scan passes most rows first
constexpr int kPieceY = 900;
constexpr int kMisses5 = kSide * kSide * 5 / 100;  // 51

// ---- Scenes and floor: the one place to switch to shared scenes ----

// Every pixel a random 24-bit colour.
std::vector<uint32_t> NoiseScene() {
    std::mt19937 rng(2024);
    std::vector<uint32_t> p(kPixels);
    for (uint32_t& v : p) v = rng() & 0xFFFFFF;
    return p;
}

// A desktop-like picture: a background, flat windows with title bars, rows of text-like strokes in a
// few colours, and a small icon of its own at the piece's place (so the piece occurs once).
std::vector<uint32_t> ScreenScene() {
    std::mt19937 rng(7);
    std::vector<uint32_t> p(kPixels, 0x2D5F8B);
    auto box = [&](int x0, int y0, int x1, int y1, uint32_t c) {
        for (int y = std::max(0, y0); y <= std::min(kHeight - 1, y1); ++y)
            for (int x = std::max(0, x0); x <= std::min(kWidth - 1, x1); ++x)
                p[static_cast<size_t>(y) * kWidth + x] = c;
    };
    const uint32_t text[] = {0x000000, 0x202020, 0x1A4D8F, 0x444444};
    for (int w = 0; w < 12; ++w) {
        const int x0 = static_cast<int>(rng() % 1500), y0 = static_cast<int>(rng() % 800);
        const int x1 = x0 + 300 + static_cast<int>(rng() % 400),
                  y1 = y0 + 200 + static_cast<int>(rng() % 300);
        box(x0, y0, x1, y1, 0xF0F0F0);
        box(x0, y0, x1, y0 + 22, 0x3C6EA5);
        for (int line = y0 + 34; line + 10 < y1; line += 16)  // text: strokes of 1 to 2 pixels
            for (int x = x0 + 8; x < x1 - 8; x += 1 + static_cast<int>(rng() % 3)) {
                if (rng() % 7 == 0) {
                    x += 4;
                    continue;
                }
                const uint32_t c = text[rng() % 4];
                const int h = 3 + static_cast<int>(rng() % 8), top = line + static_cast<int>(rng() % 3);
                if (rng() % 2)
                    box(x, top, x, top + h, c);
                else
                    box(x, top + h / 2, x + 2, top + h / 2, c);
            }
    }
    box(kPieceX, kPieceY, kPieceX + kSide - 1, kPieceY + kSide - 1, 0xFFFFFF);
    for (int i = 0; i < kSide; ++i) {  // the icon: a cross and a diagonal in colours of its own
        p[static_cast<size_t>(kPieceY + i) * kWidth + kPieceX + kSide / 2] = 0xC03030;
        p[static_cast<size_t>(kPieceY + kSide / 2) * kWidth + kPieceX + i] = 0x30A030;
        p[static_cast<size_t>(kPieceY + i) * kWidth + kPieceX + i] = 0x202020;
    }
    return p;
}

// A uniform snapshot (the hostile case's).
std::vector<uint32_t> UniformScene() { return std::vector<uint32_t>(kPixels, 0x606060); }

enum Scene { kNoise, kScreen, kUniform };
const char* const kSceneNames[] = {"noise", "screen", "uniform"};

const std::vector<uint32_t>& SceneOf(int which) {
    static const std::vector<uint32_t> scenes[] = {NoiseScene(), ScreenScene(), UniformScene()};
    return scenes[which];
}

VX_AVX2_BEGIN
// The physical floor: one pass summing every pixel with 32-byte loads into four accumulators.
uint64_t FloorPass(const uint32_t* px, size_t n) {
    using V = vx::simd::Vec256;
    V::T a0 = V::zero(), a1 = V::zero(), a2 = V::zero(), a3 = V::zero();
    size_t i = 0;
    for (; i + 4 * V::kLanes <= n; i += 4 * V::kLanes) {
        a0 = V::add32(a0, V::load(px + i));
        a1 = V::add32(a1, V::load(px + i + V::kLanes));
        a2 = V::add32(a2, V::load(px + i + 2 * V::kLanes));
        a3 = V::add32(a3, V::load(px + i + 3 * V::kLanes));
    }
    uint64_t sum = V::laneTotal(V::add32(V::add32(a0, a1), V::add32(a2, a3)));
    for (; i < n; ++i) sum += px[i];
    return sum;
}
VX_AVX2_END

// ---- end of scenes and floor ----

std::string scratchFolder() {
    static std::string folder = [] {
        char pattern[] = "/tmp/veskar-bench-XXXXXX";
        return std::string(mkdtemp(pattern) ? pattern : "/tmp");
    }();
    return folder;
}

// A library on the lean desktop with tracing off: slot 1 the scene, slot 2 the picture cut from it
// (for the uniform scene: that colour but for one pixel).
struct Fixture {
    explicit Fixture(int scene)
        : lib(std::make_unique<vx::Library>(desk.platform(), scratchFolder() + "/TRACER.TXT")) {
        vx::CSnapShot& s = lib->snapshots.SnapShotTable[1];
        s.Resize(kPixels * 4);
        std::memcpy(s.m_pPixels, SceneOf(scene).data(), kPixels * 4);
        s.m_Width = kWidth;
        s.m_Height = kHeight;
        s.m_Right = kWidth - 1;
        s.m_Bottom = kHeight - 1;
        s.m_hWnd = lib->snapshots.CurrentWindow;
        lib->CropSnapShot(1, kPieceX, kPieceY, kPieceX + kSide - 1, kPieceY + kSide - 1, 2);
        if (scene == kUniform) lib->snapshots.SnapShotTable[2].m_pPixels[kSide * kSide / 2 + 7] = 0xE01010;
        lib->cpu = vx::DetectCpuLevel();
    }
    vx::MemoryDesktop desk;
    std::unique_ptr<vx::Library> lib;
};

void BM_Floor(benchmark::State& state) {
    const std::vector<uint32_t>& px = SceneOf(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(FloorPass(px.data(), px.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPixels * 4));
}
BENCHMARK(BM_Floor)->ArgName("scene")->Arg(kNoise)->Unit(benchmark::kMicrosecond);

// Args: scene, shade, misses, kernels (0: SSE2, 1: the machine's best). The reference point lies far
// below the snapshot, so no row can be skipped before the match.
void BM_ImageSearch(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    if (state.range(3) == 0) f.lib->cpu = vx::CpuLevel::Sse2;
    state.SetLabel(vx::CpuLevelName(f.lib->cpu));
    const int shade = static_cast<int>(state.range(1)), misses = static_cast<int>(state.range(2));
    for (auto _ : state) {
        int x = kWidth / 2, y = kHeight + 1000;
        const int found = f.lib->ImageSearch(2, &x, &y, shade, -1, misses, 1);
        if (state.range(0) != kUniform && (!found || x != kPieceX || y != kPieceY))
            state.SkipWithError("not found");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_ImageSearch)
    ->ArgNames({"scene", "shade", "misses", "best"})
    ->ArgsProduct({{kNoise, kScreen}, {0, 10}, {0, kMisses5}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImageSearch)
    ->ArgNames({"scene", "shade", "misses", "best"})
    ->Args({kUniform, 0, 0, 1})
    ->Args({kUniform, 10, 0, 1})
    ->Args({kUniform, 0, kMisses5, 1})
    ->Unit(benchmark::kMicrosecond);

#ifdef VX_HAVE_OPENCV
// matchTemplate's squared differences over all four bytes, one thread, and the best place. Arg: scene.
void BM_OpenCvMatchTemplate(benchmark::State& state) {
    const int previous = cv::getNumThreads();
    cv::setNumThreads(1);
    const std::vector<uint32_t>& px = SceneOf(static_cast<int>(state.range(0)));
    const cv::Mat scene(kHeight, kWidth, CV_8UC4, const_cast<uint32_t*>(px.data()));
    const cv::Mat piece = scene(cv::Rect(kPieceX, kPieceY, kSide, kSide)).clone();
    cv::Mat result;
    for (auto _ : state) {
        cv::matchTemplate(scene, piece, result, cv::TM_SQDIFF);
        double low = 0;
        cv::Point at;
        cv::minMaxLoc(result, &low, nullptr, &at, nullptr);
        if (at.x != kPieceX || at.y != kPieceY) state.SkipWithError("not found");
    }
    cv::setNumThreads(previous);
}
BENCHMARK(BM_OpenCvMatchTemplate)->ArgName("scene")->Arg(kNoise)->Arg(kScreen)->Unit(benchmark::kMillisecond);
#endif

// Keeps each benchmark's CPU time per iteration in seconds (the units differ; the median when runs are
// repeated) while printing as usual.
class Collector : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const double seconds = r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[r.run_name.str()] = seconds;
            else if (r.run_type == Run::RT_Iteration)
                times[r.run_name.str()] = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times, medians;
};

std::string CpuModel() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown";
}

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
            std::printf("%-62s %8.2f x  (target: %s)\n", what.c_str(), x->second / y->second, target);
    };
    std::printf("\nCPU: %s\nRatios, 1920 x 1080, 32 x 32 picture, CPU time (floor: BM_Floor/scene:0):\n",
                CpuModel().c_str());
    const std::string floor = "BM_Floor/scene:0", m5 = std::to_string(kMisses5);
    for (int scene : {kNoise, kScreen})
        for (const char* best : {"1", "0"}) {
            const std::string base = std::string("BM_ImageSearch/scene:") + std::to_string(scene);
            const std::string tail = std::string("/best:") + best,
                              where =
                                  std::string(kSceneNames[scene]) + ", " + (best[0] == '1' ? "best" : "sse2");
            ratio("exact, MaxMisses 0 (" + where + ") / floor", base + "/shade:0/misses:0" + tail, floor,
                  "at most 3");
            ratio("shade 10 (" + where + ") / floor", base + "/shade:10/misses:0" + tail, floor, "at most 4");
            ratio("exact, MaxMisses 5 % (" + where + ") / floor", base + "/shade:0/misses:" + m5 + tail,
                  floor, "at most 10");
            ratio("shade 10, MaxMisses 5 % (" + where + ") / floor", base + "/shade:10/misses:" + m5 + tail,
                  floor, "none");
        }
    for (int scene : {kNoise, kScreen})
        ratio(std::string("OpenCV matchTemplate 1 thread / exact search (") + kSceneNames[scene] + ")",
              "BM_OpenCvMatchTemplate/scene:" + std::to_string(scene),
              "BM_ImageSearch/scene:" + std::to_string(scene) + "/shade:0/misses:0/best:1", "at least 100");
    const std::string hostile = "BM_ImageSearch/scene:2";
    ratio("hostile, exact / floor", hostile + "/shade:0/misses:0/best:1", floor, "at most 100");
    ratio("hostile, shade 10 / floor", hostile + "/shade:10/misses:0/best:1", floor, "report");
    ratio("hostile, MaxMisses 5 % / floor", hostile + "/shade:0/misses:" + m5 + "/best:1", floor, "report");
    std::remove((scratchFolder() + "/TRACER.TXT").c_str());
    rmdir(scratchFolder().c_str());
    return 0;
}
