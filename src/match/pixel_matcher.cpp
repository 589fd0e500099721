#include "match/pixel_matcher.h"

#include <algorithm>
#include <cstring>

namespace vx {

namespace {

// Shade lists of up to this many distinct entries are tested through per-channel sets of 32-bit
// masks, which stay in the first-level cache. (Exact lists miss the table's run bits for most
// pixels, which is faster still.)
constexpr int32_t kChannelEntries = 32;

// Up to this many exact or shade colours are compared one by one in vectors: cheaper than the
// lookups, which cost several cycles each on any CPU.
constexpr int32_t kFewExact = FewColors::kMax;
constexpr int32_t kFewShade = 4;

// Rows matched without the row above after one where it settled little.
constexpr int kPlainRows = 32;

// Above one cube in this many in "some", the table walk reads states and lines in separate passes.
constexpr size_t kDenseShare = 16;

// The byte tables cost about this many pixels' tests to build: smaller calls go without them
// (unless they are cached).
constexpr size_t kBytePixels = 2048;
// Sets of eight buckets for lists too long for a bucket per colour: each set costs about a third
// of a pass over the pixels, more sets cut few candidates more (bench/README.md).
constexpr int kFilterSets = 2;
// The AVX2 body looks up only exact tables of up to two sets (their nibble form), and only for the
// lists where that beats the list kinds' own tests (bench/README.md): up to 4 exact colours and 2
// shade ones, the vector compares of each colour cost less.
constexpr int32_t kNibbleShade[] = {3, 16};
constexpr int32_t kNibbleExact[] = {5, 16};
// Candidates of the byte tables are tested by the list kind this many pixels at a time.
constexpr size_t kCandidateChunk = 1024;

}  // namespace

MatchRule makeMatchRule(const MatchState& state, int32_t color, int32_t shade, CpuLevel cpu,
                        const CSnapShot* excludingFor) {
    MatchRule m;
    const bool excluding = excludingFor && state.ExcludedAreaList.m_Count > 0;
    m.m_Mode = (excluding ? MatchRule::kExcluding : 0) + (shade > 0 ? MatchRule::kShaded : 0) +
               (color == -1 ? MatchRule::kAnyListed : 0);
    m.m_Color = color;
    m.m_Shade = shade;
    m.m_List = &state.ColorList;
    m.m_Areas = &state.ExcludedAreaList;
    m.m_Slot = excludingFor;
    m.m_Tables = &state.m_ColorTables;
    m.m_TablePolicy = state.m_Hooks->m_TablePolicy;
    m.m_Cpu = cpu;
    return m;
}

PixelMatcher::PixelMatcher(const MatchRule& rule, size_t pixels) : m_Kernels(&matchKernelsFor(rule.m_Cpu)) {
    const bool shade = rule.shaded();
    // A variation of 255 or more lets every channel pass.
    const uint32_t v = shade ? static_cast<uint32_t>(std::min(rule.m_Shade, 255)) : 0;
    if (!rule.anyListed()) {
        m_Kind = shade ? Kind::kShade : Kind::kExact;
        m_Color = static_cast<uint32_t>(rule.m_Color);
        m_V = v;
        return;
    }
    m_Count = distinctColors(*rule.m_List, shade, m_Colors);
    if (m_Count == 0) {
        m_Kind = Kind::kNone;
    } else if (shade && v >= 255) {
        m_Kind = Kind::kAll;
    } else if (m_Count == 1) {
        m_Kind = shade ? Kind::kShade : Kind::kExact;
        m_Color = m_Colors[0];
        m_V = v;
    } else {
        m_Kind = shade ? Kind::kShadeList : Kind::kExactList;
        m_V = v;
        // An entry with a top byte (only ever written directly, never by AddColor) has no place in
        // the sets or the 24-bit table; the sorted list then answers by binary search.
        if (m_Count <= (shade ? kFewShade : kFewExact)) {
            m_Kind = Kind::kFew;
            m_Few.m_Count = m_Count;
            m_Few.m_V = v;
            std::copy(m_Colors, m_Colors + m_Count, m_Few.m_Colors);
            setBox(static_cast<int32_t>(v), !shade);
            useByteTables(rule, pixels);
            return;
        }
        const bool fits = shade || m_Colors[m_Count - 1] <= 0xFFFFFFu;
        if (!fits) {
            useByteTables(rule, pixels);
            return;
        }
        if (shade && m_Count <= kChannelEntries) {
            // One bit per entry: a pixel matches when one entry is near on all three channels.
            std::memset(m_Sets, 0, sizeof m_Sets);
            const int reach = static_cast<int>(v);
            for (int32_t i = 0; i < m_Count; ++i)
                for (int ch = 0; ch < 3; ++ch) {
                    const int c = static_cast<int>(m_Colors[i] >> (16 - 8 * ch) & 0xFF);
                    for (int x = std::max(c - reach, 0); x <= std::min(c + reach, 255); ++x)
                        m_Sets[256 * ch + x] |= uint32_t{1} << i;
                }
            m_Kind = Kind::kChannels;
            setBox(reach, false);
            useByteTables(rule, pixels);
            return;
        }
        const int32_t tableV = static_cast<int32_t>(v);
        bool wanted = false;
        if (rule.m_Tables && rule.m_TablePolicy != TablePolicy::kNever) {
            const uint64_t perPixel = shade ? static_cast<uint64_t>(m_Count)
                                            : 2 * static_cast<uint64_t>(32 - __builtin_clz(m_Count)) + 2;
            wanted = rule.m_TablePolicy == TablePolicy::kAlways ||
                     colorTableCached(*rule.m_Tables, *rule.m_List, tableV) ||
                     pixels * perPixel >= colorTableBuildCost(m_Count, tableV);
        }
        if (wanted) {
            m_Table = getColorTable(*rule.m_Tables, *rule.m_List, tableV);
            if (m_Table) {
                m_Kind = Kind::kTable;
                m_ExactTable = !shade;
                m_DenseTable = m_Table->m_SomeCubes > ColorBitTable::kCubes / kDenseShare;
                setBox(static_cast<int32_t>(v), !shade);
            }
        }
    }
    useByteTables(rule, pixels);
}

void PixelMatcher::useByteTables(const MatchRule& rule, size_t pixels) {
    const bool listed = m_Kind == Kind::kFew || m_Kind == Kind::kChannels || m_Kind == Kind::kTable ||
                        m_Kind == Kind::kExactList || m_Kind == Kind::kShadeList;
    if (!listed || rule.m_Cpu < CpuLevel::kAvx2 || m_Count < 2 || rule.m_TablePolicy == TablePolicy::kNever)
        return;
    const int32_t v = static_cast<int32_t>(m_V);
    const bool nibbles = rule.m_Cpu == CpuLevel::kAvx2;
    if (nibbles) {
        const int32_t* range = v > 0 ? kNibbleShade : kNibbleExact;
        if (m_Count < range[0] || m_Count > range[1]) return;
    }
    if (rule.m_Tables) {
        ByteTableCache& cache = rule.m_Tables->m_Bytes;
        const bool cached = cache.m_Valid && cache.m_Shade == v && cache.m_Distinct == m_Count &&
                            cache.m_FilterSets == kFilterSets;
        if (rule.m_TablePolicy == TablePolicy::kAutomatic && !cached && pixels < kBytePixels) return;
        m_Bytes = getByteTables(cache, m_Colors, m_Count, v, kFilterSets);
    } else if (rule.m_TablePolicy == TablePolicy::kAlways || pixels >= kBytePixels) {
        m_Bytes = buildByteTables(m_Colors, m_Count, v, kFilterSets, &m_OwnBytes) ? &m_OwnBytes : nullptr;
    }
    if (nibbles && m_Bytes && !m_Bytes->m_Nibbles) m_Bytes = nullptr;
    m_KeepInPlace = !nibbles || v == 0;
    m_NibbleRows = nibbles && m_Bytes;
}

void PixelMatcher::setBox(int32_t reach, bool exact) {
    // Per byte, the range the entries reach: the top byte exactly for exact tests, any for shades.
    uint32_t lo = 0, hi = 0;
    uint64_t volume = 1;
    for (int shift = 0; shift <= 24; shift += 8) {
        int low = 255, high = 0;
        for (int32_t i = 0; i < m_Count; ++i) {
            const int c = static_cast<int>(m_Colors[i] >> shift & 0xFF);
            low = std::min(low, c);
            high = std::max(high, c);
        }
        if (shift == 24) {
            if (!exact) low = 0, high = 255;
        } else {
            low = std::max(low - reach, 0);
            high = std::min(high + reach, 255);
            volume *= static_cast<uint64_t>(high - low + 1);
        }
        lo |= static_cast<uint32_t>(low) << shift;
        hi |= static_cast<uint32_t>(high) << shift;
    }
    m_Reuse.m_Lo = lo;
    m_Reuse.m_Hi = hi;
    // Worth a test when it leaves out a good part of colour space.
    m_Reuse.m_Box = volume <= (uint64_t{1} << 23);
}

bool PixelMatcher::test(uint32_t p) const {
    switch (m_Kind) {
        case Kind::kNone:
            return false;
        case Kind::kAll:
            return true;
        case Kind::kExact:
            return p == m_Color;
        case Kind::kShade:
            return ShadeMatch(p, m_Color, static_cast<int32_t>(m_V));
        case Kind::kFew:
            for (int32_t i = 0; i < m_Count; ++i)
                if (m_V ? ShadeMatch(m_Colors[i], p, static_cast<int32_t>(m_V)) : p == m_Colors[i])
                    return true;
            return false;
        case Kind::kChannels:
            return (m_Sets[p >> 16 & 0xFF] & m_Sets[256 + (p >> 8 & 0xFF)] & m_Sets[512 + (p & 0xFF)]) != 0 &&
                   (m_V != 0 || p <= 0xFFFFFFu);
        case Kind::kTable:
            return (!m_ExactTable || p <= 0xFFFFFFu) && m_Table->has(p);
        case Kind::kExactList:
            return std::binary_search(m_Colors, m_Colors + m_Count, p);
        case Kind::kShadeList:
            for (int32_t i = 0; i < m_Count; ++i)
                if (ShadeMatch(m_Colors[i], p, static_cast<int32_t>(m_V))) return true;
            return false;
    }
    return false;
}

bool PixelMatcher::matchRow(const uint32_t* px, size_t n, uint8_t* out, const uint32_t* above,
                            const uint8_t* aboveOut) const {
    // The byte tables run at about memory speed; the row above serves only their filter's candidates.
    // Where the filter passes most pixels, its rows cost more than the list kind's own walk: the
    // next rows go without it.
    // Exact tables: the AVX-512 permutes run at about twice the floor and take nothing from the row
    // above; AVX2's nibble rows go through matchListed, with what the row above and the box settle.
    const bool exactBytes = m_Bytes && m_Bytes->m_Exact;
    if (exactBytes && !m_NibbleRows)
        return m_Kernels->m_MatchBytes(px, n, *m_Bytes, out, nullptr, nullptr) != 0;
    if (m_Bytes && !exactBytes) {
        if (m_BytesOffRows == 0) {
            size_t candidates = 0;
            const bool any = matchBytes(px, n, out, above, aboveOut, &candidates);
            if (candidates > n / 4) m_BytesOffRows = kPlainRows;
            return any;
        }
        --m_BytesOffRows;
    }
    switch (m_Kind) {
        case Kind::kExact:
            return m_Kernels->m_MatchExact(px, n, m_Color, out);
        case Kind::kShade:
            return m_Kernels->m_MatchShade(px, n, m_Color, m_V, out);
        case Kind::kNone:
        case Kind::kAll:
            std::memset(out, m_Kind == Kind::kAll ? 1 : 0, n);
            return m_Kind == Kind::kAll && n > 0;
        case Kind::kExactList:
        case Kind::kShadeList: {
            if (exactBytes) break;
            uint8_t any = 0;
            for (size_t i = 0; i < n; ++i) any |= out[i] = test(px[i]);
            return any != 0;
        }
        default:
            break;
    }
    // The list kinds take what the row above and the box settle. On noise-like content they settle
    // almost nothing, and the first pass is wasted: after such a row, the next rows go without it.
    RowReuse reuse;
    const bool settle = m_PlainRows == 0;
    if (settle) {
        reuse = m_Reuse;
        if (above && aboveOut) {
            reuse.m_Above = above;
            reuse.m_AboveOut = aboveOut;
        }
    } else {
        --m_PlainRows;
    }
    const bool any = matchListed(px, n, out, reuse);
    if (settle && reuse.m_MostlyListed) m_PlainRows = kPlainRows;
    return any;
}

bool PixelMatcher::matchListed(const uint32_t* px, size_t n, uint8_t* out, const RowReuse& reuse) const {
    if (m_Bytes && m_Bytes->m_Exact) return m_Kernels->m_MatchExactBytes(px, n, *m_Bytes, reuse, out);
    switch (m_Kind) {
        case Kind::kFew:
            return m_Kernels->m_MatchFew(px, n, m_Few, reuse, out);
        case Kind::kChannels:
            return m_Kernels->m_MatchChannels(px, n, m_Sets, m_V == 0, reuse, out);
        case Kind::kTable:
            return m_Kernels->m_MatchTable(px, n, *m_Table, m_ExactTable, m_DenseTable, reuse, out);
        default: {
            uint8_t any = 0;
            for (size_t i = 0; i < n; ++i) any |= out[i] = test(px[i]);
            return any != 0;
        }
    }
}

bool PixelMatcher::matchBytes(const uint32_t* px, size_t n, uint8_t* out, const uint32_t* above,
                              const uint8_t* aboveOut, size_t* candidates) const {
    // A filter: its candidates (true matches and some more) take the list kind's test, gathered so
    // that its vector walk runs over them without gaps; a candidate equal to the pixel above it
    // takes that pixel's answer instead (on screen content most do).
    uint32_t at[kCandidateChunk + 16], values[kCandidateChunk + 16];
    uint8_t ok[kCandidateChunk];
    bool any = false;
    for (size_t i = 0; i < n; i += kCandidateChunk) {
        const size_t m = std::min(kCandidateChunk, n - i);
        const size_t found = m_Kernels->m_MatchBytes(px + i, m, *m_Bytes, out + i, at, values);
        *candidates += found;
        size_t left = found;
        if (above && aboveOut && found > 0) {
            left = 0;
            for (size_t j = 0; j < found; ++j) {
                const size_t x = i + at[j];
                if (above[x] == px[x]) {
                    out[x] = aboveOut[x];
                    any |= out[x] != 0;
                } else {
                    at[left] = at[j];
                    values[left++] = values[j];
                }
            }
        }
        if (left == 0) continue;
        any |= matchListed(values, left, ok, RowReuse{});
        for (size_t j = 0; j < left; ++j) out[i + at[j]] = ok[j];
    }
    return any;
}

}  // namespace vx
