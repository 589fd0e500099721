/*
 * Holds the scalar pixel loops and, through the per-target include, the vector ones, each gathered
 * into an ImageKernels table. imageKernelsFor hands the picture search the table for a CPU level,
 * and the scalar loops set the results every other body must give, their tails included.
 */
#include "search/image_kernels.h"

#include "match/colors.h"
#include "simd/simd.h"

namespace vx {
namespace {

// ---- the plain body: the reference, and the tails of the vector bodies ----
namespace plain {

// The pixel test of the picture search: exact in all 32 bits, or within v on each colour channel.
inline bool passes(uint32_t p, uint32_t color, uint32_t v) {
    // With v 0 the test compares all 32 bits, top byte included; any other v goes to ShadeMatch as
    // a per-channel width.
    return v == 0 ? p == color : ShadeMatch(p, color, static_cast<int32_t>(v));
}

void addMisses(const uint32_t* px, const uint8_t* blocked, size_t n, uint32_t color, uint32_t v,
               uint8_t* misses) {
    for (size_t i = 0; i < n; ++i)
        misses[i] = static_cast<uint8_t>(misses[i] + (!passes(px[i], color, v) || (blocked && blocked[i])));
}

size_t bothPass(const uint32_t* a, const uint32_t* b, size_t n, uint32_t ca, uint32_t cb, uint32_t v,
                uint32_t* index) {
    size_t k = 0;
    for (size_t i = 0; i < n; ++i)
        if (passes(a[i], ca, v) && passes(b[i], cb, v)) index[k++] = static_cast<uint32_t>(i);
    return k;
}

size_t atMost(const uint8_t* misses, size_t n, uint8_t limit, uint32_t* index) {
    size_t k = 0;
    for (size_t i = 0; i < n; ++i)
        if (misses[i] <= limit) index[k++] = static_cast<uint32_t>(i);
    return k;
}

uint32_t rowMisses(const uint32_t* px, const uint8_t* blocked, const uint32_t* pic, const uint32_t* care,
                   size_t n, uint32_t v) {
    uint32_t count = 0;
    // A zero care word skips the pixel entirely, blocked or not.
    for (size_t i = 0; i < n; ++i)
        count += care[i] != 0 && (!passes(px[i], pic[i], v) || (blocked && blocked[i]));
    return count;
}

void colorIndex(const uint32_t* px, const uint8_t* blocked, size_t n, const uint32_t* colors, size_t k,
                uint8_t* out) {
    for (size_t i = 0; i < n; ++i) {
        uint8_t at = 0;
        // Walking from the last colour down lets the smallest matching j be written last; with
        // distinct colours at most one matches, e.g. px equal to colors[1] gives 2.
        for (size_t j = k; j-- > 0;)
            if (px[i] == colors[j]) at = static_cast<uint8_t>(j + 1);
        out[i] = blocked && blocked[i] ? 0 : at;
    }
}

constexpr ImageKernels kKernels{"plain", addMisses, bothPass, atMost, rowMisses, colorIndex};

}  // namespace plain

#define VX_KERNEL_BODY "search/image_kernels_body.inc"
#include "simd/per_target.inc"

}  // namespace

const ImageKernels& imageKernelsFor(CpuLevel level) {
    return simd::bodyFor(level, plain::kKernels, sse2::kKernels, avx2::kKernels);
}

}  // namespace vx
