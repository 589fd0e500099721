// The pixel loops of the spot search's window sums, over plain buffers: running column counts and
// the 64-position blocks of window sums that reach a threshold.
//
// One body per CPU level: plain loops, and one vector body built for SSE2 and for AVX2
// (window_kernels_body.inc). Results never depend on the body; tests run every body.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu_level.h"

namespace vx {

// Window sums are compared 64 positions per call.
inline constexpr size_t kWindowBlock = 64;

struct WindowKernels {
    const char* m_Name;
    // counts[i] += add[i] - sub[i] (sub may be null), bytewise; sums[j + 1] := the sum of the new
    // counts 0 .. 64 * (j + 1) - 1 (those below n), sums[0] := 0; returns the sum of all new counts.
    uint64_t (*m_SlideCounts)(uint8_t* counts, const uint8_t* add, const uint8_t* sub, size_t n,
                              uint64_t* sums);
    // P[0] := 0, P[i + 1] := P[i] + counts[i] modulo 65536, for i < n.
    void (*m_PrefixSums)(const uint8_t* counts, size_t n, uint16_t* P);
    // Bit j set when the window of S columns ending at column k + j holds at least thr (1..65535), that
    // is (P[k + j + 1] - P[k + j + 1 - S]) modulo 65536 >= thr, for k + j < end and j < 64. P must be
    // readable up to index k + 64 and k must be at least S - 1.
    uint64_t (*m_WindowsAtLeast)(const uint16_t* P, size_t S, size_t k, size_t end, uint16_t thr);
};

// The body of a level (the best one at or below it).
const WindowKernels& windowKernelsFor(CpuLevel level);

}  // namespace vx
