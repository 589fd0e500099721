// Constant-time membership of the colour list: a bit per 24-bit colour, exact or dilated by a shade
// variation, cached until the list or the variation changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "search/colors.h"

namespace vx {

// One bit per colour 0xRRGGBB (2 MiB), with a summary bit per red-green pair (8 KiB) that answers most
// misses from the first-level cache.
struct ColorBitTable {
    static constexpr size_t kWords = (size_t{1} << 24) / 64;
    static constexpr size_t kPairWords = (size_t{1} << 16) / 64;
    std::unique_ptr<uint64_t[]> bits;
    uint64_t pairs[kPairWords] = {};
    // Most pairs set: the summary would send most pixels on to `bits` anyway, and is better skipped.
    bool densePairs = false;

    // The colour bit of p's low 24 bits.
    bool has(uint32_t p) const {
        const uint32_t rgb = p & 0xFFFFFFu, pair = rgb >> 8;
        if (!((pairs[pair >> 6] >> (pair & 63)) & 1)) return false;
        return (bits[rgb >> 6] >> (rgb & 63)) & 1;
    }
};

// The table of the list a search last used, per library. `shade` is 0 for the exact table.
struct ColorTableCache {
    bool valid = false;
    // The table holds only the exact colours of `colors`: the next build clears their words instead
    // of the whole table.
    bool sparse = false;
    int32_t shade = 0;
    int32_t count = 0;
    uint32_t colors[MAX_COLORS] = {};
    ColorBitTable table;
};

// The distinct colours of a list, sorted; `masked` clears their top bytes first (shade tests ignore
// them). Returns their number.
int32_t DistinctColors(const ColorTable& list, bool masked, uint32_t* out);

// Rough costs, in word operations, of building the table for `distinct` colours and variation v (0:
// exact), so a search builds it only when that is cheaper than testing the list pixel by pixel.
uint64_t ColorTableBuildCost(int32_t distinct, int32_t v);

// The table of `list` for variation v (0: exact; 1 to 254: shade), from the cache when the list and v
// are those it was built for, else built anew into it. Exact tables hold only colours below 2^24: the
// caller tests the top byte. Null when the memory cannot be had.
const ColorBitTable* GetColorTable(ColorTableCache& cache, const ColorTable& list, int32_t v);

// True when the cache holds the table of `list` and v.
bool ColorTableCached(const ColorTableCache& cache, const ColorTable& list, int32_t v);

}  // namespace vx
