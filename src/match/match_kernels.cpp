/*
 * Holds the plain reference loops of the match kernels and gathers them, with the vector bodies
 * included per CPU target, into tables of function pointers. Each plain loop writes a 0 or 1 byte
 * per pixel, or a count, and ignores what RowReuse offers. matchKernelsFor hands simd::bodyFor the
 * four tables in order of CPU level, and callers use the one it returns.
 */
#include "match/match_kernels.h"

#include <algorithm>

#include "match/colors.h"
#include "simd/simd.h"

namespace vx {
namespace {

// ---- the plain body: the reference, and the tails of the vector bodies ----
namespace plain {

bool matchExact(const uint32_t* px, size_t n, uint32_t color, uint8_t* out) {
    uint8_t any = 0;
    // The chained assignment stores the byte before OR-ing it into `any`, and the loop never stops
    // early, so all n bytes are written.
    for (size_t i = 0; i < n; ++i) any |= out[i] = px[i] == color;
    return any != 0;
}

bool matchShade(const uint32_t* px, size_t n, uint32_t color, uint32_t v, uint8_t* out) {
    uint8_t any = 0;
    for (size_t i = 0; i < n; ++i) any |= out[i] = ShadeMatch(px[i], color, static_cast<int32_t>(v));
    return any != 0;
}

// The plain body takes nothing from the row above or the box: it is the reference of the others.
bool matchTable(const uint32_t* px, size_t n, const ColorBitTable& table, bool exact, bool /*dense*/,
                const RowReuse&, uint8_t* out) {
    uint8_t any = 0;
    // With `exact`, a pixel with a top byte, such as 0x01000000, fails before the table lookup,
    // because the table only knows the low 24 bits.
    for (size_t i = 0; i < n; ++i) any |= out[i] = (!exact || px[i] <= 0xFFFFFFu) && table.has(px[i]);
    return any != 0;
}

bool matchChannels(const uint32_t* px, size_t n, const uint32_t* sets, bool exact, const RowReuse&,
                   uint8_t* out) {
    uint8_t any = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = px[i];
        // Each set entry is a mask of list entries. For example, red 0b101 & green 0b100 & blue
        // 0b110 leaves 0b100, so entry 2 is near on all channels and the pixel matches.
        const uint32_t hit = sets[p >> 16 & 0xFF] & sets[256 + (p >> 8 & 0xFF)] & sets[512 + (p & 0xFF)];
        any |= out[i] = hit != 0 && (!exact || p <= 0xFFFFFFu);
    }
    return any != 0;
}

bool matchFew(const uint32_t* px, size_t n, const FewColors& few, const RowReuse&, uint8_t* out) {
    uint8_t any = 0;
    for (size_t i = 0; i < n; ++i) {
        bool hit = false;
        // An m_V of 0 compares all 32 bits. The loop runs every colour without an early exit.
        for (int k = 0; k < few.m_Count; ++k)
            hit |= few.m_V ? ShadeMatch(px[i], few.m_Colors[k], static_cast<int32_t>(few.m_V))
                           : px[i] == few.m_Colors[k];
        any |= out[i] = hit;
    }
    return any != 0;
}

void clearCovered(uint8_t* match, const uint16_t* cover, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (cover[i]) match[i] = 0;
}

uint64_t countExact(const uint32_t* px, size_t n, uint32_t color) {
    uint64_t count = 0;
    for (size_t i = 0; i < n; ++i) count += px[i] == color;
    return count;
}

uint64_t countShade(const uint32_t* px, size_t n, uint32_t color, uint32_t v) {
    uint64_t count = 0;
    for (size_t i = 0; i < n; ++i) count += ShadeMatch(px[i], color, static_cast<int32_t>(v));
    return count;
}

size_t matchBytes(const uint32_t* px, size_t n, const ByteTables& t, uint8_t* out, uint32_t* at,
                  uint32_t* values) {
    size_t found = 0;
    for (size_t i = 0; i < n; ++i) {
        const bool hit = byteTablesHit(t, px[i]);
        out[i] = hit;
        // The positions are relative to `px`. `found` counts every hit either way, so the return
        // value does not depend on whether `at` and `values` are given.
        if (hit && at && values) {
            at[found] = static_cast<uint32_t>(i);
            values[found] = px[i];
        }
        found += hit;
    }
    return found;
}

size_t keepBytes(uint32_t* px, size_t n, const ByteTables& t) {
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        const bool hit = byteTablesHit(t, px[i]);
        if (!hit) px[i] = 0;
        kept += hit;
    }
    return kept;
}

bool matchExactBytes(const uint32_t* px, size_t n, const ByteTables& t, const RowReuse&, uint8_t* out) {
    return matchBytes(px, n, t, out, nullptr, nullptr) != 0;
}

// The initialisers are positional, so their order must follow the fields of MatchKernels.
constexpr MatchKernels kKernels{"plain",       matchExact, matchShade,   matchTable,
                                matchChannels, matchFew,   clearCovered, countExact,
                                countShade,    matchBytes, keepBytes,    matchExactBytes};

}  // namespace plain

#define VX_KERNEL_BODY "match/match_kernels_body.inc"
#include "simd/per_target.inc"

VX_AVX2_BEGIN
namespace avx2bytes {
#include "match/match_kernels_avx2.inc"
}  // namespace avx2bytes
VX_AVX2_END

VX_AVX512_BEGIN
namespace avx512 {
#include "match/match_kernels_avx512.inc"
}  // namespace avx512
VX_AVX512_END

}  // namespace

const MatchKernels& matchKernelsFor(CpuLevel level) {
    // sse2::kKernels comes from the per_target.inc include above.
    return simd::bodyFor(level, plain::kKernels, sse2::kKernels, avx2bytes::kKernels, avx512::kKernels);
}

}  // namespace vx
