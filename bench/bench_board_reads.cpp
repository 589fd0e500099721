// The board reads on 1920 x 1080 scenes against baselines timed in the same run: a set of pictures in
// one ImageSetSearchAll against one ImageSearchAll of one of them and against one ImageSearchAll per
// picture, and ColorMask against the list search's whole scan (ColorsPixelSearch where nothing
// matches) and the one-colour count (ColorCount). Each figure is the median of several runs in
// thread CPU time.
//
// The scenes: a board of 22 x 22 cells cut with both grid lines (neighbours share one, as in a
// minesweeper) of 15 kinds laid out at random, and a page of 7 x 10 glyphs of 64 kinds on paper.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "exports/library.h"
#include "platform/memory/memory_desktop.h"
#include "scenes.h"

namespace {

constexpr int kW = 1920, kH = 1080;

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The median of `reps` timed runs of f, in milliseconds.
template <class F>
double median(int reps, F&& f) {
    std::vector<double> t;
    for (int i = 0; i < reps; ++i) {
        const double a = cpuSeconds();
        f();
        t.push_back((cpuSeconds() - a) * 1e3);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

struct Bench {
    Bench() : lib(std::make_unique<vx::Library>(desk.platform(), vxbench::ScratchFolder() + "/TRACER.TXT")) {
        lib->setDebugMode(0);
    }
    void load(int slot, const uint32_t* px, int w, int h, int stride) {
        vx::CSnapShot& s = lib->m_Snapshots.SnapShotTable[slot];
        s.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        for (int r = 0; r < h; ++r)
            std::memcpy(s.m_pPixels + static_cast<size_t>(r) * w, px + static_cast<size_t>(r) * stride,
                        static_cast<size_t>(w) * 4);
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

void row(const std::string& what, double ms, double base, const char* baseName) {
    std::printf("| %-62s | %8.2f ms | %6.2f x %s |\n", what.c_str(), ms, ms / base, baseName);
}

// `kinds` pictures of w x h, laid out every `step` pixels (step < w: neighbours share columns), kind
// by kind at random; each picture's pixels from `paint`. Returns the scene; the pictures go into
// slots 10.. of the bench.
template <class Paint>
std::vector<uint32_t> tiled(Bench& b, int kinds, int w, int h, int step, uint32_t background, Paint paint) {
    std::mt19937 g(36);
    std::vector<std::vector<uint32_t>> pictures(static_cast<size_t>(kinds));
    for (int k = 0; k < kinds; ++k) {
        pictures[static_cast<size_t>(k)].resize(static_cast<size_t>(w) * h);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) pictures[static_cast<size_t>(k)][static_cast<size_t>(r) * w + c] = paint(g, k, c, r);
        b.load(10 + k, pictures[static_cast<size_t>(k)].data(), w, h, w);
    }
    std::vector<uint32_t> px(static_cast<size_t>(kW) * kH, background);
    for (int y = 0; y + h <= kH; y += step)
        for (int x = 0; x + w <= kW; x += step) {
            const auto& p = pictures[g() % static_cast<size_t>(kinds)];
            for (int r = 0; r < h; ++r)
                std::memcpy(px.data() + static_cast<size_t>(y + r) * kW + x, p.data() + static_cast<size_t>(r) * w,
                            static_cast<size_t>(w) * 4);
        }
    return px;
}

void compareSet(Bench& b, const char* scene, int kinds, int reps) {
    std::vector<int> list(static_cast<size_t>(kinds));
    for (int k = 0; k < kinds; ++k) list[static_cast<size_t>(k)] = 10 + k;
    std::vector<int> rec(4 * 200000);
    int found = 0;
    const double one = median(reps, [&] { found = b.lib->imageSearchAll(10, 0, 0, 0, -1, 0, 1, 50000, rec.data()); });
    row(std::string(scene) + ": ImageSearchAll of one picture (" + std::to_string(found) + " found)", one, one, "one");
    const double each = median(reps, [&] {
        for (int k = 0; k < kinds; ++k) b.lib->imageSearchAll(10 + k, 0, 0, 0, -1, 0, 1, 50000, rec.data());
    });
    row(std::string(scene) + ": ImageSearchAll of each of " + std::to_string(kinds) + " pictures", each, one, "one");
    for (int flags : {0, 1}) {
        const double set = median(reps, [&] {
            found = b.lib->imageSetSearchAll(list.data(), kinds, 0, 0, 0, -1, 0, flags, 1, 200000, rec.data());
        });
        row(std::string(scene) + ": ImageSetSearchAll of " + std::to_string(kinds) + (flags ? ", every placement (" : ", one per object (") +
                std::to_string(found) + ")",
            set, one, "one");
        row(std::string(scene) + ":   the same against the separate calls", set, each, "separate");
    }
}

}  // namespace

int main() {
    const int reps = 7;
    std::printf("CPU: %s\n\n| case | time | ratio |\n|---|---|---|\n", vxbench::CpuModel().c_str());
    Bench b;
    // A board: 15 kinds of 22 x 22 cells 21 pixels apart; each a grey frame around its own pattern.
    std::vector<uint32_t> board = tiled(b, 15, 22, 22, 21, 0xC0C0C0, [](std::mt19937& g, int k, int c, int r) {
        if (c == 0 || r == 0 || c == 21 || r == 21) return 0x808080u;
        return ((c * 7 + r * 3 + k) % 5 == 0) ? static_cast<uint32_t>(0x101010 * (k + 1)) : static_cast<uint32_t>(g()) & 0xFFFFFF;
    });
    b.load(1, board.data(), kW, kH, kW);
    compareSet(b, "board 22 x 22 cells", 15, reps);
    // A page of glyphs: 64 kinds of 7 x 10, ink on paper, 9 pixels apart.
    std::vector<uint32_t> page = tiled(b, 64, 7, 10, 9, 0xFFFFFF, [](std::mt19937& g, int, int, int) {
        return (g() & 3) == 0 ? 0x202020u : 0xFFFFFFu;
    });
    b.load(1, page.data(), kW, kH, kW);
    compareSet(b, "page of 7 x 10 glyphs", 64, reps);

    // The mask: four colours of the board as a list, and one; the list's whole scan (nothing matches
    // a colour that is not there) and the one-colour count as baselines.
    b.load(1, board.data(), kW, kH, kW);
    std::vector<uint8_t> mask(static_cast<size_t>(kW) * kH);
    const uint32_t listed[] = {0x808080, 0x101010, 0x202020, 0x303030};
    vx::ListedColors& list = b.lib->m_Match.ColorList;
    list.m_Count = 0;
    list.m_Colors[list.m_Count++] = 0x123457;  // nowhere: the pixel search scans every row
    const double scan = median(reps, [&] {
        int x = 0, y = 0;
        b.lib->colorsPixelSearch(&x, &y, 1);
    });
    row("list search's whole scan (ColorsPixelSearch, no match)", scan, scan, "scan");
    list.m_Count = 0;
    for (uint32_t c : listed) list.m_Colors[list.m_Count++] = c;
    int n = 0;
    const double maskList = median(reps, [&] { n = b.lib->colorMask(-1, 0, 1, mask.data(), kW); });
    row("ColorMask, a list of 4 colours (" + std::to_string(n) + " match)", maskList, scan, "scan");
    const double count = median(reps, [&] { n = b.lib->colorCount(0x808080, 1, 0); });
    row("ColorCount, one colour (" + std::to_string(n) + ")", count, scan, "scan");
    const double maskOne = median(reps, [&] { n = b.lib->colorMask(0x808080, 0, 1, mask.data(), kW); });
    row("ColorMask, one colour", maskOne, count, "ColorCount");
    const double maskShade = median(reps, [&] { n = b.lib->colorMask(0x808080, 8, 1, mask.data(), kW); });
    row("ColorMask, one colour, shade 8 (" + std::to_string(n) + ")", maskShade, count, "ColorCount");
    return 0;
}
