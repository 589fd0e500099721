// The pixel loops of matching over plain buffers: row match masks against one colour, a colour table
// or per-channel sets, clearing excluded columns, and whole-buffer counts. No slots, lists or traces.
//
// One body per CPU level: plain loops (the reference), and one vector body built for SSE2 and for
// AVX2 (match_kernels_body.inc). Results never depend on the body; tests run every body.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu_level.h"
#include "match/color_tables.h"

namespace vx {

struct MatchKernels {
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
    // match[i] := 0 where cover[i] is not 0.
    void (*clearCovered)(uint8_t* match, const uint16_t* cover, size_t n);
    // The number of pixels equal to color in all 32 bits.
    uint64_t (*countExact)(const uint32_t* px, size_t n, uint32_t color);
    // The number of pixels within v (1..255) of color on each of red, green and blue.
    uint64_t (*countShade)(const uint32_t* px, size_t n, uint32_t color, uint32_t v);
};

// The body of a level (the best one at or below it).
const MatchKernels& MatchKernelsFor(CpuLevel level);

}  // namespace vx
