#include "match/match_kernels.h"

#include <algorithm>

#include "match/colors.h"
#include "simd/simd.h"

namespace vx {
namespace {

// ---- the plain body: the reference, and the tails of the vector bodies ----
namespace plain {

bool MatchExact(const uint32_t* px, size_t n, uint32_t color, uint8_t* out) {
    uint8_t any = 0;
    for (size_t i = 0; i < n; ++i) any |= out[i] = px[i] == color;
    return any != 0;
}

bool MatchShade(const uint32_t* px, size_t n, uint32_t color, uint32_t v, uint8_t* out) {
    uint8_t any = 0;
    for (size_t i = 0; i < n; ++i) any |= out[i] = ShadeMatch(px[i], color, static_cast<int32_t>(v));
    return any != 0;
}

// The plain body takes nothing from the row above or the box: it is the reference of the others.
bool MatchTable(const uint32_t* px, size_t n, const ColorBitTable& table, bool exact, bool /*dense*/,
                const RowReuse&, uint8_t* out) {
    uint8_t any = 0;
    for (size_t i = 0; i < n; ++i) any |= out[i] = (!exact || px[i] <= 0xFFFFFFu) && table.has(px[i]);
    return any != 0;
}

bool MatchChannels(const uint32_t* px, size_t n, const uint32_t* sets, bool exact, const RowReuse&,
                   uint8_t* out) {
    uint8_t any = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = px[i];
        const uint32_t hit = sets[p >> 16 & 0xFF] & sets[256 + (p >> 8 & 0xFF)] & sets[512 + (p & 0xFF)];
        any |= out[i] = hit != 0 && (!exact || p <= 0xFFFFFFu);
    }
    return any != 0;
}

bool MatchFew(const uint32_t* px, size_t n, const FewColors& few, const RowReuse&, uint8_t* out) {
    uint8_t any = 0;
    for (size_t i = 0; i < n; ++i) {
        bool hit = false;
        for (int k = 0; k < few.count; ++k)
            hit |= few.v ? ShadeMatch(px[i], few.colors[k], static_cast<int32_t>(few.v))
                         : px[i] == few.colors[k];
        any |= out[i] = hit;
    }
    return any != 0;
}

void ClearCovered(uint8_t* match, const uint16_t* cover, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (cover[i]) match[i] = 0;
}

uint64_t CountExact(const uint32_t* px, size_t n, uint32_t color) {
    uint64_t count = 0;
    for (size_t i = 0; i < n; ++i) count += px[i] == color;
    return count;
}

uint64_t CountShade(const uint32_t* px, size_t n, uint32_t color, uint32_t v) {
    uint64_t count = 0;
    for (size_t i = 0; i < n; ++i) count += ShadeMatch(px[i], color, static_cast<int32_t>(v));
    return count;
}

size_t MatchBytes(const uint32_t* px, size_t n, const ByteTables& t, uint8_t* out, uint32_t* at,
                  uint32_t* values) {
    size_t found = 0;
    for (size_t i = 0; i < n; ++i) {
        const bool hit = ByteTablesHit(t, px[i]);
        out[i] = hit;
        if (hit && at && values) {
            at[found] = static_cast<uint32_t>(i);
            values[found] = px[i];
        }
        found += hit;
    }
    return found;
}

size_t KeepBytes(uint32_t* px, size_t n, const ByteTables& t) {
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        const bool hit = ByteTablesHit(t, px[i]);
        if (!hit) px[i] = 0;
        kept += hit;
    }
    return kept;
}

bool MatchExactBytes(const uint32_t* px, size_t n, const ByteTables& t, const RowReuse&, uint8_t* out) {
    return MatchBytes(px, n, t, out, nullptr, nullptr) != 0;
}

constexpr MatchKernels kKernels{"plain",      MatchExact, MatchShade, MatchTable,
                                MatchChannels, MatchFew,  ClearCovered, CountExact,
                                CountShade,    MatchBytes, KeepBytes,   MatchExactBytes};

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

const MatchKernels& MatchKernelsFor(CpuLevel level) {
    return simd::BodyFor(level, plain::kKernels, sse2::kKernels, avx2bytes::kKernels, avx512::kKernels);
}

}  // namespace vx
