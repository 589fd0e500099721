#include "match/color_tables.h"
#include "frame/int_math.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vx {
namespace {

using Table = ColorBitTable;

constexpr uint64_t kByteOnes = 0x0101010101010101u;

// A box of colours, inclusive, per channel (0 red, 1 green, 2 blue).
struct Box {
    int lo[3], hi[3];
};

Box BoxAround(uint32_t c, int32_t v) {
    Box b;
    for (int ch = 0; ch < 3; ++ch) {
        const int x = static_cast<int>(c >> (16 - 8 * ch) & 0xFF);
        b.lo[ch] = std::max(x - v, 0);
        b.hi[ch] = std::min(x + v, 255);
    }
    return b;
}

bool Intersect(const Box& a, const Box& b, Box* out) {
    for (int ch = 0; ch < 3; ++ch) {
        out->lo[ch] = std::max(a.lo[ch], b.lo[ch]);
        out->hi[ch] = std::min(a.hi[ch], b.hi[ch]);
        if (out->lo[ch] > out->hi[ch]) return false;
    }
    return true;
}

// Sets (or clears) every colour of the box, cube by cube: within a cube, a red row of the box is one
// word (eight green bytes of eight blue bits).
template <bool Clear>
void ApplyBox(Table& t, const Box& box) {
    uint64_t* words = t.storage.get();
    for (int R = box.lo[0] >> 3; R <= box.hi[0] >> 3; ++R) {
        const int r0 = std::max(box.lo[0] - 8 * R, 0), r1 = std::min(box.hi[0] - 8 * R, 7);
        for (int G = box.lo[1] >> 3; G <= box.hi[1] >> 3; ++G) {
            const int g0 = std::max(box.lo[1] - 8 * G, 0), g1 = std::min(box.hi[1] - 8 * G, 7);
            const uint64_t greens = (g1 - g0 == 7 ? ~uint64_t{0} : ((uint64_t{1} << (8 * (g1 - g0 + 1))) - 1))
                                    << (8 * g0);
            for (int B = box.lo[2] >> 3; B <= box.hi[2] >> 3; ++B) {
                const int b0 = std::max(box.lo[2] - 8 * B, 0), b1 = std::min(box.hi[2] - 8 * B, 7);
                const uint64_t blues = ((uint64_t{1} << (b1 - b0 + 1)) - 1) << b0;
                const uint64_t pattern = greens & (blues * kByteOnes);
                uint64_t* line = words + (static_cast<size_t>(R) << 13 | static_cast<size_t>(G) << 8 |
                                          static_cast<size_t>(B) << 3);
                for (int r = r0; r <= r1; ++r) {
                    if (Clear)
                        line[r] &= ~pattern;
                    else
                        line[r] |= pattern;
                }
            }
        }
    }
}

// The state of a cube from its bits.
void Settle(Table& t, size_t cube) {
    const uint64_t* line = t.storage.get() + cube * 8;
    uint64_t any = 0, all = ~uint64_t{0};
    for (int i = 0; i < 8; ++i) {
        any |= line[i];
        all &= line[i];
    }
    const uint8_t state = any == 0 ? Table::kNone : all == ~uint64_t{0} ? Table::kAll : Table::kSome;
    t.someCubes += (state == Table::kSome) - (t.cubes[cube] == Table::kSome);
    t.cubes[cube] = state;
}

void SettleBox(Table& t, const Box& box) {
    for (int R = box.lo[0] >> 3; R <= box.hi[0] >> 3; ++R)
        for (int G = box.lo[1] >> 3; G <= box.hi[1] >> 3; ++G)
            for (int B = box.lo[2] >> 3; B <= box.hi[2] >> 3; ++B)
                Settle(t,
                       static_cast<size_t>(R) << 10 | static_cast<size_t>(G) << 5 | static_cast<size_t>(B));
}

void SettleAll(Table& t) {
    for (size_t cube = 0; cube < Table::kCubes; ++cube) Settle(t, cube);
}

// Empties the table: only cubes not in "none" hold bits.
void Clear(Table& t) {
    for (size_t cube = 0; cube < Table::kCubes; ++cube)
        if (t.cubes[cube] != Table::kNone) {
            std::memset(t.storage.get() + cube * 8, 0, 64);
            t.cubes[cube] = Table::kNone;
        }
    t.someCubes = 0;
}

// Words written per box of variation v: a word per red row of each cube the box meets.
uint64_t BoxWords(int32_t v) {
    const uint64_t side = 2 * static_cast<uint64_t>(v) + 1, cubes = (side + 14) / 8;
    return side * cubes * cubes + 8 * cubes * cubes * cubes;
}

// ---- dilation of the whole colour space, for long lists with large variations ----

// A row of the linear scratch table: the 256 blue values of one red-green pair, four words.
constexpr size_t kRowWords = 4;
constexpr size_t kLinearWords = (size_t{1} << 24) / 64;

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

uint64_t SeparableCost(int32_t v) {
    return static_cast<uint64_t>(StepCount(v)) * (4 * kLinearWords + 8 * 65536) + 2 * kLinearWords +
           Table::kBytes / 8;
}

// The entries' points dilated along blue, then green, then red in a linear scratch table (rows of
// 256 blues), then moved into the cubes: a cost that depends on the variation only. False when the
// scratch memory cannot be had.
bool BuildSeparable(Table& t, const uint32_t* colors, int32_t n, int32_t v) {
    auto scratch = TryAllocate<uint64_t>(kLinearWords);
    if (!scratch) return false;
    uint64_t* bits = scratch.get();
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t c = colors[i] & 0xFFFFFFu;
        bits[c >> 6] |= uint64_t{1} << (c & 63);
    }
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
    // Byte j of a row holds blues 8j to 8j + 7: the byte of cube column j for that red and green.
    for (uint32_t row = 0; row < 65536; ++row)
        for (uint32_t w = 0; w < kRowWords; ++w) {
            const uint64_t word = bits[row * kRowWords + w];
            if (word == 0) continue;
            for (uint32_t j = 0; j < 8; ++j)
                if (const uint8_t byte = static_cast<uint8_t>(word >> (8 * j)))
                    t.bits[Table::ByteOf(row << 8 | (8 * w + j) << 3)] = byte;
        }
    SettleAll(t);
    return true;
}

void BuildExact(Table& t, const uint32_t* colors, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t c = colors[i];
        if (c > 0xFFFFFFu) continue;  // never an exact match for a table lookup; the caller knows
        t.bits[Table::ByteOf(c)] |= static_cast<uint8_t>(1u << (c & 7));
    }
    for (int32_t i = 0; i < n; ++i)
        if (colors[i] <= 0xFFFFFFu) Settle(t, Table::ByteOf(colors[i]) >> 6);
}

void BuildBoxes(Table& t, const uint32_t* colors, int32_t n, int32_t v) {
    for (int32_t i = 0; i < n; ++i) ApplyBox<false>(t, BoxAround(colors[i], v));
    if (static_cast<uint64_t>(n) * BoxWords(v) >= Table::kBytes / 8) {
        SettleAll(t);
        return;
    }
    for (int32_t i = 0; i < n; ++i) SettleBox(t, BoxAround(colors[i], v));
}

uint64_t BoxBuildCost(int32_t n, int32_t v) {
    return std::min(static_cast<uint64_t>(n) * BoxWords(v) * 2,
                    static_cast<uint64_t>(n) * BoxWords(v) + Table::kBytes / 8);
}

// Patches the table of `cache` (built for the same variation) from its colours to `next`: cheap when
// few entries changed, as when a script adds or removes a colour between searches. False when a
// full build would cost less.
bool Patch(ColorTableCache& cache, const uint32_t* next, int32_t n, int32_t v) {
    Table& t = cache.table;
    uint32_t removed[MAX_COLORS], added[MAX_COLORS];
    int32_t nr = 0, na = 0;
    const uint32_t* prev = cache.sorted;
    for (int32_t i = 0, j = 0; i < cache.distinct || j < n;) {
        if (j == n || (i < cache.distinct && prev[i] < next[j]))
            removed[nr++] = prev[i++];
        else if (i == cache.distinct || next[j] < prev[i])
            added[na++] = next[j++];
        else
            ++i, ++j;
    }
    if (v == 0) {
        for (int32_t i = 0; i < nr; ++i)
            if (removed[i] <= 0xFFFFFFu)
                t.bits[Table::ByteOf(removed[i])] &= static_cast<uint8_t>(~(1u << (removed[i] & 7)));
        BuildExact(t, added, na);
        for (int32_t i = 0; i < nr; ++i)
            if (removed[i] <= 0xFFFFFFu) Settle(t, Table::ByteOf(removed[i]) >> 6);
        return true;
    }
    // Clearing a removed entry's box and refilling it from every entry that reaches into it costs
    // about a box per such entry; how many reach in depends on how much of the space a box covers.
    const uint64_t span = std::min<uint64_t>(4 * static_cast<uint64_t>(v) + 2, 256);
    const uint64_t reaching = static_cast<uint64_t>(n) * span * span * span >> 24;
    const uint64_t box = BoxWords(v);
    const uint64_t cost = static_cast<uint64_t>(nr) * (box * (2 + reaching) + static_cast<uint64_t>(n)) +
                          static_cast<uint64_t>(na) * box * 2;
    if (cost >= std::min(BoxBuildCost(n, v), SeparableCost(v))) return false;
    for (int32_t i = 0; i < nr; ++i) {
        const Box gone = BoxAround(removed[i], v);
        ApplyBox<true>(t, gone);
        for (int32_t j = 0; j < n; ++j) {
            Box part;
            if (Intersect(gone, BoxAround(next[j], v), &part)) ApplyBox<false>(t, part);
        }
        SettleBox(t, gone);
    }
    for (int32_t i = 0; i < na; ++i) {
        const Box box = BoxAround(added[i], v);
        ApplyBox<false>(t, box);
        SettleBox(t, box);
    }
    return true;
}

}  // namespace

int32_t DistinctColors(const ListedColors& list, bool masked, uint32_t* out) {
    const int32_t n = std::clamp(list.count, 0, MAX_COLORS);
    for (int32_t i = 0; i < n; ++i) out[i] = masked ? list.colors[i] & 0xFFFFFFu : list.colors[i];
    std::sort(out, out + n);
    return static_cast<int32_t>(std::unique(out, out + n) - out);
}

uint64_t ColorTableBuildCost(int32_t distinct, int32_t v) {
    const uint64_t clear = Table::kBytes / 8;
    if (v <= 0) return clear + 2 * static_cast<uint64_t>(distinct);
    return clear + std::min(BoxBuildCost(distinct, v), SeparableCost(v));
}

bool ColorTableCached(const ColorTableCache& cache, const ListedColors& list, int32_t v) {
    return cache.valid && cache.shade == v && cache.count == list.count &&
           std::memcmp(cache.colors, list.colors, sizeof(uint32_t) * static_cast<size_t>(list.count)) == 0;
}

const ColorBitTable* GetColorTable(ColorTableCache& cache, const ListedColors& list, int32_t v) {
    if (list.count < 0 || list.count > MAX_COLORS) return nullptr;
    if (ColorTableCached(cache, list, v)) return &cache.table;
    Table& t = cache.table;
    if (!t.storage) {
        cache.valid = false;
        constexpr size_t words = (Table::kBytes + Table::kPad + Table::kCubes + Table::kPad) / 8;
        t.storage = TryAllocate<uint64_t>(words);
        t.runs = TryAllocate<uint64_t>(Table::kRunWords);
        if (!t.storage || !t.runs) {
            t.storage.reset();
            t.runs.reset();
            return nullptr;
        }
        t.bits = reinterpret_cast<uint8_t*>(t.storage.get());
        t.cubes = t.bits + Table::kBytes + Table::kPad;
        t.someCubes = 0;
    }
    uint32_t next[MAX_COLORS];
    const int32_t n = DistinctColors(list, v > 0, next);
    const bool patched = cache.valid && cache.shade == v && Patch(cache, next, n, v);
    if (!patched) {
        cache.valid = false;
        Clear(t);
        if (v <= 0) {
            BuildExact(t, next, n);
        } else if (BoxBuildCost(n, v) <= SeparableCost(v)) {
            BuildBoxes(t, next, n, v);
        } else if (!BuildSeparable(t, next, n, v)) {
            Clear(t);
            return nullptr;
        }
    }
    std::memset(t.runs.get(), 0, Table::kRunWords * sizeof(uint64_t));
    if (v <= 0)
        for (int32_t i = 0; i < n; ++i)
            if (next[i] <= 0xFFFFFFu) t.runs[next[i] >> 12] |= uint64_t{1} << (next[i] >> 6 & 63);
    cache.shade = v;
    cache.count = list.count;
    std::memcpy(cache.colors, list.colors, sizeof(uint32_t) * static_cast<size_t>(list.count));
    cache.distinct = n;
    std::memcpy(cache.sorted, next, sizeof(uint32_t) * static_cast<size_t>(n));
    cache.valid = true;
    return &cache.table;
}

}  // namespace vx
