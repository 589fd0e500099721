// The pixel loops of change detection and of the colour filter, over plain buffers: no slots, traces
// or overlays here.
//
// One body per CPU level: plain loops (the reference), and one vector body built for SSE2 and for
// AVX2 (compare_kernels_body.inc). Results never depend on the body; tests run every body.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu_level.h"

namespace vx {

// Pixels are examined in blocks of 64 so one 64-bit mask says which of them differ.
inline constexpr size_t kDiffBlock = 64;

struct CompareKernels {
    const char* m_Name;
    // From block `block` on (pixels block * 64 ...), the first block holding a difference between
    // a and b, with its mask (bit k: pixel block * 64 + k differs; no bit at or past n). Returns the
    // block count, (n + 63) / 64, when the rest is equal.
    size_t (*m_NextDifferenceBlock)(const uint32_t* a, const uint32_t* b, size_t n, size_t block,
                                    uint64_t* mask);
    // a[i] := a[i] == b[i] ? 0 : b[i]; returns how many differed.
    size_t (*m_KeepChanges)(uint32_t* a, const uint32_t* b, size_t n);
    // Keeps the pixels equal to `color` in all 32 bits, zeroes the others; returns how many were kept.
    size_t (*m_KeepExact)(uint32_t* p, size_t n, uint32_t color);
    // Keeps the pixels whose red, green and blue each differ from `color` by at most v (1..254),
    // zeroes the others; returns how many were kept.
    size_t (*m_KeepShade)(uint32_t* p, size_t n, uint32_t color, int32_t v);
    // Keeps the pixels whose byte of `keep` is 1 (every byte is 0 or 1), zeroes the others; returns
    // how many were kept.
    size_t (*m_KeepMatched)(uint32_t* p, const uint8_t* keep, size_t n);
};

// The body of a level (the best one at or below it).
const CompareKernels& compareKernelsFor(CpuLevel level);

}  // namespace vx
