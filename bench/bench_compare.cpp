// Change detection and marker search on 1920 x 1080 snapshots, against baselines measured in the
// same run: a memcmp of the two buffers (target: HasChanged and LocalizeChanges at most 1.5 x), one
// fastest single pass over the picture (the physical floor) and the plain pattern test of the
// reference (target: FindRedCircle at least 5 x faster). The colour filter with a list is timed
// against the spot search with the same list and variation (the same matching). The ratios are
// printed after the run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "exports/library.h"
#include "platform/memory/memory_desktop.h"
#include "scenes.h"
#include "support/reference_markers.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kPixels = size_t{kWidth} * kHeight;

// Two scenes for the marker search: "noise" (every pixel random: a third of them pass the ring
// colour test, the hardest case for a test that stops at the first failing sample) and "desktop"
// (flat areas, gradients and text-like specks: the first sample fails in a predictable way).
std::vector<uint32_t> makeScene(bool noise) {
    std::mt19937 rng(99);
    std::vector<uint32_t> px(kPixels);
    for (int r = 0; r < kHeight; ++r)
        for (int c = 0; c < kWidth; ++c) {
            uint32_t& p = px[static_cast<size_t>(r) * kWidth + c];
            if (noise)
                p = rng() & 0xFFFFFF;
            else if (r < 40 || c < 300)
                p = 0x203040 + static_cast<uint32_t>(r / 8);  // panels
            else if ((rng() & 63) == 0)
                p = rng() & 0xFFFFFF;  // specks
            else
                p = static_cast<uint32_t>(((c / 8) & 0xFF) << 8 | ((r / 5) & 0xFF));  // gradient
        }
    // Markers on black: drawn rings of both colours scattered over the picture.
    for (int k = 0; k < 12; ++k) {
        const int x = 100 + static_cast<int>(rng() % (kWidth - 200)),
                  y = 50 + static_cast<int>(rng() % (kHeight - 100));
        const uint32_t color = k % 2 ? 0xE01010 : 0x1010E0;
        for (int r = y - 14; r <= y + 14; ++r)
            for (int c = x - 24; c <= x + 25; ++c) {
                const double dx = (c - x - 0.5) / 19.5, dy = (r - y) / 9.0, q = dx * dx + dy * dy;
                px[static_cast<size_t>(r) * kWidth + c] = q >= 0.72 && q <= 1.1 ? color : 0;
            }
    }
    return px;
}

// A library on the lean desktop with tracing off, its slots filled directly.
struct Fixture {
    Fixture()
        : lib(std::make_unique<vx::Library>(desk.platform(), vxbench::ScratchFolder() + "/TRACER.TXT")) {}
    vx::CSnapShot& fill(int n, const std::vector<uint32_t>& px) {
        vx::CSnapShot& s = lib->m_Snapshots.SnapShotTable[n];
        s.resize(kPixels * 4);
        std::memcpy(s.m_pPixels, px.data(), kPixels * 4);
        s.m_Width = kWidth;
        s.m_Height = kHeight;
        s.m_Right = kWidth - 1;
        s.m_Bottom = kHeight - 1;
        s.m_hWnd = lib->m_Snapshots.CurrentWindow;
        return s;
    }
    vx::MemoryDesktop desk;
    std::unique_ptr<vx::Library> lib;
};

std::vector<uint32_t> randomPixels() {
    std::mt19937 rng(5);
    std::vector<uint32_t> px(kPixels);
    for (uint32_t& p : px) p = rng() & 0xFFFFFF;
    return px;
}

void BM_Memcmp(benchmark::State& state) {
    const std::vector<uint32_t> a = randomPixels(), b = a;
    for (auto _ : state) benchmark::DoNotOptimize(std::memcmp(a.data(), b.data(), kPixels * 4));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPixels * 8));
}
BENCHMARK(BM_Memcmp)->Unit(benchmark::kMicrosecond);

void BM_HasChanged_NoChange(benchmark::State& state) {
    Fixture f;
    const std::vector<uint32_t> px = randomPixels();
    f.fill(1, px);
    f.fill(2, px);
    for (auto _ : state)
        if (f.lib->hasChanged(1, 2) != 0) state.SkipWithError("a change was found");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPixels * 8));
}
BENCHMARK(BM_HasChanged_NoChange)->Unit(benchmark::kMicrosecond);

// About 2000 changed pixels spread over the picture, one excluded area of the window.
void BM_LocalizeChanges_Scattered(benchmark::State& state) {
    Fixture f;
    std::vector<uint32_t> px = randomPixels();
    f.fill(1, px);
    std::mt19937 rng(11);
    for (int k = 0; k < 2000; ++k) px[rng() % kPixels] ^= 0x010101;
    f.fill(2, px);
    f.lib->addExcludedArea(0, 0, 99, 99);
    int l, t, r, b, n;
    for (auto _ : state)
        if (!f.lib->localizeChanges(1, 2, &l, &t, &r, &b, &n)) state.SkipWithError("no change found");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPixels * 8));
    state.counters["changed"] = n;
}
BENCHMARK(BM_LocalizeChanges_Scattered)->Unit(benchmark::kMicrosecond);

// Every pixel changed: the per-difference work at its largest (for information).
void BM_LocalizeChanges_All(benchmark::State& state) {
    Fixture f;
    std::vector<uint32_t> px = randomPixels();
    f.fill(1, px);
    for (uint32_t& p : px) p ^= 1;
    f.fill(2, px);
    int l, t, r, b, n;
    for (auto _ : state) f.lib->localizeChanges(1, 2, &l, &t, &r, &b, &n);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPixels * 8));
}
BENCHMARK(BM_LocalizeChanges_All)->Unit(benchmark::kMicrosecond);

// The physical floor: the fastest single pass over the same picture (wide loads, four
// accumulators, per instruction set).
void BM_ReadFloor(benchmark::State& state) {
    std::vector<uint32_t> px = makeScene(state.range(0) != 0);
    const vxbench::Floor floor = vxbench::FastestFloor(px.data(), px.size(), vxbench::FloorKind::Read);
    state.SetLabel(floor.isa);
    for (auto _ : state) benchmark::DoNotOptimize(floor.pass(px.data(), px.size(), vxbench::FloorKind::Read));
}
BENCHMARK(BM_ReadFloor)->ArgName("noise")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Args: scene (0 desktop, 1 noise), strict.
void BM_FindRedCircle(benchmark::State& state) {
    Fixture f;
    f.fill(1, makeScene(state.range(0) != 0));
    const bool strict = state.range(1) != 0;
    int X = 0, Y = 0;
    for (auto _ : state) {
        X = 960;
        Y = 540;
        if (!f.lib->findRedCircle(&X, &Y, 1, strict)) state.SkipWithError("no marker found");
    }
}
BENCHMARK(BM_FindRedCircle)
    ->ArgNames({"noise", "strict"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The plain pattern test, anchor by anchor, column by column (the reference).
void BM_ReferenceFindRedCircle(benchmark::State& state) {
    Fixture f;
    const vx::CSnapShot& s = f.fill(1, makeScene(state.range(0) != 0));
    const bool strict = state.range(1) != 0;
    for (auto _ : state) {
        const vxref::markers::Found r = vxref::markers::FindCircle(s, true, 960, 540, strict, false);
        if (!r.found) state.SkipWithError("no marker found");
    }
}
BENCHMARK(BM_ReferenceFindRedCircle)
    ->ArgNames({"noise", "strict"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The 64 most common colours of the desktop scene, for the colour filter and the search.
std::vector<uint32_t> sceneColors(const std::vector<uint32_t>& px) {
    std::map<uint32_t, size_t> seen;
    for (size_t i = 0; i < px.size(); i += 97) ++seen[px[i]];
    std::vector<std::pair<size_t, uint32_t>> byCount;
    for (const auto& e : seen) byCount.push_back({e.second, e.first});
    std::sort(byCount.rbegin(), byCount.rend());
    std::vector<uint32_t> colors;
    for (size_t i = 0; i < byCount.size() && colors.size() < 64; i += 3) colors.push_back(byCount[i].second);
    return colors;
}

// KeepColor on the desktop scene, variation 10. Args: list (1: the 64 colours, Color -1; 0: one of
// them). The slot is refilled outside the timing, since the filter rewrites it.
void BM_KeepColor(benchmark::State& state) {
    Fixture f;
    const std::vector<uint32_t> px = makeScene(false);
    const std::vector<uint32_t> colors = sceneColors(px);
    for (uint32_t c : colors) f.lib->addColor(static_cast<int>(c));
    const vx::CSnapShot& s = f.fill(1, px);
    const bool list = state.range(0) != 0;
    int kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(s.m_pPixels, px.data(), kPixels * 4);
        state.ResumeTiming();
        kept = f.lib->keepColor(1, list ? -1 : static_cast<int>(colors[0]), 10);
    }
    state.counters["kept"] = kept;
}
BENCHMARK(BM_KeepColor)->ArgName("list")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The spot search with the same 64 colours and variation (5 x 5 spots of 20 pixels, reference in
// the centre): the matching KeepColor shares.
void BM_ColorListSearch(benchmark::State& state) {
    Fixture f;
    const std::vector<uint32_t> px = makeScene(false);
    for (uint32_t c : sceneColors(px)) f.lib->addColor(static_cast<int>(c));
    f.fill(1, px);
    for (auto _ : state) {
        int n = 20, X = 960, Y = 540;
        benchmark::DoNotOptimize(f.lib->genericColorSearch(5, &n, &X, &Y, -1, 10, 1));
    }
}
BENCHMARK(BM_ColorListSearch)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's CPU time per iteration while printing as usual. CPU time, not wall time:
// the ratios stay meaningful on a machine shared with other work.
class Collector : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times[r.benchmark_name()] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* what, const std::string& a, const std::string& b, const char* target) {
        const auto x = reporter.times.find(a), y = reporter.times.find(b);
        if (x != reporter.times.end() && y != reporter.times.end() && y->second > 0)
            std::printf("%-58s %6.2f x  (target: %s)\n", what, x->second / y->second, target);
    };
    std::printf("\nRatios, 1920 x 1080:\n");
    ratio("HasChanged (no change) / memcmp", "BM_HasChanged_NoChange", "BM_Memcmp", "at most 1.5");
    ratio("LocalizeChanges (2000 scattered changes) / memcmp", "BM_LocalizeChanges_Scattered", "BM_Memcmp",
          "at most 1.5");
    ratio("LocalizeChanges (every pixel changed) / memcmp", "BM_LocalizeChanges_All", "BM_Memcmp", "none");
    ratio("KeepColor, 64 colours, v 10 / physical floor", "BM_KeepColor/list:1", "BM_ReadFloor/noise:0",
          "none");
    ratio("KeepColor, 64 colours, v 10 / list search", "BM_KeepColor/list:1", "BM_ColorListSearch",
          "about 1");
    ratio("KeepColor, one colour, v 10 / physical floor", "BM_KeepColor/list:0", "BM_ReadFloor/noise:0",
          "none");
    for (const char* scene : {"0", "1"})
        for (const char* strict : {"0", "1"}) {
            const std::string args = std::string("/noise:") + scene + "/strict:" + strict;
            const std::string name = std::string(scene[0] == '1' ? "noise" : "desktop") +
                                     (strict[0] == '1' ? ", strict" : ", plain");
            ratio(("FindRedCircle " + name + " / physical floor").c_str(), "BM_FindRedCircle" + args,
                  std::string("BM_ReadFloor/noise:") + scene, "none");
            ratio(("plain pattern test " + name + " / FindRedCircle").c_str(),
                  "BM_ReferenceFindRedCircle" + args, "BM_FindRedCircle" + args, "at least 5");
        }
    std::remove((vxbench::ScratchFolder() + "/TRACER.TXT").c_str());
    rmdir(vxbench::ScratchFolder().c_str());
    return 0;
}
