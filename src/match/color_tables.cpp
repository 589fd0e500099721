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
    int m_Lo[3], m_Hi[3];
};

Box boxAround(uint32_t c, int32_t v) {
    Box b;
    for (int ch = 0; ch < 3; ++ch) {
        const int x = static_cast<int>(c >> (16 - 8 * ch) & 0xFF);
        b.m_Lo[ch] = std::max(x - v, 0);
        b.m_Hi[ch] = std::min(x + v, 255);
    }
    return b;
}

bool intersect(const Box& a, const Box& b, Box* out) {
    for (int ch = 0; ch < 3; ++ch) {
        out->m_Lo[ch] = std::max(a.m_Lo[ch], b.m_Lo[ch]);
        out->m_Hi[ch] = std::min(a.m_Hi[ch], b.m_Hi[ch]);
        if (out->m_Lo[ch] > out->m_Hi[ch]) return false;
    }
    return true;
}

// Sets (or clears) every colour of the box, cube by cube: within a cube, a red row of the box is one
// word (eight green bytes of eight blue bits).
template <bool Clear>
void applyBox(Table& t, const Box& box) {
    uint64_t* words = t.m_Storage.get();
    for (int R = box.m_Lo[0] >> 3; R <= box.m_Hi[0] >> 3; ++R) {
        const int r0 = std::max(box.m_Lo[0] - 8 * R, 0), r1 = std::min(box.m_Hi[0] - 8 * R, 7);
        for (int G = box.m_Lo[1] >> 3; G <= box.m_Hi[1] >> 3; ++G) {
            const int g0 = std::max(box.m_Lo[1] - 8 * G, 0), g1 = std::min(box.m_Hi[1] - 8 * G, 7);
            const uint64_t greens = (g1 - g0 == 7 ? ~uint64_t{0} : ((uint64_t{1} << (8 * (g1 - g0 + 1))) - 1))
                                    << (8 * g0);
            for (int B = box.m_Lo[2] >> 3; B <= box.m_Hi[2] >> 3; ++B) {
                const int b0 = std::max(box.m_Lo[2] - 8 * B, 0), b1 = std::min(box.m_Hi[2] - 8 * B, 7);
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
void settle(Table& t, size_t cube) {
    const uint64_t* line = t.m_Storage.get() + cube * 8;
    uint64_t any = 0, all = ~uint64_t{0};
    for (int i = 0; i < 8; ++i) {
        any |= line[i];
        all &= line[i];
    }
    const uint8_t state = any == 0 ? Table::kNone : all == ~uint64_t{0} ? Table::kAll : Table::kSome;
    t.m_SomeCubes += (state == Table::kSome) - (t.m_Cubes[cube] == Table::kSome);
    t.m_Cubes[cube] = state;
}

void settleBox(Table& t, const Box& box) {
    for (int R = box.m_Lo[0] >> 3; R <= box.m_Hi[0] >> 3; ++R)
        for (int G = box.m_Lo[1] >> 3; G <= box.m_Hi[1] >> 3; ++G)
            for (int B = box.m_Lo[2] >> 3; B <= box.m_Hi[2] >> 3; ++B)
                settle(t,
                       static_cast<size_t>(R) << 10 | static_cast<size_t>(G) << 5 | static_cast<size_t>(B));
}

void settleAll(Table& t) {
    for (size_t cube = 0; cube < Table::kCubes; ++cube) settle(t, cube);
}

// Empties the table: only cubes not in "none" hold bits.
void clear(Table& t) {
    for (size_t cube = 0; cube < Table::kCubes; ++cube)
        if (t.m_Cubes[cube] != Table::kNone) {
            std::memset(t.m_Storage.get() + cube * 8, 0, 64);
            t.m_Cubes[cube] = Table::kNone;
        }
    t.m_SomeCubes = 0;
}

// Words written per box of variation v: a word per red row of each cube the box meets.
uint64_t boxWords(int32_t v) {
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
void dilationSteps(int32_t v, F&& step) {
    for (int32_t radius = 0; radius < v;) {
        const int32_t s = std::min(radius + 1, v - radius);
        step(s);
        radius += s;
    }
}

int stepCount(int32_t v) {
    int n = 0;
    dilationSteps(v, [&](int32_t) { ++n; });
    return n;
}

// The 256-bit row x shifted by s bits towards higher (up) or lower colours, ORed into out.
void orShifted(const uint64_t* x, int s, bool up, uint64_t* out) {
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
void orBlocks(uint64_t* base, size_t blockWords, int count, int s) {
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

uint64_t separableCost(int32_t v) {
    return static_cast<uint64_t>(stepCount(v)) * (4 * kLinearWords + 8 * 65536) + 2 * kLinearWords +
           Table::kBytes / 8;
}

// The entries' points dilated along blue, then green, then red in a linear scratch table (rows of
// 256 blues), then moved into the cubes: a cost that depends on the variation only. False when the
// scratch memory cannot be had.
bool buildSeparable(Table& t, const uint32_t* colors, int32_t n, int32_t v) {
    auto scratch = tryAllocate<uint64_t>(kLinearWords);
    if (!scratch) return false;
    uint64_t* bits = scratch.get();
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t c = colors[i] & 0xFFFFFFu;
        bits[c >> 6] |= uint64_t{1} << (c & 63);
    }
    for (size_t row = 0; row < 65536; ++row) {
        uint64_t* x = bits + row * kRowWords;
        if ((x[0] | x[1] | x[2] | x[3]) == 0) continue;
        dilationSteps(v, [&](int32_t s) {
            uint64_t out[4] = {x[0], x[1], x[2], x[3]};
            orShifted(x, s, true, out);
            orShifted(x, s, false, out);
            std::memcpy(x, out, sizeof out);
        });
    }
    dilationSteps(v, [&](int32_t s) {
        for (size_t r = 0; r < 256; ++r) orBlocks(bits + r * 256 * kRowWords, kRowWords, 256, s);
    });
    dilationSteps(v, [&](int32_t s) { orBlocks(bits, 256 * kRowWords, 256, s); });
    // Byte j of a row holds blues 8j to 8j + 7: the byte of cube column j for that red and green.
    for (uint32_t row = 0; row < 65536; ++row)
        for (uint32_t w = 0; w < kRowWords; ++w) {
            const uint64_t word = bits[row * kRowWords + w];
            if (word == 0) continue;
            for (uint32_t j = 0; j < 8; ++j)
                if (const uint8_t byte = static_cast<uint8_t>(word >> (8 * j)))
                    t.m_Bits[Table::byteOf(row << 8 | (8 * w + j) << 3)] = byte;
        }
    settleAll(t);
    return true;
}

void buildExact(Table& t, const uint32_t* colors, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t c = colors[i];
        if (c > 0xFFFFFFu) continue;  // never an exact match for a table lookup; the caller knows
        t.m_Bits[Table::byteOf(c)] |= static_cast<uint8_t>(1u << (c & 7));
    }
    for (int32_t i = 0; i < n; ++i)
        if (colors[i] <= 0xFFFFFFu) settle(t, Table::byteOf(colors[i]) >> 6);
}

void buildBoxes(Table& t, const uint32_t* colors, int32_t n, int32_t v) {
    for (int32_t i = 0; i < n; ++i) applyBox<false>(t, boxAround(colors[i], v));
    if (static_cast<uint64_t>(n) * boxWords(v) >= Table::kBytes / 8) {
        settleAll(t);
        return;
    }
    for (int32_t i = 0; i < n; ++i) settleBox(t, boxAround(colors[i], v));
}

uint64_t boxBuildCost(int32_t n, int32_t v) {
    return std::min(static_cast<uint64_t>(n) * boxWords(v) * 2,
                    static_cast<uint64_t>(n) * boxWords(v) + Table::kBytes / 8);
}

// Patches the table of `cache` (built for the same variation) from its colours to `next`: cheap when
// few entries changed, as when a script adds or removes a colour between searches. False when a
// full build would cost less.
bool patch(ColorTableCache& cache, const uint32_t* next, int32_t n, int32_t v) {
    Table& t = cache.m_Table;
    uint32_t removed[MAX_COLORS], added[MAX_COLORS];
    int32_t nr = 0, na = 0;
    const uint32_t* prev = cache.m_Sorted;
    for (int32_t i = 0, j = 0; i < cache.m_Distinct || j < n;) {
        if (j == n || (i < cache.m_Distinct && prev[i] < next[j]))
            removed[nr++] = prev[i++];
        else if (i == cache.m_Distinct || next[j] < prev[i])
            added[na++] = next[j++];
        else
            ++i, ++j;
    }
    if (v == 0) {
        for (int32_t i = 0; i < nr; ++i)
            if (removed[i] <= 0xFFFFFFu)
                t.m_Bits[Table::byteOf(removed[i])] &= static_cast<uint8_t>(~(1u << (removed[i] & 7)));
        buildExact(t, added, na);
        for (int32_t i = 0; i < nr; ++i)
            if (removed[i] <= 0xFFFFFFu) settle(t, Table::byteOf(removed[i]) >> 6);
        return true;
    }
    // Clearing a removed entry's box and refilling it from every entry that reaches into it costs
    // about a box per such entry; how many reach in depends on how much of the space a box covers.
    const uint64_t span = std::min<uint64_t>(4 * static_cast<uint64_t>(v) + 2, 256);
    const uint64_t reaching = static_cast<uint64_t>(n) * span * span * span >> 24;
    const uint64_t box = boxWords(v);
    const uint64_t cost = static_cast<uint64_t>(nr) * (box * (2 + reaching) + static_cast<uint64_t>(n)) +
                          static_cast<uint64_t>(na) * box * 2;
    if (cost >= std::min(boxBuildCost(n, v), separableCost(v))) return false;
    for (int32_t i = 0; i < nr; ++i) {
        const Box gone = boxAround(removed[i], v);
        applyBox<true>(t, gone);
        for (int32_t j = 0; j < n; ++j) {
            Box part;
            if (intersect(gone, boxAround(next[j], v), &part)) applyBox<false>(t, part);
        }
        settleBox(t, gone);
    }
    for (int32_t i = 0; i < na; ++i) {
        const Box box = boxAround(added[i], v);
        applyBox<false>(t, box);
        settleBox(t, box);
    }
    return true;
}

}  // namespace

int32_t distinctColors(const ListedColors& list, bool masked, uint32_t* out) {
    const int32_t n = std::clamp(list.m_Count, 0, MAX_COLORS);
    for (int32_t i = 0; i < n; ++i) out[i] = masked ? list.m_Colors[i] & 0xFFFFFFu : list.m_Colors[i];
    std::sort(out, out + n);
    return static_cast<int32_t>(std::unique(out, out + n) - out);
}

uint64_t colorTableBuildCost(int32_t distinct, int32_t v) {
    const uint64_t clear = Table::kBytes / 8;
    if (v <= 0) return clear + 2 * static_cast<uint64_t>(distinct);
    return clear + std::min(boxBuildCost(distinct, v), separableCost(v));
}

bool colorTableCached(const ColorTableCache& cache, const ListedColors& list, int32_t v) {
    return cache.m_Valid && cache.m_Shade == v && cache.m_Count == list.m_Count &&
           std::memcmp(cache.m_Colors, list.m_Colors, sizeof(uint32_t) * static_cast<size_t>(list.m_Count)) ==
               0;
}

const ColorBitTable* getColorTable(ColorTableCache& cache, const ListedColors& list, int32_t v) {
    if (list.m_Count < 0 || list.m_Count > MAX_COLORS) return nullptr;
    if (colorTableCached(cache, list, v)) return &cache.m_Table;
    Table& t = cache.m_Table;
    if (!t.m_Storage) {
        cache.m_Valid = false;
        constexpr size_t kWords = (Table::kBytes + Table::kPad + Table::kCubes + Table::kPad) / 8;
        t.m_Storage = tryAllocate<uint64_t>(kWords);
        t.m_Runs = tryAllocate<uint64_t>(Table::kRunWords);
        if (!t.m_Storage || !t.m_Runs) {
            t.m_Storage.reset();
            t.m_Runs.reset();
            return nullptr;
        }
        t.m_Bits = reinterpret_cast<uint8_t*>(t.m_Storage.get());
        t.m_Cubes = t.m_Bits + Table::kBytes + Table::kPad;
        t.m_SomeCubes = 0;
    }
    uint32_t next[MAX_COLORS];
    const int32_t n = distinctColors(list, v > 0, next);
    const bool patched = cache.m_Valid && cache.m_Shade == v && patch(cache, next, n, v);
    if (!patched) {
        cache.m_Valid = false;
        clear(t);
        if (v <= 0) {
            buildExact(t, next, n);
        } else if (boxBuildCost(n, v) <= separableCost(v)) {
            buildBoxes(t, next, n, v);
        } else if (!buildSeparable(t, next, n, v)) {
            clear(t);
            return nullptr;
        }
    }
    std::memset(t.m_Runs.get(), 0, Table::kRunWords * sizeof(uint64_t));
    if (v <= 0)
        for (int32_t i = 0; i < n; ++i)
            if (next[i] <= 0xFFFFFFu) t.m_Runs[next[i] >> 12] |= uint64_t{1} << (next[i] >> 6 & 63);
    cache.m_Shade = v;
    cache.m_Count = list.m_Count;
    std::memcpy(cache.m_Colors, list.m_Colors, sizeof(uint32_t) * static_cast<size_t>(list.m_Count));
    cache.m_Distinct = n;
    std::memcpy(cache.m_Sorted, next, sizeof(uint32_t) * static_cast<size_t>(n));
    cache.m_Valid = true;
    return &cache.m_Table;
}

}  // namespace vx
