// SaveBMP of a 1920 x 1080 snapshot against the same number of bytes written with one fwrite, in
// the same run; the ratio is printed at the end (target: at most 1.3).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "exports/library.h"
#include "platform/memory/memory_desktop.h"
#include "scenes.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kFileBytes = 54 + size_t{kWidth} * kHeight * 4;

// Each iteration writes a new file and removes it outside the timing, so that both sides always
// create a fresh file (SaveBMP never overwrites) and the folder never fills up.
void BM_SaveBMP(benchmark::State& state) {
    vx::MemoryDesktop desk;
    auto lib = std::make_unique<vx::Library>(desk.platform(), vxbench::ScratchFolder() + "/TRACER.TXT");
    vx::CSnapShot& s = lib->m_Snapshots.SnapShotTable[0];
    s.resize(size_t{kWidth} * kHeight * 4);
    s.m_Width = kWidth;
    s.m_Height = kHeight;
    s.m_Right = kWidth - 1;
    s.m_Bottom = kHeight - 1;
    for (size_t i = 0; i < size_t{kWidth} * kHeight; ++i)
        s.m_pPixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    const std::string base = vxbench::ScratchFolder() + "/shot";
    const std::string file = base + ".bmp";
    for (auto _ : state) {
        if (!lib->saveBmp(0, base.c_str())) state.SkipWithError("SaveBMP failed");
        state.PauseTiming();
        std::remove(file.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_SaveBMP)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The baseline: the same bytes from one buffer with one fwrite, file opened and closed the same way.
void BM_OneFwrite(benchmark::State& state) {
    std::vector<uint8_t> bytes(kFileBytes, 0x5A);
    const std::string file = vxbench::ScratchFolder() + "/one.bmp";
    for (auto _ : state) {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
            state.SkipWithError("fwrite failed");
        if (f) std::fclose(f);
        state.PauseTiming();
        std::remove(file.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_OneFwrite)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps each benchmark's CPU time per iteration (user and kernel: the writes are mostly kernel
// work), the median of the repetitions, while printing as usual. CPU time rather than wall time
// keeps the ratio steady on a busy machine.
class Collector : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const std::string name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                medians[name] = r.GetAdjustedCPUTime();
            } else if (r.run_type == Run::RT_Iteration) {
                sums[name] += r.GetAdjustedCPUTime();
                counts[name] += 1;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double time(const std::string& name) const {
        auto m = medians.find(name);
        if (m != medians.end()) return m->second;
        auto s = sums.find(name);
        return s == sums.end() ? 0 : s->second / counts.at(name);
    }

  private:
    std::map<std::string, double> medians, sums;
    std::map<std::string, int> counts;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double save = reporter.time("BM_SaveBMP");
    const double base = reporter.time("BM_OneFwrite");
    if (save > 0 && base > 0)
        std::printf("SaveBMP 1920 x 1080 / one fwrite of the same %zu bytes: %.2f x (target: at most 1.30)\n",
                    kFileBytes, save / base);
    std::remove((vxbench::ScratchFolder() + "/TRACER.TXT").c_str());
    rmdir(vxbench::ScratchFolder().c_str());
    return 0;
}
