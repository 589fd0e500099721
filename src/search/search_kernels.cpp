/*
 * Implements the two kernel sets the colour search calls through: an SSE2 set and an AVX2 set
 * whose functions carry a per-function target attribute, each filling the same SearchKernels
 * slots. Each vector loop handles whole groups of pixels or counts and hands the remainder to a
 * shared scalar tail, so the vector and scalar parts compute the same results. Match loops write
 * one byte per pixel, 0 or 1, and OR their masks to report whether anything matched.
 * AvailableSearchKernels checks the CPU once, and ActiveSearchKernels caches the last available
 * set unless UseSearchKernelsForTesting set an override.
 */
#include "search/search_kernels.h"

#include <immintrin.h>

#include <algorithm>

#include "search/colors.h"

namespace vx {
namespace {

// Lane counters are flushed to 64 bits at least this often (in vectors), long before they wrap.
constexpr size_t kFlushVectors = size_t{1} << 24;

// ---- scalar tails, shared by the bodies ----

bool MatchExactTail(const uint32_t* px, size_t n, uint32_t color, uint8_t* out) {
    // Scalar remainder of the exact match; when n is below one vector group it is the whole body,
    // and `any` covers only these n pixels.
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        out[i] = px[i] == color ? 1 : 0;
        any |= out[i] != 0;
    }
    return any;
}

// Scalar remainder of the shade match, using the same ShadeMatch test that the vector ShadeLanes
// has to agree with.
bool MatchShadeTail(const uint32_t* px, size_t n, uint32_t color, uint32_t v, uint8_t* out) {
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        out[i] = ShadeMatch(px[i], color, static_cast<int32_t>(v)) ? 1 : 0;
        any |= out[i] != 0;
    }
    return any;
}

bool MatchTableTail(const uint32_t* px, size_t n, const ColorBitTable& table, bool exact, bool /*dense*/,
                    uint8_t* out) {
    uint8_t any = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = px[i];
        out[i] = (!exact || p <= 0xFFFFFFu) && table.has(p);
        any |= out[i];
    }
    return any != 0;
}

// sets holds three 256-entry tables (red at 0, green at 256, blue at 512), and their words are
// ANDed. Example: red 0b0110, green 0b0100 and blue 0b1100 leave 0b0100, a hit.
bool MatchChannelsTail(const uint32_t* px, size_t n, const uint32_t* sets, bool exact, uint8_t* out) {
    uint8_t any = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = px[i];
        const uint32_t hit = sets[p >> 16 & 0xFF] & sets[256 + (p >> 8 & 0xFF)] & sets[512 + (p & 0xFF)];
        out[i] = hit != 0 && (!exact || p <= 0xFFFFFFu);
        any |= out[i];
    }
    return any != 0;
}

// n is a multiple of 8 or the last part of the row; groups points at the group of counts[0].
// Counts from a multiple of 64 on; `running` is the sum of the counts before them and ends[j] receives
// the running sum at the end of each chunk of 64 (or of the row).
uint64_t SlideCountsTail(uint8_t* counts, const uint8_t* add, const uint8_t* sub, size_t n, uint64_t running,
                         uint64_t* ends) {
    // Counts change bytewise modulo 256. ends[i / 64] is written at each 64th position and at the
    // last one, so a tail of 100 writes ends[0] after 64 counts and ends[1] after all 100.
    for (size_t i = 0; i < n; ++i) {
        counts[i] = static_cast<uint8_t>(counts[i] + add[i] - (sub ? sub[i] : 0));
        running += counts[i];
        if (i % 64 == 63 || i + 1 == n) ends[i / 64] = running;
    }
    return running;
}
// Zeroes the match byte wherever cover is non-zero; the vector bodies use it for the entries after
// their last whole group.
void ClearCoveredTail(uint8_t* match, const uint16_t* cover, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (cover[i]) match[i] = 0;
}

uint64_t CountExactTail(const uint32_t* px, size_t n, uint32_t color) {
    uint64_t count = 0;
    for (size_t i = 0; i < n; ++i) count += px[i] == color ? 1 : 0;
    return count;
}

uint64_t CountShadeTail(const uint32_t* px, size_t n, uint32_t color, uint32_t v) {
    uint64_t count = 0;
    for (size_t i = 0; i < n; ++i) count += ShadeMatch(px[i], color, static_cast<int32_t>(v)) ? 1 : 0;
    return count;
}

// Keeps the bits of the positions before `end` of a block starting at k.
uint64_t ClipBlock(uint64_t mask, size_t k, size_t end) {
    // With fewer than 64 positions left, keeps only the low end - k bits: end - k = 10 keeps mask
    // & 0x3FF. The shift never reaches 64, because a full block returns mask unchanged.
    return end - k < kWindowBlock ? mask & ((uint64_t{1} << (end - k)) - 1) : mask;
}

// ---- SSE2 ----

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Four vectors of 32-bit lane masks (0 or all ones) as 16 bytes of 0x00 or 0xFF, in pixel order.
inline __m128i PackLanes(__m128i m0, __m128i m1, __m128i m2, __m128i m3) {
    // packs_epi32 saturates -1 to 0xFFFF and 0 to 0, and packs_epi16 narrows that to 0xFF, so lane
    // masks survive both steps; m0 supplies pixels 0..3 and m3 pixels 12..15.
    return _mm_packs_epi16(_mm_packs_epi32(m0, m1), _mm_packs_epi32(m2, m3));
}

// All ones in the lanes whose red, green and blue lie within v of c's; v holds v in every byte.
inline __m128i ShadeLanes(__m128i p, __m128i c, __m128i v) {
    // One of the two saturating subtractions is always 0, so their OR is |p - c| in each byte.
    const __m128i d = _mm_or_si128(_mm_subs_epu8(p, c), _mm_subs_epu8(c, p));
    // The top byte is dropped, then v is subtracted with saturation, so a channel within v becomes
    // 0. Example: red 0x50 against 0x48 with v 10 gives 8 - 10 = 0; 0x54 against 0x48 gives 12 -
    // 10 = 2.
    const __m128i over = _mm_subs_epu8(_mm_and_si128(d, _mm_set1_epi32(0x00FFFFFF)), v);
    // A lane is all ones only when all three channel results are 0.
    return _mm_cmpeq_epi32(over, _mm_setzero_si128());
}

bool MatchExactSse2(const uint32_t* px, size_t n, uint32_t color, uint8_t* out) {
    const __m128i c = _mm_set1_epi32(static_cast<int>(color)), one = _mm_set1_epi8(1);
    __m128i any = _mm_setzero_si128();
    size_t i = 0;
    // Sixteen pixels per step, which pack into exactly one 16-byte store of out.
    for (; i + 16 <= n; i += 16) {
        const __m128i m =
            PackLanes(_mm_cmpeq_epi32(Load(px + i), c), _mm_cmpeq_epi32(Load(px + i + 4), c),
                      _mm_cmpeq_epi32(Load(px + i + 8), c), _mm_cmpeq_epi32(Load(px + i + 12), c));
        any = _mm_or_si128(any, m);
        // The masks hold 0xFF per hit; ANDing with 1 gives the 0/1 bytes.
        Store(out + i, _mm_and_si128(m, one));
    }
    // The tail runs even after a vector hit, because it still has to fill out for the remaining
    // pixels.
    const bool tail = MatchExactTail(px + i, n - i, color, out + i);
    return _mm_movemask_epi8(any) != 0 || tail;
}

bool MatchShadeSse2(const uint32_t* px, size_t n, uint32_t color, uint32_t v, uint8_t* out) {
    const __m128i c = _mm_set1_epi32(static_cast<int>(color)), one = _mm_set1_epi8(1);
    // v is repeated in every byte; only the colour bytes count, since ShadeLanes clears the
    // difference's top byte first.
    const __m128i vv = _mm_set1_epi8(static_cast<char>(v));
    __m128i any = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i m =
            PackLanes(ShadeLanes(Load(px + i), c, vv), ShadeLanes(Load(px + i + 4), c, vv),
                      ShadeLanes(Load(px + i + 8), c, vv), ShadeLanes(Load(px + i + 12), c, vv));
        any = _mm_or_si128(any, m);
        Store(out + i, _mm_and_si128(m, one));
    }
    const bool tail = MatchShadeTail(px + i, n - i, color, v, out + i);
    return _mm_movemask_epi8(any) != 0 || tail;
}

// Updates counts in chunks of 64 and records the running total after each chunk, so prefix64[c] is
// the sum of all chunks before c.
uint64_t SlideCountsSse2(uint8_t* counts, const uint8_t* add, const uint8_t* sub, size_t n,
                         uint64_t* prefix64) {
    const __m128i zero = _mm_setzero_si128();
    uint64_t running = 0;
    // The empty sum comes first, so the difference of two entries gives the sum of a range of
    // chunks.
    prefix64[0] = 0;
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        __m128i sums = zero;
        for (size_t j = i; j < i + 64; j += 16) {
            __m128i c = _mm_add_epi8(Load(counts + j), Load(add + j));
            if (sub) c = _mm_sub_epi8(c, Load(sub + j));
            Store(counts + j, c);
            sums = _mm_add_epi64(sums, _mm_sad_epu8(c, zero));  // two sums of eight counts
        }
        // Adds the two 64-bit halves of sums, giving the total of the 64 updated counts.
        running +=
            static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_add_epi64(sums, _mm_unpackhi_epi64(sums, sums))));
        prefix64[i / 64 + 1] = running;
    }
    // The tail starts writing at prefix64[i / 64 + 1], with running already holding the whole
    // chunks; for n = 100 it stores the total of all 100 in prefix64[2].
    return SlideCountsTail(counts + i, add + i, sub ? sub + i : nullptr, n - i, running,
                           prefix64 + i / 64 + 1);
}
// Inclusive prefix sums of eight 16-bit lanes.
inline __m128i Scan8(__m128i x) {
    // Log-step scan: the lanes are shifted by one, two and four and added, wrapping modulo 65536.
    // Example: 1, 2, 3, 0 becomes 1, 3, 6, 6.
    x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
    return _mm_add_epi16(x, _mm_slli_si128(x, 8));
}

// The last 16-bit lane in every lane.
inline __m128i Last16(__m128i x) {
    // shufflehi with 0xFF copies lane 7 into lanes 4..7, and unpackhi_epi64 copies that upper half
    // into the lower one.
    const __m128i t = _mm_shufflehi_epi16(x, 0xFF);
    return _mm_unpackhi_epi64(t, t);
}

// Each step widens 16 counts. The low eight and the high eight are scanned apart, and the high
// scan adds the low scan's total.
void PrefixSumsSse2(const uint8_t* counts, size_t n, uint16_t* P) {
    P[0] = 0;
    const __m128i zero = _mm_setzero_si128();
    // Each block's local sums are formed apart from the running total, so the only chain from one
    // block to the next is a single addition.
    __m128i carry = zero;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i b = Load(counts + i);
        const __m128i lo = Scan8(_mm_unpacklo_epi8(b, zero));
        const __m128i hi = _mm_add_epi16(Scan8(_mm_unpackhi_epi8(b, zero)), Last16(lo));
        // Stored one past i, because P[0] holds the leading zero.
        Store(P + 1 + i, _mm_add_epi16(lo, carry));
        Store(P + 9 + i, _mm_add_epi16(hi, carry));
        // The carry grows by this block's total, the last lane of hi. All sums wrap modulo 65536,
        // as in the scalar loop below.
        carry = _mm_add_epi16(carry, Last16(hi));
    }
    // The scalar remainder continues from the last stored P[i].
    for (; i < n; ++i) P[i + 1] = static_cast<uint16_t>(P[i] + counts[i]);
}

// Tests the 64 window ends k .. k + 63 in steps of 16. Each window sum is a difference of two
// prefix entries S apart, taken modulo 65536.
uint64_t WindowsAtLeastSse2(const uint16_t* P, size_t S, size_t k, size_t end, uint16_t thr) {
    const __m128i t = _mm_set1_epi16(static_cast<short>(thr)), zero = _mm_setzero_si128();
    const uint16_t* hi = P + k + 1;
    // lo[j] is P[k + j + 1 - S], which is why k must be at least S - 1.
    const uint16_t* lo = hi - S;
    uint64_t mask = 0;
    for (size_t j = 0; j < kWindowBlock; j += 16) {
        const __m128i s0 = _mm_sub_epi16(Load(hi + j), Load(lo + j));
        const __m128i s1 = _mm_sub_epi16(Load(hi + j + 8), Load(lo + j + 8));
        // Unsigned s >= thr is thr - s saturating at 0.
        const __m128i g0 = _mm_cmpeq_epi16(_mm_subs_epu16(t, s0), zero);
        const __m128i g1 = _mm_cmpeq_epi16(_mm_subs_epu16(t, s1), zero);
        // packs_epi16 narrows the 0xFFFF lanes to 0xFF bytes, so movemask gives one bit per
        // position, shifted to position j of the 64-bit mask.
        mask |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(g0, g1)))) << j;
    }
    // Positions at or past end were compared against whatever P held there; ClipBlock drops their
    // bits.
    return ClipBlock(mask, k, end);
}

void ClearCoveredSse2(uint8_t* match, const uint16_t* cover, size_t n) {
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        // cmpeq against zero marks uncovered entries; ANDing with those masks keeps their match
        // bytes and zeroes the covered ones.
        const __m128i keep = _mm_packs_epi16(_mm_cmpeq_epi16(Load(cover + i), zero),
                                             _mm_cmpeq_epi16(Load(cover + i + 8), zero));
        Store(match + i, _mm_and_si128(Load(match + i), keep));
    }
    ClearCoveredTail(match + i, cover + i, n - i);
}

// Adds the lanes of a vector of 32-bit counters.
inline uint64_t LaneTotal(__m128i acc) {
    // The lanes are widened to 64 bits before adding, so four near-full 32-bit counters cannot
    // overflow the sum.
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
    return uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
}

uint64_t CountExactSse2(const uint32_t* px, size_t n, uint32_t color) {
    const __m128i c = _mm_set1_epi32(static_cast<int>(color));
    uint64_t count = 0;
    size_t i = 0;
    while (i + 8 <= n) {
        // Caps each inner pass at kFlushVectors steps, so a 32-bit lane counts at most 2^24 hits
        // before LaneTotal moves it out. With n = 20, the pass covers 16 pixels and the tail
        // counts 4.
        const size_t stop = n - i > 8 * kFlushVectors ? i + 8 * kFlushVectors : n;
        __m128i a0 = _mm_setzero_si128(), a1 = _mm_setzero_si128();
        for (; i + 8 <= stop; i += 8) {
            // cmpeq yields -1 per hit, so subtracting it adds 1.
            a0 = _mm_sub_epi32(a0, _mm_cmpeq_epi32(Load(px + i), c));
            a1 = _mm_sub_epi32(a1, _mm_cmpeq_epi32(Load(px + i + 4), c));
        }
        count += LaneTotal(_mm_add_epi32(a0, a1));
    }
    return count + CountExactTail(px + i, n - i, color);
}

// Same flush scheme as CountExactSse2, with ShadeLanes as the per-lane test.
uint64_t CountShadeSse2(const uint32_t* px, size_t n, uint32_t color, uint32_t v) {
    const __m128i c = _mm_set1_epi32(static_cast<int>(color));
    const __m128i vv = _mm_set1_epi8(static_cast<char>(v));
    uint64_t count = 0;
    size_t i = 0;
    while (i + 8 <= n) {
        const size_t stop = n - i > 8 * kFlushVectors ? i + 8 * kFlushVectors : n;
        __m128i a0 = _mm_setzero_si128(), a1 = _mm_setzero_si128();
        for (; i + 8 <= stop; i += 8) {
            a0 = _mm_sub_epi32(a0, ShadeLanes(Load(px + i), c, vv));
            a1 = _mm_sub_epi32(a1, ShadeLanes(Load(px + i + 4), c, vv));
        }
        count += LaneTotal(_mm_add_epi32(a0, a1));
    }
    return count + CountShadeTail(px + i, n - i, color, v);
}

// ---- AVX2 ----

#define VX_AVX2 __attribute__((target("avx2")))

// The AVX2 helpers and bodies carry the target attribute, so the file builds for the SSE2
// baseline; their code runs only when ActiveSearchKernels picks this set.
VX_AVX2 inline __m256i Load256(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
VX_AVX2 inline void Store256(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

// Packing works within 128-bit halves; this permutation puts the 32 bytes back in pixel order.
VX_AVX2 inline __m256i PackLanes256(__m256i m0, __m256i m1, __m256i m2, __m256i m3) {
    const __m256i packed = _mm256_packs_epi16(_mm256_packs_epi32(m0, m1), _mm256_packs_epi32(m2, m3));
    // In each 128-bit half, the packs leave four-byte groups in the order m0, m1, m2, m3 (low
    // lanes first, high lanes in the second half); the dword order 0, 4, 1, 5, 2, 6, 3, 7 restores
    // pixel order.
    return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Two vectors of 16-bit lane masks as 32 bytes, in order.
VX_AVX2 inline __m256i PackWords256(__m256i g0, __m256i g1) {
    // packs_epi16 leaves the 64-bit groups as g0 low, g1 low, g0 high, g1 high; 0xD8 reorders them
    // to 0, 2, 1, 3.
    return _mm256_permute4x64_epi64(_mm256_packs_epi16(g0, g1), 0xD8);
}

VX_AVX2 inline __m256i ShadeLanes256(__m256i p, __m256i c, __m256i v) {
    const __m256i d = _mm256_or_si256(_mm256_subs_epu8(p, c), _mm256_subs_epu8(c, p));
    const __m256i over = _mm256_subs_epu8(_mm256_and_si256(d, _mm256_set1_epi32(0x00FFFFFF)), v);
    return _mm256_cmpeq_epi32(over, _mm256_setzero_si256());
}

VX_AVX2 bool MatchExactAvx2(const uint32_t* px, size_t n, uint32_t color, uint8_t* out) {
    const __m256i c = _mm256_set1_epi32(static_cast<int>(color)), one = _mm256_set1_epi8(1);
    __m256i any = _mm256_setzero_si256();
    size_t i = 0;
    // Thirty-two pixels per step fill one 32-byte store of out.
    for (; i + 32 <= n; i += 32) {
        const __m256i m = PackLanes256(
            _mm256_cmpeq_epi32(Load256(px + i), c), _mm256_cmpeq_epi32(Load256(px + i + 8), c),
            _mm256_cmpeq_epi32(Load256(px + i + 16), c), _mm256_cmpeq_epi32(Load256(px + i + 24), c));
        any = _mm256_or_si256(any, m);
        Store256(out + i, _mm256_and_si256(m, one));
    }
    const bool tail = MatchExactTail(px + i, n - i, color, out + i);
    return _mm256_movemask_epi8(any) != 0 || tail;
}

VX_AVX2 bool MatchShadeAvx2(const uint32_t* px, size_t n, uint32_t color, uint32_t v, uint8_t* out) {
    const __m256i c = _mm256_set1_epi32(static_cast<int>(color)), one = _mm256_set1_epi8(1);
    const __m256i vv = _mm256_set1_epi8(static_cast<char>(v));
    __m256i any = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i m = PackLanes256(
            ShadeLanes256(Load256(px + i), c, vv), ShadeLanes256(Load256(px + i + 8), c, vv),
            ShadeLanes256(Load256(px + i + 16), c, vv), ShadeLanes256(Load256(px + i + 24), c, vv));
        any = _mm256_or_si256(any, m);
        Store256(out + i, _mm256_and_si256(m, one));
    }
    const bool tail = MatchShadeTail(px + i, n - i, color, v, out + i);
    return _mm256_movemask_epi8(any) != 0 || tail;
}

// Each lane's byte in the colour table (ColorBitTable::ByteOf of its low 24 bits), by multiply-adds:
// shifts would load the same two ports as the gathers' address work.
VX_AVX2 inline __m256i TableBytes(__m256i p) {
    const __m256i high = _mm256_and_si256(p, _mm256_set1_epi32(0xF8F8F8));
    const __m256i low = _mm256_and_si256(p, _mm256_set1_epi32(0x070707));
    // high: blue and green as (b & 0xF8) + 32 (g & 0xF8), and red & 0xF8, in 16 bits; then 8 and 8192
    // times those: cube bits B << 6 | G << 11 | R << 16.
    const __m256i cube = _mm256_madd_epi16(_mm256_maddubs_epi16(high, _mm256_set1_epi32(0x00012001)),
                                           _mm256_set1_epi32(0x20000008));
    // low: (g & 7) and 8 (r & 7), added.
    const __m256i row = _mm256_madd_epi16(_mm256_maddubs_epi16(low, _mm256_set1_epi32(0x00080100)),
                                          _mm256_set1_epi32(0x00010001));
    return _mm256_add_epi32(cube, row);
}

// The cube states of eight pixels of a shade list: lanes of `some` have their sign bit set where the
// cube's line must be read, `all` is 1 where the cube holds every colour. (Exact lists go through the
// run bits.)
struct CubeLanes {
    __m256i at, some, all;
};

VX_AVX2 inline CubeLanes TableCubes(__m256i p, const uint8_t* cubes) {
    CubeLanes c;
    c.at = TableBytes(p);
    // Scale 1 makes at >> 6 a byte offset into cubes. The cube state is the low byte of the four
    // bytes read.
    const __m256i state =
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(cubes), _mm256_srli_epi32(c.at, 6), 1);
    // Moving the low byte to the top puts the state's bit 7 in the sign, where the masked gathers
    // take their mask.
    c.some = _mm256_slli_epi32(state, 24);
    c.all = _mm256_and_si256(state, _mm256_set1_epi32(1));
    return c;
}

// 1 where the pixel's bit is set in the lines of the `some` lanes or `all` is 1; `blue` holds each
// pixel's bit in its byte (blue & 7).
VX_AVX2 inline __m256i TableBits(const uint8_t* bits, __m256i at, __m256i some, __m256i all, __m256i blue) {
    // Only lanes whose mask has the sign bit set are read, at byte offset `at`; the other lanes
    // stay 0 and can match only through `all`.
    const __m256i line =
        _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(bits), at, some, 1);
    // Shifting the word right by the bit index and keeping bit 0 selects the pixel's bit; the OR
    // with `all` lets full cubes match without a line.
    return _mm256_and_si256(_mm256_or_si256(all, _mm256_srlv_epi32(line, blue)), _mm256_set1_epi32(1));
}

VX_AVX2 inline __m256i TableMatch8(__m256i p, const ColorBitTable& t) {
    const CubeLanes c = TableCubes(p, t.cubes);
    // When no lane needs a line, the second gather is skipped and `all` is the result.
    if (_mm256_testz_si256(c.some, _mm256_set1_epi32(INT32_MIN))) return c.all;
    return TableBits(t.bits, c.at, c.some, c.all, _mm256_and_si256(p, _mm256_set1_epi32(7)));
}

// Many pixels in "some" cubes: a branch per eight pixels would mispredict, and a line read that waits
// on the state read just before it stalls. So the states of a run of pixels are read first, the
// lines second.
constexpr size_t kTableRun = 256;

VX_AVX2 bool MatchTableDenseAvx2(const uint32_t* px, size_t n, const ColorBitTable& t, uint8_t* out) {
    uint32_t at[kTableRun], state[kTableRun];
    __m256i any = _mm256_setzero_si256();
    size_t i = 0;
    while (i + 32 <= n) {
        // A run is a multiple of 32 pixels, at most 256. With n = 300 the runs are 256 and 32,
        // which leaves 12 pixels for the scalar tail.
        const size_t run = std::min(kTableRun, (n - i) / 32 * 32);
        for (size_t j = 0; j < run; j += 8) {
            const __m256i p = Load256(px + i + j);
            const CubeLanes c = TableCubes(p, t.cubes);
            Store256(at + j, c.at);
            // Sign: read the line; bit 0: all; bits 1 to 3: the bit in the byte.
            const __m256i blue = _mm256_slli_epi32(_mm256_and_si256(p, _mm256_set1_epi32(7)), 1);
            // blue & 7 is doubled into bits 1..3, so it stays clear of bit 0, the `all` flag.
            Store256(state + j, _mm256_or_si256(_mm256_or_si256(c.some, c.all), blue));
        }
        for (size_t j = 0; j < run; j += 32) {
            __m256i m[4];
            for (int q = 0; q < 4; ++q) {
                const __m256i s = Load256(state + j + 8 * q), a = Load256(at + j + 8 * q);
                // s serves as the mask (its sign), as `all` (its bit 0, kept by TableBits' final
                // AND with 1) and, shifted right by one, as the bit index.
                m[q] = TableBits(t.bits, a, s, s, _mm256_and_si256(_mm256_srli_epi32(s, 1), _mm256_set1_epi32(7)));
            }
            const __m256i packed = PackLanes256(m[0], m[1], m[2], m[3]);
            any = _mm256_or_si256(any, packed);
            Store256(out + i + j, packed);
        }
        i += run;
    }
    // MatchTableAvx2 reaches this walk only without `exact`, so the tail also runs with exact
    // false.
    const bool tail = MatchTableTail(px + i, n - i, t, false, true, out + i);
    return !_mm256_testz_si256(any, any) || tail;
}

// An exact list: most pixels miss the run bits (a well-predicted branch); the rest read their bit.
VX_AVX2 inline __m256i RunMatch8(__m256i p, const ColorBitTable& t) {
    // rgb differs from p only when the top byte is set. Those lanes get a zero gather mask, read
    // no word and never match.
    const __m256i rgb = _mm256_and_si256(p, _mm256_set1_epi32(0x00FFFFFF));
    const __m256i run = _mm256_srli_epi32(rgb, 6);
    // Each word of runs holds 32 run bits; run >> 5 selects the word, with scale 4.
    const __m256i words = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(t.runs.get()),
                                                      _mm256_srli_epi32(run, 5), _mm256_cmpeq_epi32(rgb, p), 4);
    // The run's bit moved to the sign, where the line read takes its mask.
    const __m256i hit = _mm256_sllv_epi32(words, _mm256_andnot_si256(run, _mm256_set1_epi32(31)));
    // If no lane has its run bit set, no pixel can match, so the line read is skipped.
    if (_mm256_testz_si256(hit, _mm256_set1_epi32(INT32_MIN))) return _mm256_setzero_si256();
    return TableBits(t.bits, TableBytes(p), hit, _mm256_setzero_si256(), _mm256_and_si256(p, _mm256_set1_epi32(7)));
}

// Function objects let TableWalkAvx2 inline the per-group match: RunWalk for exact lists, CubeWalk
// for shade lists.
struct RunWalk {
    const ColorBitTable& t;
    VX_AVX2 __m256i operator()(__m256i p) const { return RunMatch8(p, t); }
};
struct CubeWalk {
    const ColorBitTable& t;
    VX_AVX2 __m256i operator()(__m256i p) const { return TableMatch8(p, t); }
};

// match8 over each group of eight pixels, the scalar lookup over the last few.
template <class Match8>
VX_AVX2 bool TableWalkAvx2(const uint32_t* px, size_t n, const ColorBitTable& t, bool exact, uint8_t* out,
                           Match8 match8) {
    __m256i any = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i m0 = match8(Load256(px + i)), m1 = match8(Load256(px + i + 8));
        const __m256i m2 = match8(Load256(px + i + 16)), m3 = match8(Load256(px + i + 24));
        const __m256i m = PackLanes256(m0, m1, m2, m3);  // 0 and 1 pack to 0 and 1
        any = _mm256_or_si256(any, m);
        Store256(out + i, m);
    }
    const bool tail = MatchTableTail(px + i, n - i, t, exact, false, out + i);
    return !_mm256_testz_si256(any, any) || tail;
}

// Exact lists always take the run bits, whatever `dense` says. Shade lists take the two-pass walk
// when dense and the branching cube walk otherwise.
VX_AVX2 bool MatchTableAvx2(const uint32_t* px, size_t n, const ColorBitTable& t, bool exact, bool dense,
                            uint8_t* out) {
    if (exact) return TableWalkAvx2(px, n, t, true, out, RunWalk{t});
    if (dense) return MatchTableDenseAvx2(px, n, t, out);
    return TableWalkAvx2(px, n, t, false, out, CubeWalk{t});
}

// Same chunked update and prefix64 layout as SlideCountsSse2, with two 32-byte vectors per 64
// counts.
VX_AVX2 uint64_t SlideCountsAvx2(uint8_t* counts, const uint8_t* add, const uint8_t* sub, size_t n,
                                 uint64_t* prefix64) {
    const __m256i zero = _mm256_setzero_si256();
    uint64_t running = 0;
    prefix64[0] = 0;
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        __m256i c0 = _mm256_add_epi8(Load256(counts + i), Load256(add + i));
        __m256i c1 = _mm256_add_epi8(Load256(counts + i + 32), Load256(add + i + 32));
        if (sub) {
            c0 = _mm256_sub_epi8(c0, Load256(sub + i));
            c1 = _mm256_sub_epi8(c1, Load256(sub + i + 32));
        }
        Store256(counts + i, c0);
        Store256(counts + i + 32, c1);
        // A sad against zero gives four 64-bit sums per vector. Adding the two vectors, then the
        // two halves, then the two 64-bit lanes leaves the chunk total.
        const __m256i sums = _mm256_add_epi64(_mm256_sad_epu8(c0, zero), _mm256_sad_epu8(c1, zero));
        const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        running +=
            static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_add_epi64(half, _mm_unpackhi_epi64(half, half))));
        prefix64[i / 64 + 1] = running;
    }
    return SlideCountsTail(counts + i, add + i, sub ? sub + i : nullptr, n - i, running,
                           prefix64 + i / 64 + 1);
}
// Eight pixels through the channel sets: 1 or 0 per lane.
VX_AVX2 inline __m256i ChannelMatch8(__m256i p, const uint32_t* sets, bool exact) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const int* base = reinterpret_cast<const int*>(sets);
    const __m256i r = _mm256_i32gather_epi32(base, _mm256_and_si256(_mm256_srli_epi32(p, 16), byte), 4);
    const __m256i g = _mm256_i32gather_epi32(base + 256, _mm256_and_si256(_mm256_srli_epi32(p, 8), byte), 4);
    const __m256i b = _mm256_i32gather_epi32(base + 512, _mm256_and_si256(p, byte), 4);
    // A lane misses when the AND of its three set words is 0.
    __m256i miss = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_and_si256(r, g), b), _mm256_setzero_si256());
    if (exact)
        miss = _mm256_or_si256(miss, _mm256_cmpgt_epi32(_mm256_srli_epi32(p, 24), _mm256_setzero_si256()));
    // andnot turns the all-ones miss lanes into 0 and every other lane into 1.
    return _mm256_andnot_si256(miss, _mm256_set1_epi32(1));
}

VX_AVX2 bool MatchChannelsAvx2(const uint32_t* px, size_t n, const uint32_t* sets, bool exact, uint8_t* out) {
    __m256i any = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i m = PackLanes256(ChannelMatch8(Load256(px + i), sets, exact),
                                       ChannelMatch8(Load256(px + i + 8), sets, exact),
                                       ChannelMatch8(Load256(px + i + 16), sets, exact),
                                       ChannelMatch8(Load256(px + i + 24), sets, exact));
        any = _mm256_or_si256(any, m);
        Store256(out + i, m);
    }
    const bool tail = MatchChannelsTail(px + i, n - i, sets, exact, out + i);
    return !_mm256_testz_si256(any, any) || tail;
}

// The last 16-bit lane of each 128-bit half, in every lane of that half.
VX_AVX2 inline __m256i HalfLast16(__m256i x) {
    // Like Last16, but for each 128-bit half, because these shuffles do not cross halves.
    const __m256i t = _mm256_shufflehi_epi16(x, 0xFF);
    return _mm256_unpackhi_epi64(t, t);
}

// Widens 16 counts to 16-bit lanes. The byte shifts scan each half of eight on its own, then the
// upper half is raised by the lower half's total.
VX_AVX2 void PrefixSumsAvx2(const uint8_t* counts, size_t n, uint16_t* P) {
    P[0] = 0;
    __m256i carry = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i x = _mm256_cvtepu8_epi16(Load(counts + i));
        x = _mm256_add_epi16(x, _mm256_slli_si256(x, 2));
        x = _mm256_add_epi16(x, _mm256_slli_si256(x, 4));
        x = _mm256_add_epi16(x, _mm256_slli_si256(x, 8));
        // The upper half adds the lower half's total.
        const __m256i halves = HalfLast16(x);
        // Control 0x08 zeroes the lower half and puts the lower half's broadcast total into the
        // upper half.
        x = _mm256_add_epi16(x, _mm256_permute2x128_si256(halves, halves, 0x08));
        Store256(P + 1 + i, _mm256_add_epi16(x, carry));
        const __m256i total = HalfLast16(x);
        // 0x11 copies the upper half, which now ends with the total of all 16, into both halves
        // for the carry.
        carry = _mm256_add_epi16(carry, _mm256_permute2x128_si256(total, total, 0x11));
    }
    for (; i < n; ++i) P[i + 1] = static_cast<uint16_t>(P[i] + counts[i]);
}

VX_AVX2 uint64_t WindowsAtLeastAvx2(const uint16_t* P, size_t S, size_t k, size_t end, uint16_t thr) {
    const __m256i t = _mm256_set1_epi16(static_cast<short>(thr)), zero = _mm256_setzero_si256();
    const uint16_t* hi = P + k + 1;
    const uint16_t* lo = hi - S;
    uint64_t mask = 0;
    for (size_t j = 0; j < kWindowBlock; j += 32) {
        const __m256i s0 = _mm256_sub_epi16(Load256(hi + j), Load256(lo + j));
        const __m256i s1 = _mm256_sub_epi16(Load256(hi + j + 16), Load256(lo + j + 16));
        const __m256i g0 = _mm256_cmpeq_epi16(_mm256_subs_epu16(t, s0), zero);
        const __m256i g1 = _mm256_cmpeq_epi16(_mm256_subs_epu16(t, s1), zero);
        // PackWords256 keeps the positions in order, so movemask gives 32 bits in position order
        // for each step of 32.
        mask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(PackWords256(g0, g1)))) << j;
    }
    return ClipBlock(mask, k, end);
}

VX_AVX2 void ClearCoveredAvx2(uint8_t* match, const uint16_t* cover, size_t n) {
    const __m256i zero = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i keep = PackWords256(_mm256_cmpeq_epi16(Load256(cover + i), zero),
                                          _mm256_cmpeq_epi16(Load256(cover + i + 16), zero));
        Store256(match + i, _mm256_and_si256(Load256(match + i), keep));
    }
    ClearCoveredTail(match + i, cover + i, n - i);
}

// Adds the two halves first; LaneTotal then widens the lanes before adding them.
VX_AVX2 inline uint64_t LaneTotal256(__m256i acc) {
    return LaneTotal(_mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1)));
}

VX_AVX2 uint64_t CountExactAvx2(const uint32_t* px, size_t n, uint32_t color) {
    const __m256i c = _mm256_set1_epi32(static_cast<int>(color));
    uint64_t count = 0;
    size_t i = 0;
    while (i + 16 <= n) {
        // With 16 pixels per step, the cap of 16 * kFlushVectors pixels again limits each lane to
        // 2^24 hits.
        const size_t stop = n - i > 16 * kFlushVectors ? i + 16 * kFlushVectors : n;
        __m256i a0 = _mm256_setzero_si256(), a1 = _mm256_setzero_si256();
        for (; i + 16 <= stop; i += 16) {
            a0 = _mm256_sub_epi32(a0, _mm256_cmpeq_epi32(Load256(px + i), c));
            a1 = _mm256_sub_epi32(a1, _mm256_cmpeq_epi32(Load256(px + i + 8), c));
        }
        count += LaneTotal256(_mm256_add_epi32(a0, a1));
    }
    return count + CountExactTail(px + i, n - i, color);
}

VX_AVX2 uint64_t CountShadeAvx2(const uint32_t* px, size_t n, uint32_t color, uint32_t v) {
    const __m256i c = _mm256_set1_epi32(static_cast<int>(color));
    const __m256i vv = _mm256_set1_epi8(static_cast<char>(v));
    uint64_t count = 0;
    size_t i = 0;
    while (i + 16 <= n) {
        const size_t stop = n - i > 16 * kFlushVectors ? i + 16 * kFlushVectors : n;
        __m256i a0 = _mm256_setzero_si256(), a1 = _mm256_setzero_si256();
        for (; i + 16 <= stop; i += 16) {
            a0 = _mm256_sub_epi32(a0, ShadeLanes256(Load256(px + i), c, vv));
            a1 = _mm256_sub_epi32(a1, ShadeLanes256(Load256(px + i + 8), c, vv));
        }
        count += LaneTotal256(_mm256_add_epi32(a0, a1));
    }
    return count + CountShadeTail(px + i, n - i, color, v);
}

#undef VX_AVX2

// The entries follow the order of SearchKernels' fields. The SSE2 set uses the scalar loops for
// matchTable and matchChannels.
const SearchKernels kSse2{
    "sse2",         MatchExactSse2,     MatchShadeSse2,   MatchTableTail, MatchChannelsTail, SlideCountsSse2,
    PrefixSumsSse2, WindowsAtLeastSse2, ClearCoveredSse2, CountExactSse2, CountShadeSse2};
const SearchKernels kAvx2{
    "avx2",         MatchExactAvx2,     MatchShadeAvx2,   MatchTableAvx2, MatchChannelsAvx2, SlideCountsAvx2,
    PrefixSumsAvx2, WindowsAtLeastAvx2, ClearCoveredAvx2, CountExactAvx2, CountShadeAvx2};

// Set only through UseSearchKernelsForTesting; while non-null it takes precedence on every call.
const SearchKernels* gChosenForTesting = nullptr;

}  // namespace

const SearchKernels* const* AvailableSearchKernels(int* count) {
    static const SearchKernels* const all[] = {&kSse2, &kAvx2};
    // The CPU check runs once, on the first call. Without AVX2, only the first entry is counted.
    static const int available = __builtin_cpu_supports("avx2") ? 2 : 1;
    *count = available;
    return all;
}

const SearchKernels& ActiveSearchKernels() {
    if (gChosenForTesting) return *gChosenForTesting;
    // Chosen once, as the last available entry: the AVX2 set when the CPU has it.
    static const SearchKernels* const best = [] {
        int count = 0;
        return AvailableSearchKernels(&count)[count - 1];
    }();
    return *best;
}

// Null brings back the cached automatic choice, because ActiveSearchKernels then falls through to
// it.
void UseSearchKernelsForTesting(const SearchKernels* kernels) { gChosenForTesting = kernels; }

}  // namespace vx
