// The pixel loops of the picture search over plain buffers: miss counts of one picture pixel against
// a row of placements, the placements still within the allowed misses, and the misses of one picture
// row against one snapshot row. No slots, areas or traces.
//
// A pixel passes against a colour when, with v 0, all 32 bits are equal, and with v 1..255, red,
// green and blue each lie within v (top bytes ignored): the library's exact and shade rules.
//
// One body per CPU level: plain loops (the reference), and one vector body built for SSE2 and for
// AVX2 (image_kernels_body.inc). Results never depend on the body; tests run every body.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu_level.h"

namespace vx {

struct ImageKernels {
    const char* m_Name;
    // misses[i] += 1 for each i < n where px[i] fails against `color` or blocked[i] is not 0 (blocked
    // may be null; its bytes are 0 or 1). The caller keeps every count below 256.
    void (*m_AddMisses)(const uint32_t* px, const uint8_t* blocked, size_t n, uint32_t color, uint32_t v,
                        uint8_t* misses);
    // Writes the indices i < n where both a[i] passes against ca and b[i] against cb to `index`, in
    // increasing order; returns how many. The exact search's filter: no counts to keep.
    size_t (*m_BothPass)(const uint32_t* a, const uint32_t* b, size_t n, uint32_t ca, uint32_t cb, uint32_t v,
                         uint32_t* index);
    // Writes the indices i < n with misses[i] <= limit to `index`, in increasing order; returns how many.
    size_t (*m_AtMost)(const uint8_t* misses, size_t n, uint8_t limit, uint32_t* index);
    // The number of i < n with care[i] set (all ones; else 0) where px[i] fails against pic[i] or
    // blocked[i] is not 0 (blocked may be null).
    uint32_t (*m_RowMisses)(const uint32_t* px, const uint8_t* blocked, const uint32_t* pic,
                            const uint32_t* care, size_t n, uint32_t v);
    // out[i] = 1 + j where px[i] equals colors[j] in all 32 bits, else 0; 0 where blocked[i] is not 0
    // (blocked may be null). The k colours are distinct; k is at most 127.
    void (*m_ColorIndex)(const uint32_t* px, const uint8_t* blocked, size_t n, const uint32_t* colors,
                         size_t k, uint8_t* out);
};

// The body of a level (the best one at or below it).
const ImageKernels& imageKernelsFor(CpuLevel level);

}  // namespace vx
