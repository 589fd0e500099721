// Per-channel byte tables of a colour list: its colours cut into buckets (a bit each), and for each
// channel value the bits of the buckets that hold a colour within the shade of that value on that
// channel. A pixel is a candidate of a bucket when its blue, green and red bytes all carry the
// bucket's bit: with one colour per bucket that is exactly a match (the colour's box), with more it
// is a filter whose candidates still take the exact test. The AVX-512 body looks them up with byte
// permutes (no gathers, no scalar loads).
#pragma once

#include <cstdint>

#include "match/colors.h"

namespace vx {

struct ByteTables {
    static constexpr int kMaxSets = 8;         // eight buckets per set
    static constexpr int kExactColors = 8 * kMaxSets;  // shade lists
    static constexpr int kExactListColors = 16;        // exact lists
    // table[set][channel][value], channel 0 blue, 1 green, 2 red (the bytes' order in a pixel).
    alignas(64) uint8_t m_Table[kMaxSets][3][256] = {};
    int m_Sets = 1;
    // Every bucket holds at most one colour: a candidate is a match.
    bool m_Exact = false;
    // Exact lists: the top byte every entry has (a pixel matches only with it); -1 for shade lists.
    int32_t m_Top = -1;

    // The same exact buckets split by nibble, for 16-entry byte shuffles (AVX2). With one colour
    // per bucket, each bucket's values on a channel are one interval [a, b], and with h and l the
    // high and low nibbles of a value: v >= a when h > a's (kHiGt) or h equals it (kHiFrom) and
    // l >= a's (kLoFrom); v <= b likewise (kHiLt, kHiTo, kLoTo). Exact lists (a = b) need only
    // kHiFrom and kLoIs. Each table is 16 bytes repeated in both halves of 32.
    enum Nibble { kHiGt, kHiFrom, kLoFrom, kHiLt, kHiTo, kLoTo, kLoIs, kNibbleTables };
    static constexpr int kNibbleSets = 2;
    alignas(32) uint8_t m_Nibble[kNibbleSets][3][kNibbleTables][32] = {};
    // The nibble tables hold the buckets: exact, and at most kNibbleSets sets.
    bool m_Nibbles = false;
};

// The scalar lookup through the nibble tables (where t.nibbles), as the AVX2 body does it.
bool nibbleTablesHit(const ByteTables& t, uint32_t p);

// Builds the tables of `n` distinct sorted colours (shade lists: top bytes cleared) for variation v
// (0: exact). Up to kExactColors shade colours or kExactListColors exact ones get a bucket each; longer lists are cut in order into
// 8 * `filterSets` buckets, so that neighbouring colours share one. False when the list cannot be
// expressed: an exact list whose entries differ in their top bytes, or an empty one.
bool buildByteTables(const uint32_t* colors, int32_t n, int32_t v, int filterSets, ByteTables* out);

// The scalar lookup, as the vector bodies do it: true when p is a candidate.
inline bool byteTablesHit(const ByteTables& t, uint32_t p) {
    if (t.m_Top >= 0 && (p >> 24) != static_cast<uint32_t>(t.m_Top)) return false;
    uint8_t hit = 0;
    for (int s = 0; s < t.m_Sets; ++s)
        hit |= t.m_Table[s][0][p & 0xFF] & t.m_Table[s][1][p >> 8 & 0xFF] & t.m_Table[s][2][p >> 16 & 0xFF];
    return hit != 0;
}

// The tables of the list a search last used, with the list and variation they were built for.
struct ByteTableCache {
    bool m_Valid = false;
    int32_t m_Shade = 0;
    int32_t m_FilterSets = 0;
    int32_t m_Distinct = 0;
    uint32_t m_Sorted[MAX_COLORS] = {};
    ByteTables m_Tables;
};

// The tables of `n` distinct sorted colours and v, from `cache` when they were built for them, else
// built into it. Null when buildByteTables refuses the list.
const ByteTables* getByteTables(ByteTableCache& cache, const uint32_t* colors, int32_t n, int32_t v,
                                int filterSets);

}  // namespace vx
