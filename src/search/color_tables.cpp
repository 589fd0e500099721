#include "search/color_tables.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vx {
namespace {

// A row of the table: the 256 blue values of one red-green pair (or, in `pairs`, the 256 green
// values of one red), four words.
constexpr size_t kRowWords = 4;

// Bits lo..hi (inclusive, 0..255) of a 256-bit row.
void RangeMask(int lo, int hi, uint64_t* mask) {
    for (int w = 0; w < 4; ++w) {
        const int a = std::max(lo, 64 * w), b = std::min(hi, 64 * w + 63);
        if (a > b) {
            mask[w] = 0;
            continue;
        }
        const int n = b - a + 1;
        mask[w] = (n == 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1)) << (a - 64 * w);
    }
}

// The shift steps that dilate a point to the segment [-v, v]: each step ORs the set shifted by s
// both ways, and s never exceeds the radius reached plus one, so the set stays a segment.
template <class F>
void DilationSteps(int32_t v, F&& step) {
    for (int32_t radius = 0; radius < v;) {
        const int32_t s = std::min(radius + 1, v - radius);
        step(s);
        radius += s;
    }
}

int StepCount(int32_t v) {
    int n = 0;
    DilationSteps(v, [&](int32_t) { ++n; });
    return n;
}

// The 256-bit row x shifted by s bits towards higher (up) or lower colours, ORed into out.
void OrShifted(const uint64_t* x, int s, bool up, uint64_t* out) {
    const int words = s / 64, bits = s % 64;
    for (int w = 0; w < 4; ++w) {
        const int from = up ? w - words : w + words;
        if (from < 0 || from > 3) continue;
        uint64_t v = up ? x[from] << bits : x[from] >> bits;
        const int next = up ? from - 1 : from + 1;  // the word whose bits cross into this one
        if (bits && next >= 0 && next <= 3) v |= up ? x[next] >> (64 - bits) : x[next] << (64 - bits);
        out[w] |= v;
    }
}

// Dilates `count` consecutive blocks of `blockWords` words by s blocks both ways, in place: first
// each block takes the one s below it (walking down, so that one is still unchanged), then the one
// s above it (walking up); the second pass sees blocks that already hold their lower neighbours,
// which adds nothing the first pass did not already give.
void OrBlocks(uint64_t* base, size_t blockWords, int count, int s) {
    for (int i = count - 1; i >= s; --i) {
        uint64_t* to = base + static_cast<size_t>(i) * blockWords;
        const uint64_t* from = to - static_cast<size_t>(s) * blockWords;
        for (size_t w = 0; w < blockWords; ++w) to[w] |= from[w];
    }
    for (int i = 0; i + s < count; ++i) {
        uint64_t* to = base + static_cast<size_t>(i) * blockWords;
        const uint64_t* from = to + static_cast<size_t>(s) * blockWords;
        for (size_t w = 0; w < blockWords; ++w) to[w] |= from[w];
    }
}

uint64_t BoxCost(int32_t distinct, int32_t v) {
    const uint64_t side = 2 * static_cast<uint64_t>(v) + 1;
    return static_cast<uint64_t>(distinct) * side * side * 2;
}

uint64_t SeparableCost(int32_t v) {
    return static_cast<uint64_t>(StepCount(v)) * (4 * ColorBitTable::kWords + 8 * 65536);
}

void BuildExact(ColorBitTable& t, const uint32_t* colors, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t c = colors[i];
        if (c > 0xFFFFFFu) continue;  // never an exact match for a table lookup; the caller knows
        t.bits[c >> 6] |= uint64_t{1} << (c & 63);
        t.pairs[c >> 14] |= uint64_t{1} << (c >> 8 & 63);
    }
}

// Every colour of each entry's box, row by row: cheap for short lists and small variations.
void BuildShadeBoxes(ColorBitTable& t, const uint32_t* colors, int32_t n, int32_t v) {
    for (int32_t i = 0; i < n; ++i) {
        const int r = static_cast<int>(colors[i] >> 16 & 0xFF), g = static_cast<int>(colors[i] >> 8 & 0xFF),
                  b = static_cast<int>(colors[i] & 0xFF);
        const int b0 = std::max(b - v, 0), b1 = std::min(b + v, 255);
        uint64_t blue[4];
        RangeMask(b0, b1, blue);
        // Only the words the blue range touches.
        const size_t w0 = static_cast<size_t>(b0 / 64), w1 = static_cast<size_t>(b1 / 64);
        uint64_t green[4];
        RangeMask(std::max(g - v, 0), std::min(g + v, 255), green);
        for (int rr = std::max(r - v, 0); rr <= std::min(r + v, 255); ++rr) {
            for (size_t w = 0; w < kRowWords; ++w)
                t.pairs[static_cast<size_t>(rr) * kRowWords + w] |= green[w];
            for (int gg = std::max(g - v, 0); gg <= std::min(g + v, 255); ++gg) {
                uint64_t* row =
                    t.bits.get() + (static_cast<size_t>(rr) << 8 | static_cast<size_t>(gg)) * kRowWords;
                for (size_t w = w0; w <= w1; ++w) row[w] |= blue[w];
            }
        }
    }
}

// The entries' points dilated along blue, then green, then red: the union of the boxes, at a cost
// that depends on the variation only, for long lists and large variations.
void BuildShadeSeparable(ColorBitTable& t, const uint32_t* colors, int32_t n, int32_t v) {
    uint64_t* bits = t.bits.get();
    BuildExact(t, colors, n);
    for (size_t row = 0; row < 65536; ++row) {
        uint64_t* x = bits + row * kRowWords;
        if ((x[0] | x[1] | x[2] | x[3]) == 0) continue;
        DilationSteps(v, [&](int32_t s) {
            uint64_t out[4] = {x[0], x[1], x[2], x[3]};
            OrShifted(x, s, true, out);
            OrShifted(x, s, false, out);
            std::memcpy(x, out, sizeof out);
        });
    }
    DilationSteps(v, [&](int32_t s) {
        for (size_t r = 0; r < 256; ++r) OrBlocks(bits + r * 256 * kRowWords, kRowWords, 256, s);
    });
    DilationSteps(v, [&](int32_t s) { OrBlocks(bits, 256 * kRowWords, 256, s); });
}

// The pair summary of a table built by dilation, from its rows.
void BuildPairs(ColorBitTable& t) {
    std::memset(t.pairs, 0, sizeof t.pairs);
    const uint64_t* bits = t.bits.get();
    for (size_t pair = 0; pair < 65536; ++pair) {
        const uint64_t* x = bits + pair * kRowWords;
        if (x[0] | x[1] | x[2] | x[3]) t.pairs[pair >> 6] |= uint64_t{1} << (pair & 63);
    }
}

}  // namespace

int32_t DistinctColors(const ColorTable& list, bool masked, uint32_t* out) {
    const int32_t n = std::clamp(list.count, 0, MAX_COLORS);
    for (int32_t i = 0; i < n; ++i) out[i] = masked ? list.colors[i] & 0xFFFFFFu : list.colors[i];
    std::sort(out, out + n);
    return static_cast<int32_t>(std::unique(out, out + n) - out);
}

uint64_t ColorTableBuildCost(int32_t distinct, int32_t v) {
    const uint64_t clear = ColorBitTable::kWords + 65536;
    if (v <= 0) return clear + static_cast<uint64_t>(distinct);
    return clear + std::min(BoxCost(distinct, v), SeparableCost(v));
}

bool ColorTableCached(const ColorTableCache& cache, const ColorTable& list, int32_t v) {
    return cache.valid && cache.shade == v && cache.count == list.count &&
           std::memcmp(cache.colors, list.colors, sizeof(uint32_t) * static_cast<size_t>(list.count)) == 0;
}

const ColorBitTable* GetColorTable(ColorTableCache& cache, const ColorTable& list, int32_t v) {
    if (list.count < 0 || list.count > MAX_COLORS) return nullptr;
    if (ColorTableCached(cache, list, v)) return &cache.table;
    cache.valid = false;
    ColorBitTable& t = cache.table;
    if (!t.bits) {
        cache.sparse = false;
        t.bits.reset(new (std::nothrow) uint64_t[ColorBitTable::kWords]);
        if (!t.bits) return nullptr;
    }
    if (cache.sparse) {
        for (int32_t i = 0; i < cache.count; ++i) {
            const uint32_t c = cache.colors[i] & 0xFFFFFFu;
            t.bits[c >> 6] = 0;
        }
    } else {
        std::memset(t.bits.get(), 0, ColorBitTable::kWords * sizeof(uint64_t));
    }
    std::memset(t.pairs, 0, sizeof t.pairs);
    uint32_t distinct[MAX_COLORS];
    const int32_t n = DistinctColors(list, v > 0, distinct);
    if (v <= 0) {
        BuildExact(t, distinct, n);
    } else if (BoxCost(n, v) <= SeparableCost(v)) {
        BuildShadeBoxes(t, distinct, n, v);
    } else {
        BuildShadeSeparable(t, distinct, n, v);
        BuildPairs(t);
    }
    size_t pairsSet = 0;
    for (uint64_t w : t.pairs) pairsSet += static_cast<size_t>(__builtin_popcountll(w));
    t.densePairs = pairsSet > 65536 / 2;
    cache.sparse = v <= 0;
    cache.shade = v;
    cache.count = list.count;
    std::memcpy(cache.colors, list.colors, sizeof(uint32_t) * static_cast<size_t>(list.count));
    cache.valid = true;
    return &cache.table;
}

}  // namespace vx
