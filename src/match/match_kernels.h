// The pixel loops of matching over plain buffers: row match masks against one colour, a colour table
// or per-channel sets, clearing excluded columns, and whole-buffer counts. No slots, lists or traces.
//
// One body per CPU level: plain loops (the reference), one vector body built for SSE2 and for AVX2
// (match_kernels_body.inc), and the AVX-512 body (the byte tables; AVX2 for the rest,
// match_kernels_avx512.inc). Results never depend on the body; tests run every body.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu_level.h"
#include "match/byte_tables.h"
#include "match/color_tables.h"

namespace vx {

// What a row's match can take from elsewhere: on screen content most pixels equal the one above
// them, whose match byte is known, and a list's colours often fill a small box of colour space,
// outside which no pixel can match.
struct RowReuse {
    const uint32_t* m_Above = nullptr;  // the row above (same columns) and its match bytes, or both null
    const uint8_t* m_AboveOut = nullptr;
    bool m_Box = false;  // test the box: lo <= each byte <= hi (top byte included)
    uint32_t m_Lo = 0, m_Hi = 0xFFFFFFFF;
    // Set by the kernel: whether most of the row still needed the full test (noise-like content,
    // where the first pass is wasted).
    mutable bool m_MostlyListed = false;
};

// A short list tested colour by colour with vector compares: no table, no gathers.
struct FewColors {
    static constexpr int kMax = 16;
    uint32_t m_Colors[kMax] = {};
    int m_Count = 0;
    uint32_t m_V = 0;  // 0: exact (all 32 bits), else the shade variation (1..254)
};

struct MatchKernels {
    const char* m_Name;
    // out[i] := 1 when px[i] equals color in all 32 bits, else 0; true when any pixel matched.
    bool (*m_MatchExact)(const uint32_t* px, size_t n, uint32_t color, uint8_t* out);
    // out[i] := 1 when red, green and blue of px[i] each lie within v (1..255) of color's, else 0
    // (top bytes ignored); true when any pixel matched.
    bool (*m_MatchShade)(const uint32_t* px, size_t n, uint32_t color, uint32_t v, uint8_t* out);
    // out[i] := 1 when the bit of px[i]'s low 24 bits is set in `table`, else 0; with `exact`, also
    // only when px[i]'s top byte is 0. `dense` (many cubes in "some") picks the walk that does not
    // branch per group of pixels. True when any pixel matched.
    bool (*m_MatchTable)(const uint32_t* px, size_t n, const ColorBitTable& table, bool exact, bool dense,
                         const RowReuse& reuse, uint8_t* out);
    // out[i] := 1 when sets[px[i]'s red] & sets[256 + its green] & sets[512 + its blue] is not 0 (the
    // bits are list entries: some entry lies near enough on all three channels), else 0; with
    // `exact`, also only when px[i]'s top byte is 0. True when any pixel matched.
    bool (*m_MatchChannels)(const uint32_t* px, size_t n, const uint32_t* sets, bool exact,
                            const RowReuse& reuse, uint8_t* out);
    // out[i] := 1 when px[i] matches one of the colours (exact, or within v), else 0.
    bool (*m_MatchFew)(const uint32_t* px, size_t n, const FewColors& few, const RowReuse& reuse,
                       uint8_t* out);
    // match[i] := 0 where cover[i] is not 0.
    void (*m_ClearCovered)(uint8_t* match, const uint16_t* cover, size_t n);
    // The number of pixels equal to color in all 32 bits.
    uint64_t (*m_CountExact)(const uint32_t* px, size_t n, uint32_t color);
    // The number of pixels within v (1..255) of color on each of red, green and blue.
    uint64_t (*m_CountShade)(const uint32_t* px, size_t n, uint32_t color, uint32_t v);
    // out[i] := 1 when px[i] is a candidate of the byte tables (byteTablesHit), else 0. With `at`
    // and `values` (room for n + 16 each), also the index and the pixel of every candidate, in
    // order. Returns the number of candidates.
    size_t (*m_MatchBytes)(const uint32_t* px, size_t n, const ByteTables& t, uint8_t* out, uint32_t* at,
                           uint32_t* values);
    // Keeps the pixels that are candidates of the byte tables, zeroes the others; returns how many
    // were kept (KeepColor through exact tables: one pass, no match bytes).
    size_t (*m_KeepBytes)(uint32_t* px, size_t n, const ByteTables& t);
    // out[i] := 1 when px[i] is a hit of exact byte tables, else 0, taking what the row above and the
    // box of `reuse` settle where the body gains from it (AVX2); true when any pixel matched.
    bool (*m_MatchExactBytes)(const uint32_t* px, size_t n, const ByteTables& t, const RowReuse& reuse,
                              uint8_t* out);
};

// The body of a level (the best one at or below it).
const MatchKernels& matchKernelsFor(CpuLevel level);

}  // namespace vx
