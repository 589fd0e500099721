// The vector loops of the colour search over plain buffers: row match masks, running column counts,
// window sums and whole-snapshot counts. No slots, lists or traces here.
//
// Each loop has an SSE2 body (the x86-64 baseline) and, where the machine has it, an AVX2 body picked
// once per process. Results never depend on the body; tests run every body against the reference.
#pragma once

#include <cstddef>
#include <cstdint>

#include "search/color_tables.h"

namespace vx {

// Window sums are compared 64 positions per call.
inline constexpr size_t kWindowBlock = 64;

struct SearchKernels {
    const char* name;
    // out[i] := 1 when px[i] equals color in all 32 bits, else 0; true when any pixel matched.
    bool (*matchExact)(const uint32_t* px, size_t n, uint32_t color, uint8_t* out);
    // out[i] := 1 when red, green and blue of px[i] each lie within v (1..255) of color's, else 0
    // (top bytes ignored); true when any pixel matched.
    bool (*matchShade)(const uint32_t* px, size_t n, uint32_t color, uint32_t v, uint8_t* out);
    // out[i] := 1 when the bit of px[i]'s low 24 bits is set in `table`, else 0; with `exact`, also
    // only when px[i]'s top byte is 0. `dense` (many cubes in "some") picks the walk that does not
    // branch per group of pixels. True when any pixel matched.
    bool (*matchTable)(const uint32_t* px, size_t n, const ColorBitTable& table, bool exact, bool dense,
                       uint8_t* out);
    // out[i] := 1 when sets[px[i]'s red] & sets[256 + its green] & sets[512 + its blue] is not 0 (the
    // bits are list entries: some entry lies near enough on all three channels), else 0; with
    // `exact`, also only when px[i]'s top byte is 0. True when any pixel matched.
    bool (*matchChannels)(const uint32_t* px, size_t n, const uint32_t* sets, bool exact, uint8_t* out);
    // counts[i] += add[i] - sub[i] (sub may be null), bytewise; groups[g] := the sum of the new counts
    // g * 8 .. g * 8 + 7 (those below n); returns the sum of all new counts.
    uint64_t (*slideCounts)(uint8_t* counts, const uint8_t* add, const uint8_t* sub, size_t n,
                            uint64_t* groups);
    // P[0] := 0, P[i + 1] := P[i] + counts[i] modulo 65536, for i < n.
    void (*prefixSums)(const uint8_t* counts, size_t n, uint16_t* P);
    // Bit j set when the window of S columns ending at column k + j holds at least thr (1..65535), that
    // is (P[k + j + 1] - P[k + j + 1 - S]) modulo 65536 >= thr, for k + j < end and j < 64. P must be
    // readable up to index k + 64 and k must be at least S - 1.
    uint64_t (*windowsAtLeast)(const uint16_t* P, size_t S, size_t k, size_t end, uint16_t thr);
    // match[i] := 0 where cover[i] is not 0.
    void (*clearCovered)(uint8_t* match, const uint16_t* cover, size_t n);
    // The number of pixels equal to color in all 32 bits.
    uint64_t (*countExact)(const uint32_t* px, size_t n, uint32_t color);
    // The number of pixels within v (1..255) of color on each of red, green and blue.
    uint64_t (*countShade)(const uint32_t* px, size_t n, uint32_t color, uint32_t v);
};

// The bodies this machine can run, baseline first, best last; `count` receives their number.
const SearchKernels* const* AvailableSearchKernels(int* count);
// The body the searches use: the best available, chosen on first use, unless a test chose one.
const SearchKernels& ActiveSearchKernels();
// Test hook: makes the searches use `kernels` (one of AvailableSearchKernels), or the automatic
// choice again when null.
void UseSearchKernelsForTesting(const SearchKernels* kernels);

}  // namespace vx
