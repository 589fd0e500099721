// The library's colour searches against the plain reference, on seeded random worlds: tiny to
// medium snapshots with planted spots and pixels with a top byte, colour lists of 1 to 1024 entries
// (with duplicates, and entries with a top byte written directly), 0 to 1024 excluded areas of this
// and other windows, spots up to 64 (and past 255 on their own), both distance modes, every entry
// point, every result and out-argument; under every kernel body the machine has (plain, SSE2, AVX2, AVX-512)
// and every colour table policy.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frame/cpu_level.h"
#include "match/match_state.h"
#include "support/lib_fixture.h"
#include "support/random_colors.h"
#include "support/reference_search.h"

namespace {

using vxtest::chance;
using vxtest::jitter;
using vxtest::Rng;
using vxtest::uniform;

// Roughly log-uniform in [lo, hi]: small values are as common as large ones.
int logUniform(Rng& g, int lo, int hi) {
    // Draws uniformly between log(lo + 1) and log(hi + 1), then maps back with exp and subtracts
    // 1. For lo = 1 and hi = 1024, half the draws fall below about 44. The clamp catches
    // truncation at the lower end, where exp can give just under lo + 1 and so return lo - 1.
    const double x = std::uniform_real_distribution<double>(std::log(lo + 1.0), std::log(hi + 1.0))(g);
    return std::clamp(static_cast<int>(std::exp(x)) - 1, lo, hi);
}

// Values 0 to 5 are drawn with uniform(g, 0, 5) and used as indices into byEntry[6]. Count must
// stay last and the count of six must match.
enum class Entry { Generic, ColorPixel, ColorsPixel, Colors, Progressive, Count };

// One way of running the searches: a CPU level (-1 for the machine's own) and a colour table policy.
struct SearchPath {
    // Index into vx::kCpuLevels, or negative to keep the library's own level. UsePath writes m_Cpu
    // only when this is zero or more.
    int level;
    vx::TablePolicy tables;
    // Number of random cases EveryEntryPointMatchesTheReference runs on this path. The table cache
    // test passes 0 because it never reads it.
    int cases;
};

// Builds the test parameter name, such as "auto_AutomaticTables". The tables array is indexed by
// the policy's underlying value, so its order must follow kAutomatic, kAlways, kNever.
std::string PathName(const SearchPath& p) {
    const char* tables[] = {"AutomaticTables", "AlwaysTables", "NeverTables"};
    return std::string(p.level < 0 ? "auto" : vx::cpuLevelName(vx::kCpuLevels[p.level])) + "_" +
           tables[static_cast<int>(p.tables)];
}

std::vector<SearchPath> AllPaths() {
    // The machine's own level runs once with 8000 cases. Each listed level runs once per table
    // policy with 2500 cases, so N levels give 1 + 3N paths.
    std::vector<SearchPath> paths{{-1, vx::TablePolicy::kAutomatic, 8000}};
    for (vx::CpuLevel level : vxtest::CpuLevels())
        for (vx::TablePolicy t :
             {vx::TablePolicy::kAutomatic, vx::TablePolicy::kAlways, vx::TablePolicy::kNever})
            paths.push_back({static_cast<int>(level), t, 2500});
    return paths;
}

// Sets the CPU level and table policy of a path on one library.
void UsePath(vx::Library& lib, const SearchPath& p) {
    if (p.level >= 0) lib.m_Cpu = vx::kCpuLevels[p.level];
    // The table policy is set on every path, including the auto one.
    lib.m_Hooks.m_TablePolicy = p.tables;
}

class SearchDifferential : public vxtest::LibTest, public ::testing::WithParamInterface<SearchPath> {
  protected:
    SearchDifferential() {
        // Both windows share the same rectangles. Areas placed on otherWindow therefore overlap
        // the snapshot in coordinates, and they must still be told apart by their window alone.
        slotWindow = desk->addWindow({0, 0, 400, 400}, {0, 0, 400, 400}, "slot");
        otherWindow = desk->addWindow({0, 0, 400, 400}, {0, 0, 400, 400}, "other");
    }

    // Builds one random world into the library and returns its reference twin.
    vxref::RefWorld makeWorld(Rng& g, std::vector<uint32_t>& palette) {
        palette.clear();
        const int paletteSize = uniform(g, 1, 6);
        // One to six 24-bit colours that the pixels, spots and list draw from, so that searches
        // find something often enough.
        for (int i = 0; i < paletteSize; ++i) palette.push_back(static_cast<uint32_t>(g()) & 0xFFFFFF);

        // Lists and areas first: the snapshot is sized so that one case stays cheap.
        const int listSize = chance(g, 0.1) ? 0 : logUniform(g, 1, vx::MAX_COLORS);
        // No list one time in ten, no areas four times in ten. Otherwise both are log-uniform, so
        // short lists and few areas dominate, yet the maxima still occur.
        const int areaCount = chance(g, 0.4) ? 0 : logUniform(g, 0, vx::MAX_EXCLUDED_AREAS);
        // The budget shrinks as the list and areas grow. For example, 1024 colours and 1024 areas
        // give 40000 / 2052 = 19 pixels. With neither, 40000 / 4 = 10000 exceeds 64 x 64 and never
        // bites.
        const int budget = std::max(1, 40000 / (listSize + areaCount + 4));
        int w = logUniform(g, 1, 64), h = logUniform(g, 1, 64);
        while (w * h > budget) (w > h ? w : h) = std::max(1, (w > h ? w : h) / 2);

        int left = uniform(g, 0, 200), top = uniform(g, 0, 200);
        // Rarely pushes the snapshot against the end of int: the last column lands on INT_MAX - k
        // for k in 0..5. Coordinate arithmetic there must not overflow.
        if (chance(g, 0.03)) left = INT_MAX - w + 1 - uniform(g, 0, 5);
        if (chance(g, 0.03)) top = INT_MAX - h + 1 - uniform(g, 0, 5);

        std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
        // Share of pixels taken from the palette, drawn once per world between 30% and 100%.
        const double base = std::uniform_real_distribution<double>(0.3, 1.0)(g);
        for (uint32_t& p : pixels) {
            p = chance(g, base) ? palette[uniform(g, 0, paletteSize - 1)]
                                : static_cast<uint32_t>(g()) & 0xFFFFFF;
            if (chance(g, 0.3)) p = jitter(g, p, 3);
            if (chance(g, 0.02)) p |= static_cast<uint32_t>(uniform(g, 1, 255)) << 24;
        }
        // Up to three squares, with sides of at most 8 and never more than the snapshot's smaller
        // side. Each is painted in one palette colour at 50-100% density, giving spot searches
        // dense clusters to find.
        for (int spots = uniform(g, 0, 3); spots > 0; --spots) {
            const int side = uniform(g, 1, std::min({w, h, 8}));
            // The corner ranges stop at w - side and h - side, so every square lies fully inside
            // the buffer.
            const int c0 = uniform(g, 0, w - side), r0 = uniform(g, 0, h - side);
            const uint32_t ink = palette[uniform(g, 0, paletteSize - 1)];
            const double density = std::uniform_real_distribution<double>(0.5, 1.0)(g);
            for (int r = r0; r < r0 + side; ++r)
                for (int c = c0; c < c0 + side; ++c)
                    if (chance(g, density)) pixels[static_cast<size_t>(r) * w + c] = ink;
        }
        // The lambda reads the row-major buffer by column and row. The snapshot is placed at
        // (left, top) and tied to slotWindow.
        fillSlot(
            0, left, top, w, h, [&](int c, int r) { return pixels[static_cast<size_t>(r) * w + c]; },
            slotWindow);

        // The list is written straight into the library's state, not through addColor. This is
        // what lets top bytes and duplicates reach it.
        vx::ListedColors& list = lib->m_Match.ColorList;
        list.m_Count = 0;
        for (int i = 0; i < listSize; ++i) {
            uint32_t c =
                chance(g, 0.5) ? palette[uniform(g, 0, paletteSize - 1)] : static_cast<uint32_t>(g());
            if (chance(g, 0.3)) c = jitter(g, c, 4);
            c &= 0xFFFFFF;
            // Copies an earlier entry as stored, which can itself carry a top byte.
            if (i > 0 && chance(g, 0.15)) c = list.m_Colors[uniform(g, 0, i - 1)];  // a duplicate
            // Only a direct write leaves a top byte; the searches must still treat it as stored.
            if (chance(g, 0.01)) c |= static_cast<uint32_t>(uniform(g, 1, 255)) << 24;
            list.m_Colors[list.m_Count++] = c;
        }
        vx::ExcludedAreaTable& areas = lib->m_Match.ExcludedAreaList;
        areas.m_Count = 0;
        // Each area starts from three pixels before the snapshot to two past it. Its right or
        // bottom edge can be one less than its left or top, giving empty or inverted areas.
        for (int i = 0; i < areaCount; ++i) {
            vx::ExcludedArea a;
            a.m_Wnd = chance(g, 0.7) ? slotWindow : otherWindow;
            // The sums are formed in 64 bits and clamped back to int, so a snapshot placed near
            // INT_MAX cannot overflow them.
            const int64_t x0 = int64_t(left) + uniform(g, -3, w + 2),
                          y0 = int64_t(top) + uniform(g, -3, h + 2);
            a.m_Left = static_cast<int32_t>(std::clamp<int64_t>(x0, INT_MIN, INT_MAX));
            a.m_Top = static_cast<int32_t>(std::clamp<int64_t>(y0, INT_MIN, INT_MAX));
            a.m_Right = static_cast<int32_t>(
                std::clamp<int64_t>(x0 + uniform(g, -1, std::max(1, w / 3)), INT_MIN, INT_MAX));
            a.m_Bottom = static_cast<int32_t>(
                std::clamp<int64_t>(y0 + uniform(g, -1, std::max(1, h / 3)), INT_MIN, INT_MAX));
            areas.m_Areas[areas.m_Count++] = a;
        }
        // Both flags are drawn per world and copied into the reference at the end, so both
        // distance modes and both colour depths are mixed into every path.
        lib->m_Match.bDofusDistanceMode = chance(g, 0.5);
        lib->m_Snapshots.b16Bits = chance(g, 0.2);

        // The reference twin holds the snapshot's pixel pointer, geometry and window, along with
        // copies of the list and areas. Both sides then judge the same state.
        vxref::RefWorld world;
        const vx::CSnapShot& s = lib->m_Snapshots.SnapShotTable[0];
        world.slot = {s.m_pPixels, s.m_Width, s.m_Height, s.m_Left, s.m_Top, s.m_hWnd};
        world.colors.assign(list.m_Colors, list.m_Colors + list.m_Count);
        for (int i = 0; i < areas.m_Count; ++i) {
            const vx::ExcludedArea& a = areas.m_Areas[i];
            world.areas.push_back({a.m_Wnd, a.m_Left, a.m_Top, a.m_Right, a.m_Bottom});
        }
        world.isometric = lib->m_Match.bDofusDistanceMode;
        world.b16Bits = lib->m_Snapshots.b16Bits;
        return world;
    }

    vx::Hwnd slotWindow = nullptr, otherWindow = nullptr;
};

class SearchTableCache : public vxtest::LibTest {};

// Returns -1 four times in ten. Otherwise it returns a palette colour: exact (k 4-5), jittered by
// 2 (k 6-7), replaced by a random 24-bit colour (k 8), or given a top byte (k 9).
int pickColor(Rng& g, const std::vector<uint32_t>& palette) {
    const int k = uniform(g, 0, 9);
    if (k < 4) return -1;
    uint32_t c = palette[uniform(g, 0, static_cast<int>(palette.size()) - 1)];
    if (k == 8) c = static_cast<uint32_t>(g()) & 0xFFFFFF;
    if (k == 9) c |= static_cast<uint32_t>(uniform(g, 1, 255)) << 24;
    if (k >= 6 && k < 8) c = jitter(g, c, 2);
    return static_cast<int>(c);
}

// Shade mix: 0 (35%), -1 (10%), -300..-2 (5%), 1..8 (40%), 9..255 (10%), or INT_MAX or INT_MIN
// (5%).
int pickShade(Rng& g) {
    const int k = uniform(g, 0, 19);
    if (k < 7) return 0;
    if (k < 9) return -1;
    if (k == 9) return uniform(g, -300, -2);
    if (k < 17) return uniform(g, 1, 8);
    if (k < 19) return uniform(g, 9, 255);
    return chance(g, 0.5) ? INT_MAX : INT_MIN;
}

// Size 1 (25%), -3..0 (5%), an int extreme (5%), 1-4 past the larger side (5%), else 2 up to the
// smaller side plus one. That upper bound is capped at 12, or 64 for k 17-19. A 1x1 snapshot gives
// max(2, min(2, 12)) = 2, a spot larger than the picture.
int pickSize(Rng& g, int w, int h) {
    const int k = uniform(g, 0, 19);
    if (k < 5) return 1;
    if (k == 5) return uniform(g, -3, 0);
    if (k == 6) return chance(g, 0.5) ? INT_MAX : INT_MIN;
    if (k == 7) return std::max(w, h) + uniform(g, 1, 4);
    if (k >= 17) return uniform(g, 2, std::max(2, std::min(std::min(w, h) + 1, 64)));
    return uniform(g, 2, std::max(2, std::min(std::min(w, h) + 1, 12)));
}

// The product is formed in 64 bits so INT_MIN or INT_MAX sizes cannot overflow. It is capped at
// 200 so counts stay near the spot's area; Size 3 gives 1..12. One in twenty draws is an int
// extreme and one in ten is -2..0.
int pickCount(Rng& g, int size) {
    const int64_t area = std::min<int64_t>(int64_t(size) * size, 200);
    const int k = uniform(g, 0, 19);
    if (k == 0) return chance(g, 0.5) ? INT_MAX : INT_MIN;
    if (k < 3) return uniform(g, -2, 0);
    return static_cast<int>(uniform(g, 1, static_cast<int>(std::max<int64_t>(area, 1)) + 3));
}

// Start points range from extent + 10 before the origin to 2 * extent + 10 after it, covering
// before, inside and past the snapshot, with 4% int extremes.
int pickCoordinate(Rng& g, int origin, int extent) {
    if (chance(g, 0.04)) return chance(g, 0.5) ? INT_MAX : INT_MIN;
    return static_cast<int>(
        std::clamp<int64_t>(int64_t(origin) + uniform(g, -extent - 10, 2 * extent + 10), INT_MIN, INT_MAX));
}

TEST_P(SearchDifferential, EveryEntryPointMatchesTheReference) {
    UsePath(*lib, GetParam());
    const int kCases = GetParam().cases;
    std::vector<uint32_t> palette;
    int byEntry[6] = {};
    int found = 0;
    for (int i = 0; i < kCases; ++i) {
        // Each case is seeded from its own index, so the case number in the trace is enough to
        // replay it alone.
        Rng g(0x5EA4C4u + static_cast<uint32_t>(i));
        vxref::RefWorld world = makeWorld(g, palette);
        // The pickers size their values from slot 0 even when another slot is passed, since only
        // slot 0 is filled.
        const vx::CSnapShot& s = lib->m_Snapshots.SnapShotTable[0];

        // Mostly the filled slot; sometimes an empty one or a number out of range.
        int slot = 0;
        const int pickSlot = uniform(g, 0, 39);
        // Slot 5 is never filled (one in forty) and 1024 or -1 are out of range (one in forty).
        // The reference then sees an empty slot and must give the refusal's results.
        if (pickSlot == 0) slot = 5;
        if (pickSlot == 1) slot = chance(g, 0.5) ? 1024 : -1;
        if (slot != 0) world.slot = vxref::RefSlot{};

        const auto entry = static_cast<Entry>(uniform(g, 0, 5));
        ++byEntry[static_cast<int>(entry)];
        const int Size = pickSize(g, s.m_Width, s.m_Height);
        const int Color = pickColor(g, palette);
        const int Shade = pickShade(g);
        const int X = pickCoordinate(g, s.m_Left, s.m_Width), Y = pickCoordinate(g, s.m_Top, s.m_Height);
        // Counted before the call, so only message boxes raised by this call are compared.
        const size_t boxesBefore = desk->messageBoxes.size();

        std::ostringstream what;
        what << "case " << i << " entry " << static_cast<int>(entry) << " slot " << slot << " " << s.m_Width
             << "x" << s.m_Height << "@" << s.m_Left << "," << s.m_Top << " colors " << world.colors.size()
             << " areas " << world.areas.size() << " isometric " << world.isometric << " Size " << Size << " Color "
             << Color << " Shade " << Shade << " X " << X << " Y " << Y;
        SCOPED_TRACE(what.str());

        switch (entry) {
            case Entry::Generic:
            case Entry::Colors: {
                const int NbPixel = pickCount(g, Size);
                // The library gets copies it may write back through. The reference gets the
                // original inputs and reports the values the out-arguments should end with.
                int n = NbPixel, x = X, y = Y;
                vxref::RefSearch ref;
                int ret;
                if (entry == Entry::Generic) {
                    ret = lib->genericColorSearch(Size, &n, &x, &y, Color, Shade, slot);
                    ref = vxref::GenericColorSearch(world, Size, NbPixel, X, Y, Color, Shade);
                } else {
                    ret = lib->colorsSearch(Size, &n, &x, &y, slot);
                    ref = vxref::ColorsSearch(world, Size, NbPixel, X, Y);
                }
                ASSERT_EQ(ret, ref.result) << "NbPixel in " << NbPixel;
                ASSERT_EQ(n, ref.NbPixel) << "NbPixel in " << NbPixel;
                ASSERT_EQ(x, ref.X) << "NbPixel in " << NbPixel;
                ASSERT_EQ(y, ref.Y) << "NbPixel in " << NbPixel;
                // These searches may raise at most one message box. The progressive search below
                // can raise several, and its count comes from ref.messageBoxes.
                ASSERT_EQ(desk->messageBoxes.size() - boxesBefore, ref.messageBox ? 1u : 0u);
                found += ret;
                break;
            }
            case Entry::ColorPixel:
            case Entry::ColorsPixel: {
                int x = X, y = Y, ret;
                vxref::RefSearch ref;
                if (entry == Entry::ColorPixel) {
                    ret = lib->colorPixelSearch(&x, &y, Color, slot);
                    ref = vxref::ColorPixelSearch(world, X, Y, Color);
                } else {
                    ret = lib->colorsPixelSearch(&x, &y, slot);
                    ref = vxref::ColorsPixelSearch(world, X, Y);
                }
                ASSERT_EQ(ret, ref.result);
                ASSERT_EQ(x, ref.X);
                ASSERT_EQ(y, ref.Y);
                found += ret;
                break;
            }
            case Entry::Progressive: {
                int MinPixels = pickCount(g, Size);
                if (MinPixels > INT_MIN) --MinPixels;  // a count equal to the best is then more likely
                const int OptPixels = pickCount(g, Size);
                int min = MinPixels, x = X, y = Y;
                const int ret = lib->progressiveSearch(Size, &min, OptPixels, &x, &y, Color, Shade, slot);
                const vxref::RefProgressive ref =
                    vxref::ProgressiveSearch(world, Size, MinPixels, OptPixels, X, Y, Color, Shade);
                const std::string args =
                    "Min " + std::to_string(MinPixels) + " Opt " + std::to_string(OptPixels);
                ASSERT_EQ(ret, ref.result) << args;
                ASSERT_EQ(min, ref.MinPixels) << args;
                ASSERT_EQ(x, ref.XRef) << args;
                ASSERT_EQ(y, ref.YRef) << args;
                ASSERT_EQ(desk->messageBoxes.size() - boxesBefore, static_cast<size_t>(ref.messageBoxes))
                    << args;
                found += ret;
                break;
            }
            case Entry::Count: {
                const int ret = lib->colorCount(Color, slot, Shade);
                ASSERT_EQ(ret, vxref::ColorCount(world, Color, Shade));
                // A colour count counts as found whenever it is nonzero.
                found += ret > 0 ? 1 : 0;
                break;
            }
        }
    }
    // The generator must reach every entry point and both outcomes.
    for (int e = 0; e < 6; ++e) EXPECT_GT(byEntry[e], kCases / 10) << e;
    // Successes must fall between 20% and 80% of cases. Otherwise the generator has drifted to
    // worlds where everything or nothing is found.
    EXPECT_GT(found, kCases / 5);
    EXPECT_LT(found, kCases * 4 / 5);
}

// Spots near and past the largest side whose window sums the vector kernels form (255), on dense
// pictures where a window's count reaches 255 * 255; the reference has no such limit.
TEST_P(SearchDifferential, LargeSpotsMatchTheReference) {
    UsePath(*lib, GetParam());
    for (int i = 0; i < 40; ++i) {
        Rng g(0xB16u + static_cast<uint32_t>(i));
        // Both sides are 255 to 290, so min(w, h) in the sizes below is always at least 255. Size
        // 256 or 257 can exceed the smaller side when it is 255.
        const int w = uniform(g, 255, 290), h = uniform(g, 255, 290);
        const uint32_t ink = static_cast<uint32_t>(g()) & 0xFFFFFF,
                       other = static_cast<uint32_t>(g()) & 0xFFFFFF;
        // Full (window counts of 255 * 255 and more), sparse (small counts that tie often) or between.
        const double densities[] = {1.0, 0.001, 0.01, std::uniform_real_distribution<double>(0.2, 1.0)(g)};
        // The density rotates with the case number, so each kind occurs ten times in the 40 cases.
        const double density = densities[i % 4];
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
        for (uint32_t& p : pixels) p = chance(g, density) ? jitter(g, ink, i % 3) : other;
        fillSlot(
            0, 10, 20, w, h, [&](int c, int r) { return pixels[static_cast<size_t>(r) * w + c]; },
            slotWindow);
        vx::ListedColors& list = lib->m_Match.ColorList;
        list.m_Count = 0;
        list.m_Colors[list.m_Count++] = ink;
        // The second entry differs from the background by 0x80 in each channel, so the background
        // is never matched as this entry exactly.
        list.m_Colors[list.m_Count++] = other ^ 0x808080;
        vx::ExcludedAreaTable& areas = lib->m_Match.ExcludedAreaList;
        areas.m_Count = 0;
        if (chance(g, 0.5))
            areas.m_Areas[areas.m_Count++] = {slotWindow, 10 + uniform(g, 0, w), 20, 10 + w, 20 + 40};

        vxref::RefWorld world;
        const vx::CSnapShot& s = lib->m_Snapshots.SnapShotTable[0];
        world.slot = {s.m_pPixels, s.m_Width, s.m_Height, s.m_Left, s.m_Top, s.m_hWnd};
        world.colors = std::vector<uint32_t>(list.m_Colors, list.m_Colors + list.m_Count);
        for (int a = 0; a < areas.m_Count; ++a) {
            const vx::ExcludedArea& e = areas.m_Areas[a];
            world.areas.push_back({e.m_Wnd, e.m_Left, e.m_Top, e.m_Right, e.m_Bottom});
        }
        const int sizes[] = {200, 254, 255, 256, 257, std::min(w, h)};
        const int Size = sizes[uniform(g, 0, 5)];
        const int64_t area = int64_t(Size) * Size;
        // Counts from 1 up to the full area. For Size 257 the area is 66049, so the counts include
        // 33024, 66049 and 66046.
        const int counts[] = {1, uniform(g, 2, 80), static_cast<int>(area / 2), static_cast<int>(area),
                              static_cast<int>(area - 3)};
        const int NbPixel = counts[uniform(g, 0, 4)];
        const int Color = chance(g, 0.5) ? -1 : static_cast<int>(ink);
        const int Shade = chance(g, 0.5) ? 0 : 2;
        // X and Y are absolute. With the snapshot at (10, 20), the starts range from 60 columns
        // before it to about 40 past its right edge.
        const int X = uniform(g, -50, w + 50), Y = uniform(g, -50, h + 50);
        SCOPED_TRACE("case " + std::to_string(i) + " " + std::to_string(w) + "x" + std::to_string(h) +
                     " Size " + std::to_string(Size) + " NbPixel " + std::to_string(NbPixel) + " Color " +
                     std::to_string(Color) + " Shade " + std::to_string(Shade));
        int n = NbPixel, x = X, y = Y;
        const int ret = lib->genericColorSearch(Size, &n, &x, &y, Color, Shade, 0);
        const vxref::RefSearch ref = vxref::GenericColorSearch(world, Size, NbPixel, X, Y, Color, Shade);
        ASSERT_EQ(ret, ref.result);
        ASSERT_EQ(n, ref.NbPixel);
        ASSERT_EQ(x, ref.X);
        ASSERT_EQ(y, ref.Y);
    }
}

// Each path's name from PathName ends up in the test names, so a failure shows its level and table
// policy.
INSTANTIATE_TEST_SUITE_P(EveryPath, SearchDifferential, ::testing::ValuesIn(AllPaths()),
                         [](const ::testing::TestParamInfo<SearchPath>& info) {
                             return PathName(info.param);
                         });

// The list table is kept between searches: every change of the list (through the exports or written
// directly) and of the variation must be seen by the next search.
TEST_F(SearchTableCache, FollowsEveryChangeOfTheListAndTheVariation) {
    // kAlways forces the list table to be built, so its caching is exercised on the machine's own
    // level.
    UsePath(*lib, {-1, vx::TablePolicy::kAlways, 0});
    Rng g(77);
    const uint32_t palette[] = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0};
    std::vector<uint32_t> pixels(120 * 90);
    for (uint32_t& p : pixels) p = chance(g, 0.7) ? jitter(g, palette[uniform(g, 0, 4)], 6) : g() & 0xFFFFFF;
    // A 120x90 picture at the origin, where 70% of pixels lie near one of five colours.
    fillSlot(0, 0, 0, 120, 90, [&](int c, int r) { return pixels[static_cast<size_t>(r) * 120 + c]; });
    vx::ListedColors& list = lib->m_Match.ColorList;

    // Each step changes the list or picks a variation; the first ones build the table.
    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"start", [] {}},
        {"add", [&] { lib->addColor(0x405060); }},
        {"add more",
         [&] {
             for (int i = 0; i < 40; ++i) lib->addColor(static_cast<int>(g() & 0xFFFFFF));
         }},
        {"remove", [&] { lib->removeColor(0x102030); }},
        {"overwrite", [&] { list.m_Colors[0] = 0x708090; }},
        {"reset", [&] { lib->resetColors(); }},
        {"add after reset",
         [&] {
             lib->addColor(0xA0B0C0);
             lib->addColor(0xD0E0F0);
             lib->addColor(0x102030);
         }},
        {"count lowered", [&] { list.m_Count = 1; }},
        {"count raised", [&] { list.m_Count = 3; }},
    };
    // 41 entries exist before the first step, with 0x102030 last. The "remove" step then takes an
    // entry out of a full-sized list.
    for (int i = 0; i < 40; ++i) lib->addColor(static_cast<int>(g() & 0xFFFFFF));
    lib->addColor(0x102030);
    for (const auto& step : steps) {
        // Runs the step's change; the five searches that follow must all see it.
        step.second();
        vxref::RefWorld world;
        const vx::CSnapShot& s = lib->m_Snapshots.SnapShotTable[0];
        world.slot = {s.m_pPixels, s.m_Width, s.m_Height, s.m_Left, s.m_Top, s.m_hWnd};
        // The reference is rebuilt after every step from the list exactly as it stands, including
        // any direct writes to m_Colors or m_Count.
        world.colors = std::vector<uint32_t>(list.m_Colors, list.m_Colors + list.m_Count);
        // Returning to 0 after 4 checks that a table built for one variation is not reused for
        // another. Repeating 9 checks that reuse gives the same answers.
        for (int shade : {0, 4, 0, 9, 9}) {
            SCOPED_TRACE(step.first + ", shade " + std::to_string(shade));
            int n = 6, x = 60, y = 45;
            // Color -1 searches with the list; a 3x3 spot of 6 pixels from the picture's centre.
            const int ret = lib->genericColorSearch(3, &n, &x, &y, -1, shade, 0);
            const vxref::RefSearch ref = vxref::GenericColorSearch(world, 3, 6, 60, 45, -1, shade);
            EXPECT_EQ(ret, ref.result);
            EXPECT_EQ(n, ref.NbPixel);
            EXPECT_EQ(x, ref.X);
            EXPECT_EQ(y, ref.Y);
        }
    }
}

}  // namespace
