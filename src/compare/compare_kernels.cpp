#include "compare/compare_kernels.h"

#include "match/colors.h"
#include "simd/simd.h"

namespace vx {
namespace {

// ---- the plain body: the reference, and the tails of the vector bodies ----
namespace plain {

size_t BlockCount(size_t n) { return (n + kDiffBlock - 1) / kDiffBlock; }

// Difference mask of `count` pixels (64 at most), pixel by pixel.
uint64_t DifferenceMask(const uint32_t* a, const uint32_t* b, size_t count) {
    uint64_t mask = 0;
    for (size_t k = 0; k < count; ++k)
        if (a[k] != b[k]) mask |= uint64_t{1} << k;
    return mask;
}

// The partial last block of a scan that found nothing in the full ones.
size_t FinishScan(const uint32_t* a, const uint32_t* b, size_t n, size_t block, uint64_t* mask) {
    const size_t full = n / kDiffBlock;
    if (block == full && n % kDiffBlock) {
        const uint64_t m = DifferenceMask(a + full * kDiffBlock, b + full * kDiffBlock, n % kDiffBlock);
        if (m) {
            *mask = m;
            return full;
        }
    }
    return BlockCount(n);
}

size_t NextDifferenceBlock(const uint32_t* a, const uint32_t* b, size_t n, size_t block, uint64_t* mask) {
    for (const size_t full = n / kDiffBlock; block < full; ++block) {
        const uint64_t m = DifferenceMask(a + block * kDiffBlock, b + block * kDiffBlock, kDiffBlock);
        if (m) {
            *mask = m;
            return block;
        }
    }
    return FinishScan(a, b, n, block, mask);
}

size_t KeepChanges(uint32_t* a, const uint32_t* b, size_t n) {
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
size_t KeepIf(uint32_t* p, size_t n, Test keep) {
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        const bool k = keep(i, p[i]);
        if (!k) p[i] = 0;
        kept += k;
    }
    return kept;
}

size_t KeepExact(uint32_t* p, size_t n, uint32_t color) {
    return KeepIf(p, n, [color](size_t, uint32_t q) { return q == color; });
}

size_t KeepShade(uint32_t* p, size_t n, uint32_t color, int32_t v) {
    return KeepIf(p, n, [color, v](size_t, uint32_t q) { return ShadeMatch(q, color, v); });
}

size_t KeepMatched(uint32_t* p, const uint8_t* keep, size_t n) {
    return KeepIf(p, n, [keep](size_t i, uint32_t) { return keep[i] != 0; });
}

constexpr CompareKernels kKernels{"plain",   NextDifferenceBlock, KeepChanges,
                                  KeepExact, KeepShade,           KeepMatched};

}  // namespace plain

#define VX_KERNEL_BODY "compare/compare_kernels_body.inc"
#include "simd/per_target.inc"

}  // namespace

const CompareKernels& CompareKernelsFor(CpuLevel level) {
    return simd::BodyFor(level, plain::kKernels, sse2::kKernels, avx2::kKernels);
}

}  // namespace vx
