// The colour search's building blocks against plain definitions: every kernel body (plain, SSE2,
// AVX2, AVX-512 as the machine has them) on rows of every short length (vector parts and tails), the list
// tables of both build methods, and the excluded rows sweep against the per-point test.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "match/color_tables.h"
#include "match/colors.h"
#include "match/excluded.h"
#include "match/match_kernels.h"
#include "search/window_kernels.h"
#include "support/lib_fixture.h"
#include "support/random_colors.h"

namespace {

using vxtest::Rng;
using vxtest::uniform;

// A colour whose channels lie around c's, clamped, sometimes with a top byte.
uint32_t near(Rng& g, uint32_t c, int amount) {
    // The jitter keeps each channel near c's; its top byte is then left as jitter gives it, except
    // in about one call in ten.
    uint32_t out = vxtest::jitter(g, c, amount);
    // One call in ten ORs a top byte of 1 to 255 into the colour, so kernels that compare all 32
    // bits and those that look only at the channels both meet such pixels.
    if (uniform(g, 0, 9) == 0) out |= static_cast<uint32_t>(uniform(g, 1, 255)) << 24;
    return out;
}

// Pixels mostly near one of `colors` (at up to 2v + 1 per channel), some equal, some at random.
std::vector<uint32_t> pixelsNear(Rng& g, const std::vector<uint32_t>& colors, int v, size_t n) {
    // Ten-way draw per pixel: two in ten are an exact copy of a list colour, six in ten are moved
    // by up to 2v + 1 per channel, which reaches past v, so both matches and misses near the shade
    // limit occur; two in ten are any 32-bit value.
    std::vector<uint32_t> px(n);
    for (uint32_t& p : px) {
        const uint32_t c = colors[uniform(g, 0, static_cast<int>(colors.size()) - 1)];
        const int k = uniform(g, 0, 9);
        p = k < 2 ? c : k < 8 ? near(g, c, 2 * v + 1) : static_cast<uint32_t>(g());
    }
    return px;
}

// The reference list test: with v 0 a pixel must equal an entry in all 32 bits, so a pixel with a
// top byte never matches a 24-bit entry; otherwise ShadeMatch decides. It returns false for an
// empty list.
bool inList(const std::vector<uint32_t>& list, uint32_t p, int v) {
    for (uint32_t e : list)
        if (v == 0 ? e == p : vx::ShadeMatch(e, p, v)) return true;
    return false;
}

// Each CPU level the machine offers is checked with the same seed, so every body sees the same
// rows and a difference between bodies points at one body.
TEST(SearchKernels, MatchingBodiesAgreeWithPlainTests) {
    for (const vx::CpuLevel level : vxtest::CpuLevels()) {
        const vx::MatchKernels* k = &vx::matchKernelsFor(level);
        SCOPED_TRACE(k->m_Name);
        Rng g(11);
        vx::ColorTableCache cache;
        for (int trial = 0; trial < 400; ++trial) {
            // Trials 0 to 299 run lengths 0 to 99 three times over, which covers empty rows,
            // vector parts and every tail; trials 300 to 399 add 100 to 700, for example trial 305
            // gives 5 plus that.
            const size_t n = static_cast<size_t>(trial % 100 + (trial >= 300 ? uniform(g, 100, 700) : 0));
            // v is drawn from the small values, a middle one and the two at the top of the range;
            // 255 is later kept away from the tables.
            const int v = std::vector<int>{1, 2, 7, 30, 254, 255}[uniform(g, 0, 5)];
            std::vector<uint32_t> list;
            // At most 32 entries, so each entry owns one bit of a 32-bit set in the channel sets
            // below.
            for (int i = uniform(g, 1, 32); i > 0; --i) list.push_back(static_cast<uint32_t>(g()) & 0xFFFFFF);
            // Eight spare pixels let the start move by up to 7 and still leave n pixels to read.
            const std::vector<uint32_t> px = pixelsNear(g, list, v, n + 8);
            const size_t at = static_cast<size_t>(uniform(g, 0, 7));  // unaligned starts
            const uint32_t* p = px.data() + at;
            // One byte more than the row, filled with 0xEE; the last byte must still hold 0xEE
            // after the kernel runs.
            std::vector<uint8_t> out(n + 1, 0xEE);
            SCOPED_TRACE("trial " + std::to_string(trial) + " n " + std::to_string(n) + " v " +
                         std::to_string(v));

            // Checks every output byte against the plain test and the kernel's returned "any" flag
            // against the OR of all expectations; an ASSERT inside only leaves this lambda.
            auto check = [&](const char* what, bool any, auto expected) {
                bool want = false;
                for (size_t i = 0; i < n; ++i) {
                    const bool e = expected(p[i]);
                    want |= e;
                    ASSERT_EQ(out[i], e ? 1 : 0) << what << " pixel " << i << " = " << std::hex << p[i];
                }
                ASSERT_EQ(out[n], 0xEE) << what << " wrote past the row";
                ASSERT_EQ(any, want) << what;
            };
            // The list kernels also take a row above (equal pixels copy its bytes) and a box of the
            // colours that can match: the row above repeats p in runs and differs elsewhere, and its
            // bytes are the right ones for its pixels.
            std::vector<uint32_t> above(p, p + n);
            // The outer step leaves a gap of 1 to 40 pixels equal to p, then the inner loop moves
            // i across a run of 1 to 12 pixels that differ, either at random or only in the lowest
            // bit.
            for (size_t i = 0; i < n; i += static_cast<size_t>(uniform(g, 1, 40)))
                for (size_t e = std::min(n, i + static_cast<size_t>(uniform(g, 1, 12))); i < e; ++i)
                    above[i] = uniform(g, 0, 1) ? static_cast<uint32_t>(g()) : p[i] ^ 1;
            // Runs one kernel four times, with a default RowReuse, with the box alone, with the
            // row above alone and with both, each on output refilled with 0xEE.
            auto withReuse = [&](const char* what, auto call, auto expected, int reach, bool exact) {
                // The row above's bytes are what the plain test gives for its pixels, so reusing
                // them for equal pixels is only correct when the kernel copies them at the right
                // places.
                std::vector<uint8_t> aboveOut(n);
                for (size_t i = 0; i < n; ++i) aboveOut[i] = expected(above[i]);
                // The box starts empty: for exact tests every lane is Lo 0xFF and Hi 0, so any
                // entry widens it; for shade tests the top lane is set to 0 to 0xFF at once,
                // accepting any top byte.
                vx::RowReuse box;
                box.m_Box = true;
                box.m_Lo = exact ? 0xFFFFFFFF : 0x00FFFFFF;
                box.m_Hi = exact ? 0 : 0xFF000000;
                // Each entry widens the box in each byte lane to its value plus or minus reach,
                // clamped to 0 to 255; for example a blue of 0x30 with reach 7 spans 41 to 55. The
                // top lane takes the entry's own byte and only for exact tests.
                for (uint32_t e : list)
                    for (int shift = 0; shift <= 24; shift += 8) {
                        const int c = static_cast<int>(e >> shift & 0xFF);
                        const int low = shift == 24 ? c : std::max(c - reach, 0);
                        const int high = shift == 24 ? c : std::min(c + reach, 255);
                        if (shift == 24 && !exact) continue;
                        const uint32_t m = 0xFFu << shift;
                        // Only the lane selected by m is compared and replaced, so the other three
                        // lanes keep what earlier entries gave them.
                        if (static_cast<uint32_t>(low) < (box.m_Lo & m) >> shift)
                            box.m_Lo = (box.m_Lo & ~m) | static_cast<uint32_t>(low) << shift;
                        if (static_cast<uint32_t>(high) > (box.m_Hi & m) >> shift)
                            box.m_Hi = (box.m_Hi & ~m) | static_cast<uint32_t>(high) << shift;
                    }
                // both adds the row above to a copy of the box; onlyAbove starts from a default
                // RowReuse and gets the row above only.
                vx::RowReuse both = box, onlyAbove;
                both.m_Above = onlyAbove.m_Above = above.data();
                both.m_AboveOut = onlyAbove.m_AboveOut = aboveOut.data();
                const std::pair<const char*, vx::RowReuse> variants[] = {
                    {"", vx::RowReuse{}}, {" (box)", box}, {" (row above)", onlyAbove}, {" (both)", both}};
                for (const auto& [name, reuse] : variants) {
                    std::fill(out.begin(), out.end(), 0xEE);
                    check((std::string(what) + name).c_str(), call(reuse), expected);
                }
            };

            // In a quarter of trials the colour carries a top byte, so an exact test must compare
            // it while the jittered pixels mostly lack it.
            const uint32_t color = list[0] | (uniform(g, 0, 3) == 0 ? 0x5A000000u : 0);
            check("exact", k->m_MatchExact(p, n, color, out.data()), [&](uint32_t q) { return q == color; });
            check("shade", k->m_MatchShade(p, n, color, static_cast<uint32_t>(v), out.data()),
                  [&](uint32_t q) { return vx::ShadeMatch(q, color, v); });

            // Channel sets: one bit per entry on each channel.
            for (int shade : {0, v}) {
                // 768 words are three channels of 256 values: bit e is set in sets[256 * ch + x]
                // when entry e's channel ch (red, green, blue from shift 16 down) lies within
                // shade of x; for example entry 3 with red 10 and shade 2 sets bit 3 in sets[8] to
                // sets[12].
                uint32_t sets[768] = {};
                for (size_t e = 0; e < list.size(); ++e)
                    for (int ch = 0; ch < 3; ++ch) {
                        const int c = static_cast<int>(list[e] >> (16 - 8 * ch) & 0xFF);
                        for (int x = std::max(c - shade, 0); x <= std::min(c + shade, 255); ++x)
                            sets[256 * ch + x] |= uint32_t{1} << e;
                    }
                withReuse(
                    "channels",
                    [&](const vx::RowReuse& r) {
                        // shade 0 is passed as the exact flag, so the kernel must also reject
                        // pixels with a top byte, as the expectation below does.
                        return k->m_MatchChannels(p, n, sets, shade == 0, r, out.data());
                    },
                    [&](uint32_t q) { return inList(list, shade == 0 ? q : q & 0xFFFFFF, shade); }, shade,
                    shade == 0);
            }

            // A few colours compared one by one (exact: all 32 bits; shade: the channels).
            vx::FewColors few;
            // Only the first kMax entries fit; firstFew is the same cut of the list, so the
            // reference tests exactly what the kernel was given.
            few.m_Count = std::min<int>(static_cast<int>(list.size()), vx::FewColors::kMax);
            for (int i = 0; i < few.m_Count; ++i) few.m_Colors[i] = list[static_cast<size_t>(i)];
            const std::vector<uint32_t> firstFew(list.begin(), list.begin() + few.m_Count);
            // A v of 255 is tried here as 254.
            for (int shade : {0, std::min(v, 254)}) {
                few.m_V = static_cast<uint32_t>(shade);
                withReuse(
                    "few", [&](const vx::RowReuse& r) { return k->m_MatchFew(p, n, few, r, out.data()); },
                    [&](uint32_t q) { return inList(firstFew, q, shade); }, shade, shade == 0);
            }

            // The table of the list, exact and (below 255) shade.
            vx::ListedColors table;
            // The table is built from the whole list, unlike the few-colours test.
            for (uint32_t c : list) table.m_Colors[table.m_Count++] = c;
            for (int shade : {0, v}) {
                // Shade tables are only asked for below 255; a v of 255 skips that table and keeps
                // the exact one.
                if (shade >= 255) continue;
                // The cache keeps the table between calls, so later trials can get a table built
                // for an earlier list; the result must still match the plain list test.
                const vx::ColorBitTable* t = vx::getColorTable(cache, table, shade);
                ASSERT_NE(t, nullptr);
                // Each table is tried both with the dense flag off and on, under every reuse
                // variant.
                for (bool dense : {false, true})
                    withReuse(
                        dense ? "table, two passes" : "table",
                        [&](const vx::RowReuse& r) {
                            return k->m_MatchTable(p, n, *t, shade == 0, dense, r, out.data());
                        },
                        [&](uint32_t q) { return inList(list, shade == 0 ? q : q & 0xFFFFFF, shade); }, shade,
                        shade == 0);
            }
        }
    }
}

// Seed 12 and the same trials for each level; the window kernels and the match kernels of that
// level are checked together.
TEST(SearchKernels, CountingBodiesAgreeWithPlainLoops) {
    for (const vx::CpuLevel level : vxtest::CpuLevels()) {
        const vx::MatchKernels* k = &vx::matchKernelsFor(level);
        const vx::WindowKernels* w = &vx::windowKernelsFor(level);
        SCOPED_TRACE(k->m_Name);
        Rng g(12);
        for (int trial = 0; trial < 300; ++trial) {
            // Trials 0 to 199 give lengths 0 to 149 and then 0 to 49 again; trials 200 to 299 add
            // 150 to 900.
            const size_t n = static_cast<size_t>(trial % 150 + (trial >= 200 ? uniform(g, 150, 900) : 0));
            SCOPED_TRACE("trial " + std::to_string(trial) + " n " + std::to_string(n));

            // Column counts: bytes that wrap as the kernels' do; the running sums by 64 columns.
            std::vector<uint8_t> counts(n), add(n), sub(n);
            // Counts take any byte value and the added and removed amounts are 0 or 1, so both
            // wrap directions occur.
            for (size_t i = 0; i < n; ++i) {
                counts[i] = static_cast<uint8_t>(uniform(g, 0, 255));
                add[i] = static_cast<uint8_t>(uniform(g, 0, 1));
                sub[i] = static_cast<uint8_t>(uniform(g, 0, 1));
            }
            // Every third trial passes no removal row, which must mean nothing is subtracted.
            const bool withSub = trial % 3 != 0;
            std::vector<uint8_t> want = counts;
            // The expected counts wrap as bytes: 255 plus 1 gives 0, and 0 minus 1 gives 255.
            for (size_t i = 0; i < n; ++i)
                want[i] = static_cast<uint8_t>(want[i] + add[i] - (withSub ? sub[i] : 0));
            // One sum per 64 columns, a leading zero and one guard slot of 0xDEAD; for n 130 that
            // is 3 chunks in 5 slots, the last of which must stay 0xDEAD. For n 0 only the leading
            // zero is written.
            std::vector<uint64_t> prefix64((n + 63) / 64 + 2, 0xDEAD);
            const uint64_t total = w->m_SlideCounts(counts.data(), add.data(), withSub ? sub.data() : nullptr,
                                                    n, prefix64.data());
            ASSERT_EQ(counts, want);
            uint64_t running = 0;
            // Slot k + 1 holds the sum of all updated counts through the end of chunk k; a last
            // partial chunk ends at column n - 1.
            ASSERT_EQ(prefix64[0], 0u);
            for (size_t i = 0; i < n; ++i) {
                running += want[i];
                if (i % 64 == 63 || i + 1 == n) {
                    ASSERT_EQ(prefix64[i / 64 + 1], running) << "chunk " << i / 64;
                }
            }
            ASSERT_EQ(prefix64[(n + 63) / 64 + 1], 0xDEADu);
            // The returned total is the sum of every updated count, the same as the last chunk's
            // running sum.
            ASSERT_EQ(total, running);

            // Prefix sums modulo 65536, and the windows whose difference reaches a threshold.
            std::vector<uint16_t> P(n + 1 + vx::kWindowBlock + 1, 0xBEEF);
            w->m_PrefixSums(want.data(), n, P.data());
            uint16_t s = 0;
            ASSERT_EQ(P[0], 0);
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(P[i + 1], s = static_cast<uint16_t>(s + want[i])) << i;
            ASSERT_EQ(P[n + 1], 0xBEEF);
            if (n >= 1) {
                // The window length S is 1 to min(n, 255), and the first window ends at column kk
                // of at least S - 1, so it never starts before column 0.
                const size_t S =
                    static_cast<size_t>(uniform(g, 1, static_cast<int>(std::min<size_t>(n, 255))));
                const size_t kk =
                    static_cast<size_t>(uniform(g, static_cast<int>(S) - 1, static_cast<int>(n) - 1));
                const size_t end =
                    static_cast<size_t>(uniform(g, static_cast<int>(kk) + 1, static_cast<int>(n)));
                // Half the thresholds go up to 65535 and half only up to 300, so a useful share of
                // windows reach them.
                const uint16_t thr = static_cast<uint16_t>(uniform(g, 1, uniform(g, 0, 1) ? 65535 : 300));
                uint64_t expected = 0;
                // Bit j says whether the S columns ending at column kk + j sum to thr or more; for
                // S 3, kk 2 and j 0 that is P[3] - P[0]. With S at most 255 and bytes at most 255
                // the sum stays below 65536, so the wrapped difference is the true sum.
                for (size_t j = 0; j < vx::kWindowBlock && kk + j < end; ++j)
                    if (static_cast<uint16_t>(P[kk + j + 1] - P[kk + j + 1 - S]) >= thr)
                        expected |= uint64_t{1} << j;
                ASSERT_EQ(w->m_WindowsAtLeast(P.data(), S, kk, end, thr), expected)
                    << "S " << S << " k " << kk;
            }

            // Covered columns cleared.
            std::vector<uint8_t> match(n), cleared(n);
            std::vector<uint16_t> cover(n);
            // About one column in four is covered, by a count of 1 to 1024; a covered column must
            // come out 0 and the others keep their match byte.
            for (size_t i = 0; i < n; ++i) {
                match[i] = static_cast<uint8_t>(uniform(g, 0, 1));
                cover[i] = static_cast<uint16_t>(uniform(g, 0, 3) ? 0 : uniform(g, 1, 1024));
                cleared[i] = cover[i] ? 0 : match[i];
            }
            k->m_ClearCovered(match.data(), cover.data(), n);
            ASSERT_EQ(match, cleared);

            // Whole-snapshot counts.
            const uint32_t color = static_cast<uint32_t>(g()) & 0xFFFFFF;
            const int v = uniform(g, 1, 255);
            const std::vector<uint32_t> px = pixelsNear(g, {color}, v, n);
            uint64_t exact = 0, shade = 0;
            for (uint32_t p : px) {
                exact += p == color;
                shade += vx::ShadeMatch(p, color, v);
            }
            ASSERT_EQ(k->m_CountExact(px.data(), n, color), exact);
            ASSERT_EQ(k->m_CountShade(px.data(), n, color, static_cast<uint32_t>(v)), shade);
        }
    }
}

// Both build methods (a box per entry for short lists and small variations, dilation along each
// channel otherwise) against the list test itself: around every entry's box edges and at random.
TEST(ColorTables, HoldExactlyTheColoursOfTheList) {
    struct Case {
        int entries, v;
    };
    const Case cases[] = {{2, 0},   {300, 0},   {1024, 0},  {2, 1},     {17, 10},
                          {300, 3}, {1024, 10}, {1024, 40}, {200, 200}, {5, 254}};
    vx::ColorTableCache cache;
    Rng g(13);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.entries) + " entries, v " + std::to_string(c.v));
        vx::ListedColors list;
        for (int i = 0; i < c.entries; ++i) {
            uint32_t e = static_cast<uint32_t>(g()) & 0xFFFFFF;
            // Entries with i % 7 of 1 or 2 sit near the low or high channel edges, and every ninth
            // entry from i 3 repeats the one before it, so duplicates are in the lists.
            if (i % 7 == 1) e &= 0x0F0F0F;  // near the low edges
            if (i % 7 == 2) e |= 0xF0F0F0;  // near the high edges
            if (i % 9 == 3) e = list.m_Colors[i - 1];
            list.m_Colors[list.m_Count++] = e;
        }
        const std::vector<uint32_t> entries(list.m_Colors, list.m_Colors + list.m_Count);
        // Getting the table must also record it, so the same list and v are then reported as
        // cached.
        const vx::ColorBitTable* t = vx::getColorTable(cache, list, c.v);
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(vx::colorTableCached(cache, list, c.v));
        auto expect = [&](uint32_t q) { ASSERT_EQ(t->has(q), inList(entries, q, c.v)) << std::hex << q; };
        // Probes each entry at the box edge and one step past it on every channel; with v 0 the
        // offsets are -1, 0, 0, 0, 1. Probes outside 0 to 255 are skipped.
        const int offsets[] = {-c.v - 1, -c.v, 0, c.v, c.v + 1};
        for (int i = 0; i < std::min(c.entries, 40); ++i)
            for (int dr : offsets)
                for (int dg : offsets)
                    for (int db : offsets) {
                        const int r = static_cast<int>(entries[i] >> 16) + dr,
                                  gr = static_cast<int>(entries[i] >> 8 & 0xFF) + dg,
                                  b = static_cast<int>(entries[i] & 0xFF) + db;
                        if (r < 0 || r > 255 || gr < 0 || gr > 255 || b < 0 || b > 255) continue;
                        expect(static_cast<uint32_t>(r << 16 | gr << 8 | b));
                    }
        // 20000 random 24-bit colours check the parts of the space far from any entry.
        for (int i = 0; i < 20000; ++i) expect(static_cast<uint32_t>(g()) & 0xFFFFFF);
    }
}

TEST(ColorTables, ChangesOfTheListOrVariationAreNoticed) {
    vx::ColorTableCache cache;
    vx::ListedColors list;
    list.m_Colors[list.m_Count++] = 0x102030;
    list.m_Colors[list.m_Count++] = 0x405060;
    ASSERT_NE(vx::getColorTable(cache, list, 5), nullptr);
    EXPECT_TRUE(vx::colorTableCached(cache, list, 5));
    // Another variation, even by one or down to 0, is not the cached table.
    EXPECT_FALSE(vx::colorTableCached(cache, list, 6));
    EXPECT_FALSE(vx::colorTableCached(cache, list, 0));
    // A change of one in a single channel of one entry must already be noticed.
    list.m_Colors[1] = 0x405061;
    EXPECT_FALSE(vx::colorTableCached(cache, list, 5));
    const vx::ColorBitTable* t = vx::getColorTable(cache, list, 0);
    EXPECT_TRUE(t->has(0x405061));
    EXPECT_FALSE(t->has(0x405060));
    // Shrinking the count drops the second entry even though its colour is still stored in the
    // array.
    list.m_Count = 1;
    EXPECT_FALSE(vx::colorTableCached(cache, list, 0));
    EXPECT_FALSE(vx::getColorTable(cache, list, 0)->has(0x405061));

    // One exact list after another: nothing of the first stays.
    Rng g(15);
    vx::ListedColors first, second;
    for (int i = 0; i < 1024; ++i) first.m_Colors[first.m_Count++] = static_cast<uint32_t>(g()) & 0xFFFFFF;
    // The even entries of the second list differ from the first's in the lowest bit and the odd
    // ones are equal, so the new table must drop about half the first list's colours and keep the
    // rest.
    for (int i = 0; i < 300; ++i) second.m_Colors[second.m_Count++] = first.m_Colors[i] ^ (i % 2 ? 0 : 1);
    vx::getColorTable(cache, first, 0);
    t = vx::getColorTable(cache, second, 0);
    const std::vector<uint32_t> kept(second.m_Colors, second.m_Colors + second.m_Count);
    for (int i = 0; i < first.m_Count; ++i)
        EXPECT_EQ(t->has(first.m_Colors[i]), inList(kept, first.m_Colors[i], 0))
            << std::hex << first.m_Colors[i];
    for (uint32_t c : kept) EXPECT_TRUE(t->has(c)) << std::hex << c;
    // And a shade list after an exact one.
    t = vx::getColorTable(cache, second, 3);
    for (int i = 0; i < 2000; ++i) {
        const uint32_t c = static_cast<uint32_t>(g()) & 0xFFFFFF;
        EXPECT_EQ(t->has(c), inList(kept, c, 3)) << std::hex << c;
    }
}

// A table patched entry by entry, as scripts change their lists between searches, holds exactly what
// a table built from scratch for the same list holds: every bit, every cube state.
TEST(ColorTables, PatchedTablesEqualFreshOnes) {
    Rng g(16);
    struct Case {
        int v, entries;
    };
    // The last one is built by dilating the whole colour space, then patched by boxes.
    for (const Case c : {Case{0, 300}, Case{1, 300}, Case{10, 300}, Case{40, 300}, Case{40, 1000}}) {
        const int v = c.v;
        SCOPED_TRACE("v " + std::to_string(v) + ", " + std::to_string(c.entries) + " entries");
        vx::ColorTableCache patched;
        vx::ListedColors list;
        for (int i = 0; i < c.entries; ++i)
            list.m_Colors[list.m_Count++] = static_cast<uint32_t>(g()) & 0xFFFFFF;
        // Most steps change 1 to 3 entries; steps 9, 19, 29 and 39 change 40.
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const int changes = step % 10 == 9 ? 40 : uniform(g, 1, 3);
            for (int c = 0; c < changes; ++c) {
                const int i = uniform(g, 0, list.m_Count - 1);
                switch (uniform(g, 0, 3)) {
                    case 0:  // removed
                        // A removal moves the last entry into the freed place, so the order of the
                        // list changes too.
                        list.m_Colors[i] = list.m_Colors[--list.m_Count];
                        break;
                    case 1:  // a duplicate: the distinct colours stay
                        if (list.m_Count < vx::MAX_COLORS) list.m_Colors[list.m_Count++] = list.m_Colors[i];
                        break;
                    default:  // replaced, sometimes by a near colour or one at an edge
                        // Half the replacements XOR 1 to 7 into the blue byte, a near colour; one
                        // in six of all replacements is pushed towards the high edges of every
                        // channel.
                        list.m_Colors[i] = uniform(g, 0, 1)
                                               ? list.m_Colors[i] ^ static_cast<uint32_t>(uniform(g, 1, 7))
                                               : static_cast<uint32_t>(g()) & 0xFFFFFF;
                        if (uniform(g, 0, 5) == 0) list.m_Colors[i] |= 0xF8F8F8;
                }
            }
            if (v == 0 && step % 7 == 3) list.m_Colors[0] |= 0x7F000000;  // never in an exact table
            // The table from the cache kept across steps is patched from its last list; the one
            // from a new cache is built from nothing, and the two are compared byte for byte.
            const vx::ColorBitTable* a = vx::getColorTable(patched, list, v);
            vx::ColorTableCache fresh;
            const vx::ColorBitTable* b = vx::getColorTable(fresh, list, v);
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(std::memcmp(a->m_Bits, b->m_Bits, vx::ColorBitTable::kBytes), 0);
            ASSERT_EQ(std::memcmp(a->m_Cubes, b->m_Cubes, vx::ColorBitTable::kCubes), 0);
            ASSERT_EQ(a->m_SomeCubes, b->m_SomeCubes);
            // m_Runs holds kRunWords words of 8 bytes.
            ASSERT_EQ(std::memcmp(a->m_Runs.get(), b->m_Runs.get(), vx::ColorBitTable::kRunWords * 8), 0);
        }
    }
}

// The sweep clears and names exactly the pixels IsExcludedInSnapShot names, whatever the box, the
// rows visited (in increasing order, some skipped) and the part of each row, under every body.
TEST(ExcludedRows, ClearExactlyTheExcludedPixels) {
    for (const vx::CpuLevel level : vxtest::CpuLevels()) {
        SCOPED_TRACE(vx::cpuLevelName(level));
        Rng g(14);
        // Two distinct addresses give two window handles that differ.
        int dummy[2];
        const vx::Hwnd wnd = reinterpret_cast<vx::Hwnd>(&dummy[0]),
                       other = reinterpret_cast<vx::Hwnd>(&dummy[1]);
        for (int trial = 0; trial < 300; ++trial) {
            vx::CSnapShot slot;
            slot.m_Width = uniform(g, 1, 90);
            slot.m_Height = uniform(g, 1, 60);
            // In a quarter of the trials the slot's last column sits at INT_MAX, and in a quarter
            // its top is INT_MIN, so area and slot arithmetic meets both ends of the int range.
            slot.m_Left = uniform(g, 0, 3) ? uniform(g, -100, 100) : INT_MAX - slot.m_Width + 1;
            slot.m_Top = uniform(g, 0, 3) ? uniform(g, -100, 100) : INT_MIN;
            slot.m_hWnd = wnd;
            vx::ExcludedAreaTable areas;
            for (int i = uniform(g, 0, 40); i > 0; --i) {
                vx::ExcludedArea a;
                // One area in five belongs to the other window.
                a.m_Wnd = uniform(g, 0, 4) ? wnd : other;
                // Positions are worked out in 64 bits and clamped to int32, so slots at the ends
                // of the range give areas at the clamp; the right and bottom edges can fall up to
                // 2 before the left and top.
                const int64_t x = int64_t{slot.m_Left} + uniform(g, -10, slot.m_Width + 10);
                const int64_t y = int64_t{slot.m_Top} + uniform(g, -10, slot.m_Height + 10);
                a.m_Left = static_cast<int32_t>(std::clamp<int64_t>(x, INT_MIN, INT_MAX));
                a.m_Top = static_cast<int32_t>(std::clamp<int64_t>(y, INT_MIN, INT_MAX));
                a.m_Right =
                    static_cast<int32_t>(std::clamp<int64_t>(x + uniform(g, -2, 30), INT_MIN, INT_MAX));
                a.m_Bottom =
                    static_cast<int32_t>(std::clamp<int64_t>(y + uniform(g, -2, 20), INT_MIN, INT_MAX));
                if (uniform(g, 0, 20) == 0) a.m_Right = INT_MAX, a.m_Bottom = INT_MAX;
                areas.m_Areas[areas.m_Count++] = a;
            }
            // The swept part of the slot is a random rectangle of columns c0 to c1 and rows r0 to
            // r1.
            const int c0 = uniform(g, 0, slot.m_Width - 1), c1 = uniform(g, c0, slot.m_Width - 1);
            const int r0 = uniform(g, 0, slot.m_Height - 1), r1 = uniform(g, r0, slot.m_Height - 1);
            // Two objects built from the same arguments: one is swept row by row, the other is
            // only asked point by point, so one cannot affect the other.
            vx::ExcludedRows rows, points;
            rows.init(areas, slot, c0, c1, r0, r1, level);
            points.init(areas, slot, c0, c1, r0, r1, level);
            for (int r = r0; r <= r1; r += uniform(g, 1, 3)) {
                // Each visited row takes a piece starting between c0 and c1 and ending no later
                // than c1; its length can be 0.
                const int from = uniform(g, c0, c1), n = uniform(g, 0, c1 - from + 1);
                std::vector<uint8_t> match(static_cast<size_t>(n), 1);
                rows.apply(r, from, static_cast<size_t>(n), match.data());
                for (int i = 0; i < n; ++i) {
                    // The reference is the per-point test at the same column and row; apply must
                    // clear exactly those pixels and covers must name exactly them.
                    const bool excluded = vx::IsExcludedInSnapShot(areas, slot, from + i, r);
                    ASSERT_EQ(match[static_cast<size_t>(i)], excluded ? 0 : 1)
                        << "trial " << trial << " column " << from + i << " row " << r;
                    ASSERT_EQ(points.covers(r, from + i), excluded)
                        << "trial " << trial << " column " << from + i << " row " << r;
                }
            }
        }
    }
}

}  // namespace
