// Vector operations at two widths (the AVX-512 bodies are written apart, VX_AVX512_BEGIN), so that each kernel body is written once (a *_body.inc file) and
// built twice: with Vec128 on the SSE2 baseline and with Vec256 for AVX2. A kernel file defines
// VX_KERNEL_BODY as its body's name and includes simd/per_target.inc, which builds the body as
// namespaces sse2 and avx2; only the second may use AVX2 instructions.
//
// Where SSE2 has no instruction (gathers, per-lane shifts, the byte multiply-add), Vec128 does the
// work lane by lane: the body stays one, and the SSE2 build of it is still correct.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/cpu_level.h"

#if defined(__clang__)
#define VX_AVX2_BEGIN \
    _Pragma("clang attribute push(__attribute__((target(\"avx2,popcnt\"))), apply_to = function)")
#define VX_AVX2_END _Pragma("clang attribute pop")
#else
#define VX_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,popcnt\")")
#define VX_AVX2_END _Pragma("GCC pop_options")
#endif
// The AVX-512 code of the families that have some (AVX-512 F, BW, VL and VBMI, as CpuLevel::Avx512;
// detectCpuLevel asks the CPU for each set named here).
#if defined(__clang__)
#define VX_AVX512_BEGIN                                                                                  \
    _Pragma("clang attribute push(__attribute__((target(\"avx2,popcnt,avx512f,avx512bw,avx512vl,avx512vbmi\"))), apply_to = function)")
#define VX_AVX512_END _Pragma("clang attribute pop")
#else
#define VX_AVX512_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,popcnt,avx512f,avx512bw,avx512vl,avx512vbmi\")")
#define VX_AVX512_END _Pragma("GCC pop_options")
#endif

namespace vx::simd {

// The operations both widths spell alike: P is the intrinsics' prefix (_mm, _mm256), W the width.
#define VX_COMMON_OPS(P, W)                                                            \
    static T load(const void* p) { return P##_loadu_si##W(static_cast<const T*>(p)); } \
    static void store(void* p, T v) { P##_storeu_si##W(static_cast<T*>(p), v); }       \
    static T zero() { return P##_setzero_si##W(); }                                    \
    static T set8(int x) { return P##_set1_epi8(static_cast<char>(x)); }               \
    static T set16(int x) { return P##_set1_epi16(static_cast<short>(x)); }            \
    static T set32(int x) { return P##_set1_epi32(x); }                                \
    static T and_(T a, T b) { return P##_and_si##W(a, b); }                            \
    static T or_(T a, T b) { return P##_or_si##W(a, b); }                              \
    static T xor_(T a, T b) { return P##_xor_si##W(a, b); }                            \
    static T andnot(T a, T b) { return P##_andnot_si##W(a, b); } /* ~a & b */          \
    static T add8(T a, T b) { return P##_add_epi8(a, b); }                             \
    static T sub8(T a, T b) { return P##_sub_epi8(a, b); }                             \
    static T add16(T a, T b) { return P##_add_epi16(a, b); }                           \
    static T sub16(T a, T b) { return P##_sub_epi16(a, b); }                           \
    static T add32(T a, T b) { return P##_add_epi32(a, b); }                           \
    static T sub32(T a, T b) { return P##_sub_epi32(a, b); }                           \
    static T add64(T a, T b) { return P##_add_epi64(a, b); }                           \
    static T subsU8(T a, T b) { return P##_subs_epu8(a, b); }                          \
    static T subsU16(T a, T b) { return P##_subs_epu16(a, b); }                        \
    static T maxU8(T a, T b) { return P##_max_epu8(a, b); }                            \
    static T eq8(T a, T b) { return P##_cmpeq_epi8(a, b); }                            \
    static T eq16(T a, T b) { return P##_cmpeq_epi16(a, b); }                          \
    static T eq32(T a, T b) { return P##_cmpeq_epi32(a, b); }                          \
    static T gt32(T a, T b) { return P##_cmpgt_epi32(a, b); }                          \
    static T madd16(T a, T b) { return P##_madd_epi16(a, b); }                         \
    static T sadU8(T v) { return P##_sad_epu8(v, zero()); }                            \
    template <int N>                                                                   \
    static T slli32(T a) {                                                             \
        return P##_slli_epi32(a, N);                                                   \
    }                                                                                  \
    template <int N>                                                                   \
    static T srli32(T a) {                                                             \
        return P##_srli_epi32(a, N);                                                   \
    }

// Reads four bytes at any byte address.
inline int32_t read32(const void* base, int64_t offset) {
    int32_t v;
    std::memcpy(&v, static_cast<const char*>(base) + offset, 4);
    return v;
}

struct Vec128 {
    using T = __m128i;
    static constexpr size_t kBytes = 16;
    static constexpr size_t kLanes = 4;  // 32-bit lanes

    VX_COMMON_OPS(_mm, 128)

    // Four vectors of 32-bit lane masks as bytes of 0x00 or 0xFF, in pixel order.
    static T packLanes(T m0, T m1, T m2, T m3) {
        return _mm_packs_epi16(_mm_packs_epi32(m0, m1), _mm_packs_epi32(m2, m3));
    }
    // Two vectors of 16-bit lane masks as bytes, in order.
    static T packWords(T g0, T g1) { return _mm_packs_epi16(g0, g1); }
    // The kLanes lanes of 0 or 1 as kLanes bytes at p.
    static void storeLaneBytes(void* p, T lanes) {
        const T b = _mm_packs_epi16(_mm_packs_epi32(lanes, lanes), zero());
        const int32_t v = _mm_cvtsi128_si32(b);
        std::memcpy(p, &v, 4);
    }
    static uint32_t byteBits(T v) { return static_cast<uint32_t>(_mm_movemask_epi8(v)); }
    // One bit per 32-bit lane (its sign bit).
    static uint32_t laneBits(T v) { return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(v))); }
    static bool any(T v) { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero())) != 0xFFFF; }
    static bool anySign(T v) { return laneBits(v) != 0; }
    // Set bits of a lane mask; SSE2 machines need not have POPCNT.
    static uint32_t countLanes(uint32_t bits) {
        static constexpr uint8_t kBits4[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
        return kBits4[bits & 0xF];
    }
    static uint64_t laneTotal(T acc) {
        alignas(16) uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
        return uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
    }
    static uint64_t total64(T s) {
        return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_add_epi64(s, _mm_unpackhi_epi64(s, s))));
    }
    // Half a vector of bytes, each widened to a 16-bit lane.
    static constexpr size_t kWords = 8;
    static T widenBytes(const uint8_t* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero());
    }
    // Inclusive prefix sums of the 16-bit lanes.
    static T scanWords(T x) {
        x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
        x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
        return _mm_add_epi16(x, _mm_slli_si128(x, 8));
    }
    // The last 16-bit lane in every lane.
    static T lastWord(T x) {
        const T t = _mm_shufflehi_epi16(x, 0xFF);
        return _mm_unpackhi_epi64(t, t);
    }
    // kLanes bytes, each widened to a 32-bit lane.
    static T bytesToLanes(const uint8_t* p) {
        const T x = _mm_cvtsi32_si128(read32(p, 0));
        return _mm_unpacklo_epi16(_mm_unpacklo_epi8(x, zero()), zero());
    }
    // Unsigned bytes of a times signed bytes of b, pairs added with saturation (SSSE3's pmaddubsw).
    static T maddubs16(T a, T b) {
        const T aEven = _mm_and_si128(a, _mm_set1_epi16(0xFF)), aOdd = _mm_srli_epi16(a, 8);
        const T bEven = _mm_srai_epi16(_mm_slli_epi16(b, 8), 8), bOdd = _mm_srai_epi16(b, 8);
        return _mm_adds_epi16(_mm_mullo_epi16(aEven, bEven), _mm_mullo_epi16(aOdd, bOdd));
    }
    // Lane by lane: the four bytes at base + idx * Scale where the mask lane's sign is set, else 0.
    template <int Scale>
    static T maskGather32(const void* base, T idx, T mask) {
        alignas(16) int32_t at[4], m[4], out[4];
        store(at, idx);
        store(m, mask);
        for (int k = 0; k < 4; ++k) out[k] = m[k] < 0 ? read32(base, int64_t{at[k]} * Scale) : 0;
        return load(out);
    }
    template <int Scale>
    static T gather32(const void* base, T idx) {
        return maskGather32<Scale>(base, idx, set32(-1));
    }
    static T srlv32(T a, T n) {
        alignas(16) uint32_t x[4], s[4];
        store(x, a);
        store(s, n);
        for (int k = 0; k < 4; ++k) x[k] = s[k] < 32 ? x[k] >> s[k] : 0;
        return load(x);
    }
    static T sllv32(T a, T n) {
        alignas(16) uint32_t x[4], s[4];
        store(x, a);
        store(s, n);
        for (int k = 0; k < 4; ++k) x[k] = s[k] < 32 ? x[k] << s[k] : 0;
        return load(x);
    }
};

VX_AVX2_BEGIN

struct Vec256 {
    using T = __m256i;
    static constexpr size_t kBytes = 32;
    static constexpr size_t kLanes = 8;

    VX_COMMON_OPS(_mm256, 256)

    // Packing works within 128-bit halves; the permutations put the bytes back in pixel order.
    static T packLanes(T m0, T m1, T m2, T m3) {
        const T packed = _mm256_packs_epi16(_mm256_packs_epi32(m0, m1), _mm256_packs_epi32(m2, m3));
        return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    }
    static T packWords(T g0, T g1) { return _mm256_permute4x64_epi64(_mm256_packs_epi16(g0, g1), 0xD8); }
    static void storeLaneBytes(void* p, T lanes) {
        const T b = _mm256_packs_epi16(_mm256_packs_epi32(lanes, lanes), zero());
        const __m128i both = _mm_unpacklo_epi32(_mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1));
        _mm_storel_epi64(static_cast<__m128i*>(p), both);
    }
    static uint32_t byteBits(T v) { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }
    static uint32_t laneBits(T v) {
        return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(v)));
    }
    static bool any(T v) { return !_mm256_testz_si256(v, v); }
    static bool anySign(T v) { return !_mm256_testz_si256(v, _mm256_set1_epi32(INT32_MIN)); }
    static uint32_t countLanes(uint32_t bits) { return static_cast<uint32_t>(__builtin_popcount(bits)); }
    static uint64_t laneTotal(T acc) {
        return Vec128::laneTotal(
            _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1)));
    }
    static uint64_t total64(T s) {
        const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
        return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_add_epi64(half, _mm_unpackhi_epi64(half, half))));
    }
    static constexpr size_t kWords = 16;
    static T widenBytes(const uint8_t* p) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static T halfLast(T x) {
        const T t = _mm256_shufflehi_epi16(x, 0xFF);
        return _mm256_unpackhi_epi64(t, t);
    }
    static T scanWords(T x) {
        x = _mm256_add_epi16(x, _mm256_slli_si256(x, 2));
        x = _mm256_add_epi16(x, _mm256_slli_si256(x, 4));
        x = _mm256_add_epi16(x, _mm256_slli_si256(x, 8));
        // The upper half adds the lower half's total.
        const T halves = halfLast(x);
        return _mm256_add_epi16(x, _mm256_permute2x128_si256(halves, halves, 0x08));
    }
    static T lastWord(T x) {
        const T t = halfLast(x);
        return _mm256_permute2x128_si256(t, t, 0x11);
    }
    static T bytesToLanes(const uint8_t* p) {
        return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }
    static T maddubs16(T a, T b) { return _mm256_maddubs_epi16(a, b); }
    template <int Scale>
    static T maskGather32(const void* base, T idx, T mask) {
        return _mm256_mask_i32gather_epi32(zero(), static_cast<const int*>(base), idx, mask, Scale);
    }
    template <int Scale>
    static T gather32(const void* base, T idx) {
        return _mm256_i32gather_epi32(static_cast<const int*>(base), idx, Scale);
    }
    static T srlv32(T a, T n) { return _mm256_srlv_epi32(a, n); }
    static T sllv32(T a, T n) { return _mm256_sllv_epi32(a, n); }
};

VX_AVX2_END

#undef VX_COMMON_OPS

// The kernel set of a level: AVX2 and SSE2 where built, else the plain one. A family without an
// AVX-512 body runs its AVX2 one there.
template <class Kernels>
const Kernels& bodyFor(CpuLevel level, const Kernels& plain, const Kernels& sse2, const Kernels& avx2) {
    return level >= CpuLevel::kAvx2 ? avx2 : level == CpuLevel::kSse2 ? sse2 : plain;
}
template <class Kernels>
const Kernels& bodyFor(CpuLevel level, const Kernels& plain, const Kernels& sse2, const Kernels& avx2,
                       const Kernels& avx512) {
    return level >= CpuLevel::kAvx512 ? avx512 : bodyFor(level, plain, sse2, avx2);
}

}  // namespace vx::simd
