#include "match/byte_tables.h"

#include <algorithm>
#include <cstring>

namespace vx {

namespace {

// Marks bucket `bit`'s interval [a, b] of one channel in its nibble tables.
void markNibbles(int a, int b, uint8_t bit, uint8_t (*n)[32]) {
    for (int x = 0; x < 32; ++x) {
        const int i = x & 15;
        if (i > a >> 4) n[ByteTables::kHiGt][x] |= bit;
        if (i == a >> 4) n[ByteTables::kHiFrom][x] |= bit;
        if (i >= (a & 15)) n[ByteTables::kLoFrom][x] |= bit;
        if (i < b >> 4) n[ByteTables::kHiLt][x] |= bit;
        if (i == b >> 4) n[ByteTables::kHiTo][x] |= bit;
        if (i <= (b & 15)) n[ByteTables::kLoTo][x] |= bit;
        if (a == b && i == (a & 15)) n[ByteTables::kLoIs][x] |= bit;
    }
}

}  // namespace

bool buildByteTables(const uint32_t* colors, int32_t n, int32_t v, int filterSets, ByteTables* out) {
    if (n <= 0 || n > MAX_COLORS || v < 0 || v > 255) return false;
    ByteTables& t = *out;
    t.m_Top = v == 0 ? static_cast<int32_t>(colors[0] >> 24) : -1;
    if (v == 0)
        for (int32_t i = 1; i < n; ++i)
            if (static_cast<int32_t>(colors[i] >> 24) != t.m_Top) return false;
    // Exact lists up to 16 colours, shade lists up to 64 get a bucket per colour. Longer exact lists
    // pass few false candidates through two sets, and their own test (the run bits) is cheap: six
    // more sets would cost more than it.
    t.m_Exact = n <= (v == 0 ? ByteTables::kExactListColors : ByteTables::kExactColors);
    const int buckets = t.m_Exact ? n : 8 * std::clamp(filterSets, 1, ByteTables::kMaxSets);
    t.m_Sets = (buckets + 7) / 8;
    std::memset(t.m_Table, 0, sizeof t.m_Table);
    std::memset(t.m_Nibble, 0, sizeof t.m_Nibble);
    t.m_Nibbles = t.m_Exact && t.m_Sets <= ByteTables::kNibbleSets;
    // Bucket b holds colours [b n / buckets, (b + 1) n / buckets): sorted, so close reds share one.
    // Per bucket and channel, the values within v of a colour are the union of intervals, marked
    // by a difference array: a cost of n + 256 per channel, whatever v is.
    for (int b = 0; b < buckets; ++b) {
        const int32_t first = static_cast<int32_t>(int64_t{b} * n / buckets);
        const int32_t last = static_cast<int32_t>(int64_t{b + 1} * n / buckets);
        const uint8_t bit = static_cast<uint8_t>(1u << (b & 7));
        for (int ch = 0; ch < 3; ++ch) {
            int16_t edge[257] = {};
            for (int32_t i = first; i < last; ++i) {
                const int x = static_cast<int>(colors[i] >> (8 * ch) & 0xFF);
                ++edge[std::max(x - v, 0)];
                --edge[std::min(x + v, 255) + 1];
            }
            int depth = 0;
            uint8_t* row = t.m_Table[b / 8][ch];
            for (int x = 0; x < 256; ++x) {
                depth += edge[x];
                if (depth > 0) row[x] |= bit;
            }
            if (t.m_Nibbles) {
                const int x = static_cast<int>(colors[first] >> (8 * ch) & 0xFF);
                markNibbles(std::max(x - v, 0), std::min(x + v, 255), bit, t.m_Nibble[b / 8][ch]);
            }
        }
    }
    return true;
}

bool nibbleTablesHit(const ByteTables& t, uint32_t p) {
    if (t.m_Top >= 0 && (p >> 24) != static_cast<uint32_t>(t.m_Top)) return false;
    uint8_t hit = 0;
    for (int s = 0; s < t.m_Sets; ++s) {
        uint8_t all = 0xFF;
        for (int ch = 0; ch < 3; ++ch) {
            const auto& n = t.m_Nibble[s][ch];
            const int h = static_cast<int>(p >> (8 * ch + 4) & 15), l = static_cast<int>(p >> (8 * ch) & 15);
            all &= (n[ByteTables::kHiGt][h] | (n[ByteTables::kHiFrom][h] & n[ByteTables::kLoFrom][l])) &
                   (n[ByteTables::kHiLt][h] | (n[ByteTables::kHiTo][h] & n[ByteTables::kLoTo][l]));
        }
        hit |= all;
    }
    return hit != 0;
}

const ByteTables* getByteTables(ByteTableCache& cache, const uint32_t* colors, int32_t n, int32_t v,
                                int filterSets) {
    if (cache.m_Valid && cache.m_Shade == v && cache.m_FilterSets == filterSets && cache.m_Distinct == n &&
        std::memcmp(cache.m_Sorted, colors, sizeof(uint32_t) * static_cast<size_t>(n)) == 0)
        return &cache.m_Tables;
    cache.m_Valid = false;
    if (!buildByteTables(colors, n, v, filterSets, &cache.m_Tables)) return nullptr;
    cache.m_Shade = v;
    cache.m_FilterSets = filterSets;
    cache.m_Distinct = n;
    std::memcpy(cache.m_Sorted, colors, sizeof(uint32_t) * static_cast<size_t>(n));
    cache.m_Valid = true;
    return &cache.m_Tables;
}

}  // namespace vx
