// ImageSearch on 1920 x 1080 scenes: a 32 x 32 picture cut from the scene where it occurs once,
// against the physical floor (the fastest single pass over the snapshot: wide loads, several
// accumulators) and, when the build found OpenCV, matchTemplate (TM_SQDIFF, one thread) on the same
// input. Also a hostile input: a uniform snapshot, and a picture of that colour but for one pixel.
// The ratios are printed after the run, with the CPU model.
//
// The scenes are those of bench/scenes.h (the desktop and the rendered scene, made by
// scripts/bench.sh, and noise), each with a piece of its own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "exports/library.h"
#include "frame/cpu_level.h"
#include "platform/memory/memory_desktop.h"
#include "scenes.h"

#ifdef VX_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kPixels = size_t{kWidth} * kHeight;
constexpr int kSide = 32;                          // the picture is kSide x kSide
constexpr int kMisses5 = kSide * kSide * 5 / 100;  // 51

// ---- Scenes and floor ----

// The real scenes of bench/scenes.h (VX_BENCH_SCENES names their folder; scripts/bench.sh makes them),
// noise, and a uniform snapshot for the hostile case. Each with the place of a 32 x 32 piece that
// occurs once in it: minesweeper's smiley, the goldfish's eye, anywhere in noise.
struct SceneSpec {
    const char* name;
    int pieceX, pieceY;
};
// `flat`: the rendered scene with a piece cut from its flat dark-blue water, six colours whose
// rarest occurs 2,655 times in the scene, so that the voters of a search with misses fire nearly
// everywhere.
enum Scene { kNoise, kDesktop, kRendered, kUniform, kFlat };
constexpr SceneSpec kScenes[] = {{"noise", 1500, 900},
                                 {"desktop", 363, 681},
                                 {"rendered", 1214, 474},
                                 {"uniform", 0, 0},
                                 {"flat", 144, 960}};

const std::vector<uint32_t>& SceneOf(int which) {
    static const std::vector<std::vector<uint32_t>> scenes = [] {
        const char* folder = std::getenv("VX_BENCH_SCENES");
        std::vector<std::vector<uint32_t>> out(5);
        for (vxbench::Scene& s : vxbench::LoadScenes(folder ? folder : "build/bench-scenes"))
            for (int k = 0; k < 3; ++k)
                if (s.name == kScenes[k].name) out[static_cast<size_t>(k)] = std::move(s.pixels);
        out[kUniform].assign(kPixels, 0x606060);
        out[kFlat] = out[kRendered];
        return out;
    }();
    return scenes[static_cast<size_t>(which)];
}

// The physical floor: the fastest single pass over the snapshot (bench/scenes.h).
uint64_t FloorPass(std::vector<uint32_t>& px) {
    static const vxbench::Floor floor = vxbench::FastestFloor(px.data(), px.size(), vxbench::FloorKind::Read);
    return floor.pass(px.data(), px.size(), vxbench::FloorKind::Read);
}

// A library on the lean desktop with tracing off: slot 1 the scene, slot 2 the picture cut from it
// (for the uniform scene: that colour but for one pixel).
struct Fixture {
    explicit Fixture(int scene)
        : lib(std::make_unique<vx::Library>(desk.platform(), vxbench::ScratchFolder() + "/TRACER.TXT")) {
        const std::vector<uint32_t>& px = SceneOf(scene);
        if (px.size() != kPixels) return;
        vx::CSnapShot& s = lib->m_Snapshots.SnapShotTable[1];
        s.resize(kPixels * 4);
        std::memcpy(s.m_pPixels, px.data(), kPixels * 4);
        s.m_Width = kWidth;
        s.m_Height = kHeight;
        s.m_Right = kWidth - 1;
        s.m_Bottom = kHeight - 1;
        s.m_hWnd = lib->m_Snapshots.CurrentWindow;
        const SceneSpec& at = kScenes[scene];
        lib->cropSnapShot(1, at.pieceX, at.pieceY, at.pieceX + kSide - 1, at.pieceY + kSide - 1, 2);
        if (scene == kUniform) lib->m_Snapshots.SnapShotTable[2].m_pPixels[kSide * kSide / 2 + 7] = 0xE01010;
        lib->m_Cpu = vx::detectCpuLevel();
        ready = true;
    }
    vx::MemoryDesktop desk;
    std::unique_ptr<vx::Library> lib;
    bool ready = false;
};

void BM_Floor(benchmark::State& state) {
    std::vector<uint32_t> px = SceneOf(kNoise);
    for (auto _ : state) benchmark::DoNotOptimize(FloorPass(px));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPixels * 4));
}
BENCHMARK(BM_Floor)->ArgName("scene")->Arg(kNoise)->Unit(benchmark::kMicrosecond);

// Args: scene, shade, misses, kernels (0: SSE2, 1: the machine's best). The reference point lies far
// below the snapshot, so no row can be skipped before the match.
void BM_ImageSearch(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    if (!f.ready) return state.SkipWithError("no such scene (scripts/bench.sh makes it)");
    const SceneSpec& at = kScenes[state.range(0)];
    if (state.range(3) == 0) f.lib->m_Cpu = vx::CpuLevel::kSse2;
    state.SetLabel(vx::cpuLevelName(f.lib->m_Cpu));
    const int shade = static_cast<int>(state.range(1)), misses = static_cast<int>(state.range(2));
    for (auto _ : state) {
        int x = kWidth / 2, y = kHeight + 1000;
        const int found = f.lib->imageSearch(2, &x, &y, shade, -1, misses, 1);
        // The flat piece may also match elsewhere within its misses.
        const bool placed = state.range(0) == kFlat ? found != 0 : found && x == at.pieceX && y == at.pieceY;
        if (state.range(0) != kUniform && !placed) state.SkipWithError("not found");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_ImageSearch)
    ->ArgNames({"scene", "shade", "misses", "best"})
    ->ArgsProduct({{kNoise, kDesktop, kRendered}, {0, 10}, {0, kMisses5}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImageSearch)
    ->ArgNames({"scene", "shade", "misses", "best"})
    ->ArgsProduct({{kFlat}, {0, 10}, {0, kMisses5}, {0, 1}})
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
    if (px.size() != kPixels) return state.SkipWithError("no such scene (scripts/bench.sh makes it)");
    const SceneSpec& spot = kScenes[state.range(0)];
    const cv::Mat scene(kHeight, kWidth, CV_8UC4, const_cast<uint32_t*>(px.data()));
    const cv::Mat piece = scene(cv::Rect(spot.pieceX, spot.pieceY, kSide, kSide)).clone();
    cv::Mat result;
    for (auto _ : state) {
        cv::matchTemplate(scene, piece, result, cv::TM_SQDIFF);
        double low = 0;
        cv::Point at;
        cv::minMaxLoc(result, &low, nullptr, &at, nullptr);
        if (at.x != spot.pieceX || at.y != spot.pieceY) state.SkipWithError("not found");
    }
    cv::setNumThreads(previous);
}
BENCHMARK(BM_OpenCvMatchTemplate)
    ->ArgName("scene")
    ->Arg(kNoise)
    ->Arg(kDesktop)
    ->Arg(kRendered)
    ->Unit(benchmark::kMillisecond);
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
                vxbench::CpuModel().c_str());
    const std::string floor = "BM_Floor/scene:0", m5 = std::to_string(kMisses5);
    for (int scene : {kNoise, kDesktop, kRendered, kFlat})
        for (const char* best : {"1", "0"}) {
            const std::string base = std::string("BM_ImageSearch/scene:") + std::to_string(scene);
            const std::string tail = std::string("/best:") + best, where = std::string(kScenes[scene].name) +
                                                                           ", " +
                                                                           (best[0] == '1' ? "best" : "sse2");
            ratio("exact, MaxMisses 0 (" + where + ") / floor", base + "/shade:0/misses:0" + tail, floor,
                  "at most 3");
            ratio("shade 10 (" + where + ") / floor", base + "/shade:10/misses:0" + tail, floor, "at most 4");
            ratio("exact, MaxMisses 5 % (" + where + ") / floor", base + "/shade:0/misses:" + m5 + tail,
                  floor, "at most 10");
            ratio("shade 10, MaxMisses 5 % (" + where + ") / floor", base + "/shade:10/misses:" + m5 + tail,
                  floor, "none");
        }
    for (int scene : {kNoise, kDesktop, kRendered})
        ratio(std::string("OpenCV matchTemplate 1 thread / exact search (") + kScenes[scene].name + ")",
              "BM_OpenCvMatchTemplate/scene:" + std::to_string(scene),
              "BM_ImageSearch/scene:" + std::to_string(scene) + "/shade:0/misses:0/best:1", "at least 100");
    const std::string hostile = "BM_ImageSearch/scene:" + std::to_string(kUniform);
    ratio("hostile, exact / floor", hostile + "/shade:0/misses:0/best:1", floor, "at most 100");
    ratio("hostile, shade 10 / floor", hostile + "/shade:10/misses:0/best:1", floor, "report");
    ratio("hostile, MaxMisses 5 % / floor", hostile + "/shade:0/misses:" + m5 + "/best:1", floor, "report");
    std::remove((vxbench::ScratchFolder() + "/TRACER.TXT").c_str());
    rmdir(vxbench::ScratchFolder().c_str());
    return 0;
}
