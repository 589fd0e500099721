#include "compare/compare_kernels.h"

#include "match/colors.h"
#include "simd/simd.h"

namespace vx {
namespace {

// ---- the plain body: the reference, and the tails of the vector bodies ----
namespace plain {

size_t blockCount(size_t n) { return (n + kDiffBlock - 1) / kDiffBlock; }

// Difference mask of `count` pixels (64 at most), pixel by pixel.
uint64_t differenceMask(const uint32_t* a, const uint32_t* b, size_t count) {
    uint64_t mask = 0;
    for (size_t k = 0; k < count; ++k)
        if (a[k] != b[k]) mask |= uint64_t{1} << k;
    return mask;
}

// The partial last block of a scan that found nothing in the full ones.
size_t finishScan(const uint32_t* a, const uint32_t* b, size_t n, size_t block, uint64_t* mask) {
    const size_t full = n / kDiffBlock;
    if (block == full && n % kDiffBlock) {
        const uint64_t m = differenceMask(a + full * kDiffBlock, b + full * kDiffBlock, n % kDiffBlock);
        if (m) {
            *mask = m;
            return full;
        }
    }
    return blockCount(n);
}

size_t nextDifferenceBlock(const uint32_t* a, const uint32_t* b, size_t n, size_t block, uint64_t* mask) {
    for (const size_t full = n / kDiffBlock; block < full; ++block) {
        const uint64_t m = differenceMask(a + block * kDiffBlock, b + block * kDiffBlock, kDiffBlock);
        if (m) {
            *mask = m;
            return block;
        }
    }
    return finishScan(a, b, n, block, mask);
}

size_t keepChangedPixels(uint32_t* a, const uint32_t* b, size_t n) {
    size_t changed = 0;
    for (size_t i = 0; i < n; ++i) {
        const bool differs = a[i] != b[i];
        a[i] = differs ? b[i] : 0;
        changed += differs;
    }
    return changed;
}

// Keeps the pixels that pass `keep`, zeroes the others; returns how many were kept.
template <class Test>
size_t keepIf(uint32_t* p, size_t n, Test keep) {
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        const bool k = keep(i, p[i]);
        if (!k) p[i] = 0;
        kept += k;
    }
    return kept;
}

size_t keepExact(uint32_t* p, size_t n, uint32_t color) {
    return keepIf(p, n, [color](size_t, uint32_t q) { return q == color; });
}

size_t keepShade(uint32_t* p, size_t n, uint32_t color, int32_t v) {
    return keepIf(p, n, [color, v](size_t, uint32_t q) { return ShadeMatch(q, color, v); });
}

size_t keepMatched(uint32_t* p, const uint8_t* keep, size_t n) {
    return keepIf(p, n, [keep](size_t i, uint32_t) { return keep[i] != 0; });
}

constexpr CompareKernels kKernels{"plain",   nextDifferenceBlock, keepChangedPixels,
                                  keepExact, keepShade,           keepMatched};

}  // namespace plain

#define VX_KERNEL_BODY "compare/compare_kernels_body.inc"
#include "simd/per_target.inc"

}  // namespace

const CompareKernels& compareKernelsFor(CpuLevel level) {
    return simd::bodyFor(level, plain::kKernels, sse2::kKernels, avx2::kKernels);
}

}  // namespace vx
