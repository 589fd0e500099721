// Constant-time membership of the colour list: a bit per 24-bit colour, exact or dilated by a shade
// variation, cached until the list or the variation changes, and patched in place when only a few
// entries changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "frame/memory.h"
#include "match/byte_tables.h"
#include "match/colors.h"

namespace vx {

// One bit per colour 0xRRGGBB, grouped in cubes of 8 x 8 x 8 colours (the top five bits of each
// channel): a cube's 512 bits fill one 64-byte line, and a state byte per cube says whether it holds
// none, all or some of its colours. A lookup reads the cube's line only for "some" cubes, so the
// lines a search touches are few: on varied pictures a lookup that misses the caches costs several
// times the rest of the search.
struct ColorBitTable {
    static constexpr uint8_t kNone = 0, kAll = 1, kSome = 0x80;
    static constexpr size_t kCubes = size_t{1} << 15;
    static constexpr size_t kBytes = size_t{1} << 21;
    // Vector lookups read four bytes at any byte of either array.
    static constexpr size_t kPad = 8;

    Buffer<uint64_t> m_Storage;  // the bits, then the cube states, padded
    uint8_t* m_Bits = nullptr;
    uint8_t* m_Cubes = nullptr;
    // Exact tables only: a bit per run of 64 blues (colour >> 6) that holds any colour of the list
    // (32 KiB), which answers most pixels from the first-level cache.
    static constexpr size_t kRunWords = (size_t{1} << 18) / 64;
    Buffer<uint64_t> m_Runs;
    // Cubes in "some": many of them call for the lookup that does not branch per pixel.
    size_t m_SomeCubes = 0;

    // The byte holding colour rgb's bit (bit rgb & 7): its cube's line, then its red and green low bits.
    static uint32_t byteOf(uint32_t rgb) {
        const uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
        return (r >> 3) << 16 | (g >> 3) << 11 | (b >> 3) << 6 | (r & 7) << 3 | (g & 7);
    }

    // The bit of p's low 24 bits.
    bool has(uint32_t p) const {
        const uint32_t at = byteOf(p & 0xFFFFFFu);
        const uint8_t state = m_Cubes[at >> 6];
        if (state != kSome) return state == kAll;
        return (m_Bits[at] >> (p & 7)) & 1;
    }
};

// The table of the list a search last used, per library. `shade` is 0 for the exact table.
struct ColorTableCache {
    bool m_Valid = false;
    int32_t m_Shade = 0;
    int32_t m_Count = 0;
    uint32_t m_Colors[MAX_COLORS] = {};  // the list as given
    int32_t m_Distinct = 0;
    uint32_t m_Sorted[MAX_COLORS] = {};  // its distinct colours, as the table holds them
    ColorBitTable m_Table;
    // The per-channel byte tables of the list (AVX-512 body), kept apart: they are cheap, and a
    // search may use them without the 24-bit table.
    ByteTableCache m_Bytes;
};

// The distinct colours of a list, sorted; `masked` clears their top bytes first (shade tests ignore
// them). Returns their number.
int32_t distinctColors(const ListedColors& list, bool masked, uint32_t* out);

// Rough costs, in word operations, of building the table for `distinct` colours and variation v (0:
// exact), so a search builds it only when that is cheaper than testing the list pixel by pixel.
uint64_t colorTableBuildCost(int32_t distinct, int32_t v);

// The table of `list` for variation v (0: exact; 1 to 254: shade), from the cache when the list and v
// are those it was built for, patched when a few entries differ, else built anew into it. Exact
// tables hold only colours below 2^24: the caller tests the top byte. Null when the memory cannot be
// had.
const ColorBitTable* getColorTable(ColorTableCache& cache, const ListedColors& list, int32_t v);

// True when the cache holds the table of `list` and v.
bool colorTableCached(const ColorTableCache& cache, const ListedColors& list, int32_t v);

}  // namespace vx
