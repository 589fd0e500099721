#include "search/window_kernels.h"

#include "simd/simd.h"

namespace vx {
namespace {

// ---- the plain body: the reference, and the tails of the vector bodies ----
namespace plain {

// Counts from a multiple of 64 on; `running` is the sum of the counts before them and sums[j]
// receives the running sum at the end of each chunk of 64 (or of the row).
uint64_t slideCountsFrom(uint8_t* counts, const uint8_t* add, const uint8_t* sub, size_t n, uint64_t running,
                         uint64_t* sums) {
    for (size_t i = 0; i < n; ++i) {
        counts[i] = static_cast<uint8_t>(counts[i] + add[i] - (sub ? sub[i] : 0));
        running += counts[i];
        if (i % 64 == 63 || i + 1 == n) sums[i / 64] = running;
    }
    return running;
}

uint64_t slideCounts(uint8_t* counts, const uint8_t* add, const uint8_t* sub, size_t n, uint64_t* sums) {
    sums[0] = 0;
    return slideCountsFrom(counts, add, sub, n, 0, sums + 1);
}

void prefixSums(const uint8_t* counts, size_t n, uint16_t* P) {
    P[0] = 0;
    for (size_t i = 0; i < n; ++i) P[i + 1] = static_cast<uint16_t>(P[i] + counts[i]);
}

// Keeps the bits of the positions before `end` of a block starting at k.
uint64_t clipBlock(uint64_t mask, size_t k, size_t end) {
    return end - k < kWindowBlock ? mask & ((uint64_t{1} << (end - k)) - 1) : mask;
}

uint64_t windowsAtLeast(const uint16_t* P, size_t S, size_t k, size_t end, uint16_t thr) {
    uint64_t mask = 0;
    for (size_t j = 0; j < kWindowBlock; ++j)
        if (static_cast<uint16_t>(P[k + j + 1] - P[k + j + 1 - S]) >= thr) mask |= uint64_t{1} << j;
    return clipBlock(mask, k, end);
}

constexpr WindowKernels kKernels{"plain", slideCounts, prefixSums, windowsAtLeast};

}  // namespace plain

#define VX_KERNEL_BODY "search/window_kernels_body.inc"
#include "simd/per_target.inc"

}  // namespace

const WindowKernels& windowKernelsFor(CpuLevel level) {
    return simd::bodyFor(level, plain::kKernels, sse2::kKernels, avx2::kKernels);
}

}  // namespace vx
