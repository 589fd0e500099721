// The searches that answer with every match at once, on 1920 x 1080 scenes, against baselines timed in
// the same run: the physical floor (the fastest single pass over the buffer, bench/scenes.h), the single
// searches on the same query, and, when the build found OpenCV, the pipelines users would write
// instead (matchTemplate + threshold + suppression; inRange + connectedComponentsWithStats), one
// thread, on the same input. Each figure is the median of several runs in thread CPU time.
//
// The scenes: those of bench/scenes.h that scripts/bench.sh made (VX_BENCH_SCENES names their folder),
// noise with planted spots, and a uniform snapshot for the case where every placement matches.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

constexpr int kW = vxbench::kWidth, kH = vxbench::kHeight;
constexpr size_t kPixels = size_t{kW} * kH;
constexpr int kSide = 32;

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The median of `reps` timed runs of f, in milliseconds.
template <class F>
double Median(int reps, F&& f) {
    std::vector<double> t;
    for (int i = 0; i < reps; ++i) {
        const double a = CpuSeconds();
        f();
        t.push_back((CpuSeconds() - a) * 1e3);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// A library on the lean desktop with tracing off, the scene in slot 1 (rectangle (0, 0) to the size).
struct Fixture {
    Fixture() : lib(std::make_unique<vx::Library>(desk.platform(), vxbench::ScratchFolder() + "/TRACER.TXT")) {}
    void load(int slot, const uint32_t* px, int w, int h) {
        vx::CSnapShot& s = lib->m_Snapshots.SnapShotTable[slot];
        s.resize(size_t{static_cast<size_t>(w)} * static_cast<size_t>(h) * 4);
        std::memcpy(s.m_pPixels, px, static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        s.m_Width = w;
        s.m_Height = h;
        s.m_Left = s.m_Top = 0;
        s.m_Right = w - 1;
        s.m_Bottom = h - 1;
        s.m_hWnd = lib->m_Snapshots.CurrentWindow;
    }
    vx::MemoryDesktop desk;
    std::unique_ptr<vx::Library> lib;
};

void Row(const char* what, const std::string& scene, double ms, double base, const char* baseName) {
    std::printf("| %-52s | %-8s | %8.2f ms | %6.2f x %s |\n", what, scene.c_str(), ms, ms / base, baseName);
}

}  // namespace

int main() {
    const char* folder = std::getenv("VX_BENCH_SCENES");
    std::vector<vxbench::Scene> scenes = vxbench::LoadScenes(folder ? folder : "build/bench-scenes");
    const int reps = 9;
    std::printf("CPU: %s\n\n", vxbench::CpuModel().c_str());
    std::printf("| case | scene | time | ratio |\n|---|---|---|---|\n");
    Fixture f;
    f.lib->setDebugMode(0);
    for (vxbench::Scene& scene : scenes) {
        f.load(1, scene.pixels.data(), kW, kH);
        std::vector<uint32_t>& px = scene.pixels;
        const vxbench::Floor floor = vxbench::FastestFloor(px.data(), px.size(), vxbench::FloorKind::Read);
        const double floorMs = Median(reps, [&] { floor.pass(px.data(), px.size(), vxbench::FloorKind::Read); });
        Row("floor: one read pass", scene.name, floorMs, floorMs, "floor");

        // A 32 x 32 piece of the object (its top-left corner), searched exactly: few matches.
        const vxbench::Rect& o = scene.object;
        f.lib->cropSnapShot(1, o.left, o.top, o.left + kSide - 1, o.top + kSide - 1, 2);
        const double single = Median(reps, [&] {
            int x = kW / 2, y = kH + 1000;
            f.lib->imageSearch(2, &x, &y, 0, -1, 0, 1);
        });
        int rec[3 * 64];
        int found = 0;
        const double all =
            Median(reps, [&] { found = f.lib->imageSearchAll(2, kW / 2, kH + 1000, 0, -1, 0, 1, 64, rec); });
        Row("ImageSearch 32 x 32, exact", scene.name, single, floorMs, "floor");
        Row(("ImageSearchAll 32 x 32, exact (" + std::to_string(found) + " found)").c_str(), scene.name, all, single,
            "ImageSearch");
        const double singleShade = Median(reps, [&] {
            int x = kW / 2, y = kH + 1000;
            f.lib->imageSearch(2, &x, &y, 10, -1, 51, 1);
        });
        const double allShade = Median(
            reps, [&] { found = f.lib->imageSearchAll(2, kW / 2, kH + 1000, 10, -1, 51, 1, 64, rec); });
        Row("ImageSearch 32 x 32, shade 10, 51 misses", scene.name, singleShade, floorMs, "floor");
        Row(("ImageSearchAll 32 x 32, shade 10, 51 misses (" + std::to_string(found) + ")").c_str(), scene.name,
            allShade, singleShade, "ImageSearch");

        // Regions of the object's most frequent colour; of its four most frequent (a list), against the
        // list's single-pixel search over every row.
        const std::vector<uint32_t> colors = vxbench::ListColors(scene, 4);
        int regions = 0;
        const double one = Median(
            reps, [&] { regions = f.lib->colorRegions(static_cast<int>(colors[0]), 0, 1, 1, 0, nullptr); });
        Row(("ColorRegions, one colour (" + std::to_string(regions) + " regions)").c_str(), scene.name, one, floorMs,
            "floor");
        f.lib->resetColors();
        for (uint32_t c : colors) f.lib->addColor(static_cast<int>(c));
        const double listSearch = Median(reps, [&] {
            int x = kW / 2, y = kH + 1000;
            f.lib->colorsPixelSearch(&x, &y, 1);
        });
        const double list = Median(reps, [&] { regions = f.lib->colorRegions(-1, 0, 1, 1, 0, nullptr); });
        Row("ColorsPixelSearch, list of 4", scene.name, listSearch, floorMs, "floor");
        Row(("ColorRegions, list of 4 (" + std::to_string(regions) + " regions)").c_str(), scene.name, list,
            listSearch, "list search");
        const double spots = Median(reps, [&] {
            regions = f.lib->genericColorSearchAll(5, 12, kW / 2, kH + 1000, -1, 0, 1, 0, nullptr);
        });
        Row(("GenericColorSearchAll 5 x 5, 12, list of 4 (" + std::to_string(regions) + ")").c_str(), scene.name,
            spots, floorMs, "floor");

        // Changes: 0.5 % of the pixels, in 8 x 8 blocks, against one read pass over both buffers.
        std::vector<uint32_t> changed = px;
        std::mt19937 g(5);
        for (size_t b = 0; b < kPixels / 200 / 64; ++b) {
            const int x0 = static_cast<int>(g() % (kW - 8)), y0 = static_cast<int>(g() % (kH - 8));
            for (int y = y0; y < y0 + 8; ++y)
                for (int x = x0; x < x0 + 8; ++x) changed[static_cast<size_t>(y) * kW + x] ^= 0x010101;
        }
        f.load(3, changed.data(), kW, kH);
        const double both = Median(reps, [&] {
            floor.pass(px.data(), px.size(), vxbench::FloorKind::Read);
            floor.pass(changed.data(), changed.size(), vxbench::FloorKind::Read);
        });
        const double changes = Median(reps, [&] { regions = f.lib->changedRegions(1, 3, 0, 1, 0, nullptr); });
        Row(("ChangedRegions, 0.5 % changed, Gap 0 (" + std::to_string(regions) + ")").c_str(), scene.name, changes,
            both, "floor of both");
        const double changesGap =
            Median(reps, [&] { regions = f.lib->changedRegions(1, 3, 8, 1, 0, nullptr); });
        Row(("ChangedRegions, 0.5 % changed, Gap 8 (" + std::to_string(regions) + ")").c_str(), scene.name,
            changesGap, both, "floor of both");

#ifdef VX_HAVE_OPENCV
        cv::setNumThreads(1);
        const cv::Mat mat(kH, kW, CV_8UC4, px.data());
        const cv::Mat piece = mat(cv::Rect(o.left, o.top, kSide, kSide)).clone();
        const double cvMatch = Median(3, [&] {
            // Every exact placement (squared difference 0), then greedy suppression of overlaps.
            cv::Mat result, hits;
            cv::matchTemplate(mat, piece, result, cv::TM_SQDIFF);
            cv::compare(result, 0.5, hits, cv::CMP_LT);
            std::vector<cv::Point> at;
            cv::findNonZero(hits, at);
            std::vector<cv::Point> kept;
            for (const cv::Point& p : at) {
                bool overlaps = false;
                for (const cv::Point& k : kept) overlaps |= std::abs(p.x - k.x) < kSide && std::abs(p.y - k.y) < kSide;
                if (!overlaps) kept.push_back(p);
            }
        });
        Row("OpenCV matchTemplate + threshold + suppression", scene.name, cvMatch, all, "ImageSearchAll");
        const uint32_t c = colors[0];
        const double cvRegions = Median(reps, [&] {
            cv::Mat mask, labels, stats, centroids;
            const cv::Scalar v(c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF, 0);
            cv::inRange(mat, cv::Scalar(v[0], v[1], v[2], 0), cv::Scalar(v[0], v[1], v[2], 255), mask);
            cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8);
        });
        Row("OpenCV inRange + connectedComponentsWithStats", scene.name, cvRegions, one, "ColorRegions");
#endif
    }

    // Every placement matches: uniform snapshots of two sizes, the cost against the size.
    std::vector<uint32_t> uniform(kPixels, 0x606060);
    std::vector<uint32_t> tile(kSide * kSide, 0x606060);
    f.load(2, tile.data(), kSide, kSide);
    double quarter = 0;
    for (int div : {2, 1}) {
        f.load(1, uniform.data(), kW / div, kH / div);
        int n = 0;
        const double t = Median(5, [&] { n = f.lib->imageSearchAll(2, 0, 0, 0, -1, 0, 1, 0, nullptr); });
        const std::string name = std::to_string(kW / div) + "x" + std::to_string(kH / div);
        if (div == 2)
            quarter = t;
        else
            Row(("ImageSearchAll uniform, every placement (" + std::to_string(n) + " kept)").c_str(), name, t,
                quarter, "the quarter size");
        if (div == 2)
            Row(("ImageSearchAll uniform, every placement (" + std::to_string(n) + " kept)").c_str(), name, t, t,
                "itself");
    }
    return 0;
}
