#include "compare/compare_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx {
namespace {

// Number of set bits of a 4-bit lane mask; SSE2 machines need not have POPCNT.
constexpr uint8_t kBits4[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

size_t BlockCount(size_t n) { return (n + kDiffBlock - 1) / kDiffBlock; }

// Difference mask of the partial last block, pixel by pixel.
uint64_t TailMask(const uint32_t* a, const uint32_t* b, size_t count) {
    uint64_t mask = 0;
    for (size_t k = 0; k < count; ++k)
        if (a[k] != b[k]) mask |= uint64_t{1} << k;
    return mask;
}

// Shared by the bodies: the partial last block of a scan that found nothing in the full ones.
size_t FinishScan(const uint32_t* a, const uint32_t* b, size_t n, size_t block, uint64_t* mask) {
    const size_t full = n / kDiffBlock;
    if (block == full && n % kDiffBlock) {
        const uint64_t m = TailMask(a + full * kDiffBlock, b + full * kDiffBlock, n % kDiffBlock);
        if (m) {
            *mask = m;
            return full;
        }
    }
    return BlockCount(n);
}

bool KeepShadeScalar(uint32_t p, uint32_t color, int32_t v) {
    for (int shift = 16; shift >= 0; shift -= 8) {
        const int32_t d =
            static_cast<int32_t>((p >> shift) & 0xFF) - static_cast<int32_t>((color >> shift) & 0xFF);
        if ((d < 0 ? -d : d) > v) return false;
    }
    return true;
}

#if defined(__SSE2__)

inline __m128i Load(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline unsigned Lanes(__m128i m) { return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(m))); }

size_t NextDifferenceBlockSse2(const uint32_t* a, const uint32_t* b, size_t n, size_t block, uint64_t* mask) {
    const size_t full = n / kDiffBlock;
    for (; block < full; ++block) {
        const uint32_t* pa = a + block * kDiffBlock;
        const uint32_t* pb = b + block * kDiffBlock;
        // Equal blocks are the common case: one OR of XORs, and the mask is built only when it
        // shows a difference.
        __m128i acc = _mm_setzero_si128();
        for (size_t k = 0; k < kDiffBlock; k += 16) {
            const __m128i x0 = _mm_xor_si128(Load(pa + k), Load(pb + k));
            const __m128i x1 = _mm_xor_si128(Load(pa + k + 4), Load(pb + k + 4));
            const __m128i x2 = _mm_xor_si128(Load(pa + k + 8), Load(pb + k + 8));
            const __m128i x3 = _mm_xor_si128(Load(pa + k + 12), Load(pb + k + 12));
            acc = _mm_or_si128(acc, _mm_or_si128(_mm_or_si128(x0, x1), _mm_or_si128(x2, x3)));
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(acc, _mm_setzero_si128())) == 0xFFFF) continue;
        uint64_t m = 0;
        for (size_t k = 0; k < kDiffBlock; k += 4)
            m |= uint64_t{~Lanes(_mm_cmpeq_epi32(Load(pa + k), Load(pb + k))) & 0xFu} << k;
        *mask = m;
        return block;
    }
    return FinishScan(a, b, n, block, mask);
}

size_t KeepChangesSse2(uint32_t* a, const uint32_t* b, size_t n) {
    size_t changed = 0, i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i vb = Load(b + i);
        const __m128i eq = _mm_cmpeq_epi32(Load(a + i), vb);
        Store(a + i, _mm_andnot_si128(eq, vb));
        changed += kBits4[~Lanes(eq) & 0xF];
    }
    for (; i < n; ++i) {
        const bool differs = a[i] != b[i];
        a[i] = differs ? b[i] : 0;
        changed += differs;
    }
    return changed;
}

size_t KeepExactSse2(uint32_t* p, size_t n, uint32_t color) {
    const __m128i c = _mm_set1_epi32(static_cast<int>(color));
    size_t kept = 0, i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i v = Load(p + i);
        const __m128i eq = _mm_cmpeq_epi32(v, c);
        Store(p + i, _mm_and_si128(v, eq));
        kept += kBits4[Lanes(eq)];
    }
    for (; i < n; ++i) {
        const bool keep = p[i] == color;
        if (!keep) p[i] = 0;
        kept += keep;
    }
    return kept;
}

size_t KeepShadeSse2(uint32_t* p, size_t n, uint32_t color, int32_t v) {
    // Per byte: |p - color| > v exactly when the saturated (|p - color| - v) is not 0; the top byte
    // is not a channel and is masked out.
    const __m128i c = _mm_set1_epi32(static_cast<int>(color));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(v));
    const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
    const __m128i zero = _mm_setzero_si128();
    size_t kept = 0, i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i px = Load(p + i);
        const __m128i dist = _mm_or_si128(_mm_subs_epu8(px, c), _mm_subs_epu8(c, px));
        const __m128i over = _mm_and_si128(_mm_subs_epu8(dist, limit), rgb);
        const __m128i match = _mm_cmpeq_epi32(over, zero);
        Store(p + i, _mm_and_si128(px, match));
        kept += kBits4[Lanes(match)];
    }
    for (; i < n; ++i) {
        const bool keep = KeepShadeScalar(p[i], color, v);
        if (!keep) p[i] = 0;
        kept += keep;
    }
    return kept;
}

constexpr CompareKernels kSse2{"sse2", NextDifferenceBlockSse2, KeepChangesSse2, KeepExactSse2,
                               KeepShadeSse2};
const CompareKernels* const kAll[] = {&kSse2};

#else  // no SSE2: the plain loops

size_t NextDifferenceBlockPlain(const uint32_t* a, const uint32_t* b, size_t n, size_t block,
                                uint64_t* mask) {
    for (const size_t full = n / kDiffBlock; block < full; ++block) {
        const uint64_t m = TailMask(a + block * kDiffBlock, b + block * kDiffBlock, kDiffBlock);
        if (m) {
            *mask = m;
            return block;
        }
    }
    return FinishScan(a, b, n, block, mask);
}

size_t KeepChangesPlain(uint32_t* a, const uint32_t* b, size_t n) {
    size_t changed = 0;
    for (size_t i = 0; i < n; ++i) {
        const bool differs = a[i] != b[i];
        a[i] = differs ? b[i] : 0;
        changed += differs;
    }
    return changed;
}

size_t KeepExactPlain(uint32_t* p, size_t n, uint32_t color) {
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        const bool keep = p[i] == color;
        if (!keep) p[i] = 0;
        kept += keep;
    }
    return kept;
}

size_t KeepShadePlain(uint32_t* p, size_t n, uint32_t color, int32_t v) {
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        const bool keep = KeepShadeScalar(p[i], color, v);
        if (!keep) p[i] = 0;
        kept += keep;
    }
    return kept;
}

constexpr CompareKernels kPlain{"plain", NextDifferenceBlockPlain, KeepChangesPlain, KeepExactPlain,
                                KeepShadePlain};
const CompareKernels* const kAll[] = {&kPlain};

#endif

}  // namespace

const CompareKernels* const* AvailableCompareKernels(int* count) {
    *count = static_cast<int>(sizeof kAll / sizeof kAll[0]);
    return kAll;
}

const CompareKernels& ActiveCompareKernels() {
    int count = 0;
    return *AvailableCompareKernels(&count)[count - 1];
}

}  // namespace vx
