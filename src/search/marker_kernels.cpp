#include "search/marker_kernels.h"

#include "simd/simd.h"

namespace vx {

namespace {

// Sets bit `pos` of a row mask for each set bit of `bits` (count bits, pos a multiple of count).
inline void putBits(uint64_t* row, size_t pos, uint64_t bits) { row[pos >> 6] |= bits << (pos & 63); }

// Pixel by pixel, for the columns [c, width) that the vector loops leave.
template <MarkerColor C>
void classifyTail(const uint32_t* px, int32_t c, int32_t width, uint64_t* ring, uint64_t* black) {
    for (; c < width; ++c) {
        const size_t pos = static_cast<size_t>(c) + 64;
        if (isRing<C>(px[c])) putBits(ring, pos, 1);
        if (black && isBlackPixel(px[c])) putBits(black, pos, 1);
    }
}

// The row classifiers of one body.
struct MarkerKernels {
    const char* m_Name;
    void (*m_ClassifyRed)(const uint32_t* px, int32_t width, uint64_t* ring, uint64_t* black);
    void (*m_ClassifyBlue)(const uint32_t* px, int32_t width, uint64_t* ring, uint64_t* black);
};

template <MarkerColor C>
void classifyRowPlain(const uint32_t* px, int32_t width, uint64_t* ring, uint64_t* black) {
    classifyTail<C>(px, 0, width, ring, black);
}

// The vector classifiers: sse2::kKernels and avx2::kKernels.
#define VX_KERNEL_BODY "search/marker_kernels_body.inc"
#include "simd/per_target.inc"

}  // namespace

MarkerRowClassifier markerClassifier(MarkerColor color, CpuLevel cpu) {
    static constexpr MarkerKernels kPlain{"plain", classifyRowPlain<MarkerColor::kRed>,
                                          classifyRowPlain<MarkerColor::kBlue>};
    const MarkerKernels& k = simd::bodyFor(cpu, kPlain, sse2::kKernels, avx2::kKernels);
    return color == MarkerColor::kRed ? k.m_ClassifyRed : k.m_ClassifyBlue;
}

}  // namespace vx
