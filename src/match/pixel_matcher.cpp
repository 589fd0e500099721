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

MatchRule MakeMatchRule(const MatchState& state, int32_t color, int32_t shade, CpuLevel cpu,
                        const CSnapShot* excludingFor) {
    MatchRule m;
    const bool excluding = excludingFor && state.ExcludedAreaList.count > 0;
    m.mode = (excluding ? MatchRule::kExcluding : 0) + (shade > 0 ? MatchRule::kShaded : 0) +
             (color == -1 ? MatchRule::kAnyListed : 0);
    m.color = color;
    m.shade = shade;
    m.list = &state.ColorList;
    m.areas = &state.ExcludedAreaList;
    m.slot = excludingFor;
    m.tables = &state.colorTables;
    m.tablePolicy = state.hooks->tablePolicy;
    m.cpu = cpu;
    return m;
}

PixelMatcher::PixelMatcher(const MatchRule& rule, size_t pixels) : kernels_(&MatchKernelsFor(rule.cpu)) {
    const bool shade = rule.shaded();
    // A variation of 255 or more lets every channel pass.
    const uint32_t v = shade ? static_cast<uint32_t>(std::min(rule.shade, 255)) : 0;
    if (!rule.anyListed()) {
        kind_ = shade ? Kind::Shade : Kind::Exact;
        color_ = static_cast<uint32_t>(rule.color);
        v_ = v;
        return;
    }
    count_ = DistinctColors(*rule.list, shade, colors_);
    if (count_ == 0) {
        kind_ = Kind::None;
    } else if (shade && v >= 255) {
        kind_ = Kind::All;
    } else if (count_ == 1) {
        kind_ = shade ? Kind::Shade : Kind::Exact;
        color_ = colors_[0];
        v_ = v;
    } else {
        kind_ = shade ? Kind::ShadeList : Kind::ExactList;
        v_ = v;
        // An entry with a top byte (only ever written directly, never by AddColor) has no place in
        // the sets or the 24-bit table; the sorted list then answers by binary search.
        if (count_ <= (shade ? kFewShade : kFewExact)) {
            kind_ = Kind::Few;
            few_.count = count_;
            few_.v = v;
            std::copy(colors_, colors_ + count_, few_.colors);
            setBox(static_cast<int32_t>(v), !shade);
            useByteTables(rule, pixels);
            return;
        }
        const bool fits = shade || colors_[count_ - 1] <= 0xFFFFFFu;
        if (!fits) {
            useByteTables(rule, pixels);
            return;
        }
        if (shade && count_ <= kChannelEntries) {
            // One bit per entry: a pixel matches when one entry is near on all three channels.
            std::memset(sets_, 0, sizeof sets_);
            const int reach = static_cast<int>(v);
            for (int32_t i = 0; i < count_; ++i)
                for (int ch = 0; ch < 3; ++ch) {
                    const int c = static_cast<int>(colors_[i] >> (16 - 8 * ch) & 0xFF);
                    for (int x = std::max(c - reach, 0); x <= std::min(c + reach, 255); ++x)
                        sets_[256 * ch + x] |= uint32_t{1} << i;
                }
            kind_ = Kind::Channels;
            setBox(reach, false);
            useByteTables(rule, pixels);
            return;
        }
        const int32_t tableV = static_cast<int32_t>(v);
        bool wanted = false;
        if (rule.tables && rule.tablePolicy != TablePolicy::Never) {
            const uint64_t perPixel = shade ? static_cast<uint64_t>(count_)
                                            : 2 * static_cast<uint64_t>(32 - __builtin_clz(count_)) + 2;
            wanted = rule.tablePolicy == TablePolicy::Always ||
                     ColorTableCached(*rule.tables, *rule.list, tableV) ||
                     pixels * perPixel >= ColorTableBuildCost(count_, tableV);
        }
        if (wanted) {
            table_ = GetColorTable(*rule.tables, *rule.list, tableV);
            if (table_) {
                kind_ = Kind::Table;
                exactTable_ = !shade;
                denseTable_ = table_->someCubes > ColorBitTable::kCubes / kDenseShare;
                setBox(static_cast<int32_t>(v), !shade);
            }
        }
    }
    useByteTables(rule, pixels);
}

void PixelMatcher::useByteTables(const MatchRule& rule, size_t pixels) {
    const bool listed = kind_ == Kind::Few || kind_ == Kind::Channels || kind_ == Kind::Table ||
                        kind_ == Kind::ExactList || kind_ == Kind::ShadeList;
    if (!listed || rule.cpu < CpuLevel::Avx2 || count_ < 2 || rule.tablePolicy == TablePolicy::Never) return;
    const int32_t v = static_cast<int32_t>(v_);
    const bool nibbles = rule.cpu == CpuLevel::Avx2;
    if (nibbles) {
        const int32_t* range = v > 0 ? kNibbleShade : kNibbleExact;
        if (count_ < range[0] || count_ > range[1]) return;
    }
    if (rule.tables) {
        ByteTableCache& cache = rule.tables->bytes;
        const bool cached = cache.valid && cache.shade == v && cache.distinct == count_ &&
                            cache.filterSets == kFilterSets;
        if (rule.tablePolicy == TablePolicy::Automatic && !cached && pixels < kBytePixels) return;
        m_Bytes = GetByteTables(cache, colors_, count_, v, kFilterSets);
    } else if (rule.tablePolicy == TablePolicy::Always || pixels >= kBytePixels) {
        m_Bytes = BuildByteTables(colors_, count_, v, kFilterSets, &m_OwnBytes) ? &m_OwnBytes : nullptr;
    }
    if (nibbles && m_Bytes && !m_Bytes->nibbles) m_Bytes = nullptr;
    m_KeepInPlace = !nibbles || v == 0;
    m_NibbleRows = nibbles && m_Bytes;
}

void PixelMatcher::setBox(int32_t reach, bool exact) {
    // Per byte, the range the entries reach: the top byte exactly for exact tests, any for shades.
    uint32_t lo = 0, hi = 0;
    uint64_t volume = 1;
    for (int shift = 0; shift <= 24; shift += 8) {
        int low = 255, high = 0;
        for (int32_t i = 0; i < count_; ++i) {
            const int c = static_cast<int>(colors_[i] >> shift & 0xFF);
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
    reuse_.lo = lo;
    reuse_.hi = hi;
    // Worth a test when it leaves out a good part of colour space.
    reuse_.box = volume <= (uint64_t{1} << 23);
}

bool PixelMatcher::test(uint32_t p) const {
    switch (kind_) {
        case Kind::None:
            return false;
        case Kind::All:
            return true;
        case Kind::Exact:
            return p == color_;
        case Kind::Shade:
            return ShadeMatch(p, color_, static_cast<int32_t>(v_));
        case Kind::Few:
            for (int32_t i = 0; i < count_; ++i)
                if (v_ ? ShadeMatch(colors_[i], p, static_cast<int32_t>(v_)) : p == colors_[i]) return true;
            return false;
        case Kind::Channels:
            return (sets_[p >> 16 & 0xFF] & sets_[256 + (p >> 8 & 0xFF)] & sets_[512 + (p & 0xFF)]) != 0 &&
                   (v_ != 0 || p <= 0xFFFFFFu);
        case Kind::Table:
            return (!exactTable_ || p <= 0xFFFFFFu) && table_->has(p);
        case Kind::ExactList:
            return std::binary_search(colors_, colors_ + count_, p);
        case Kind::ShadeList:
            for (int32_t i = 0; i < count_; ++i)
                if (ShadeMatch(colors_[i], p, static_cast<int32_t>(v_))) return true;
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
    const bool exactBytes = m_Bytes && m_Bytes->exact;
    if (exactBytes && !m_NibbleRows) return kernels_->matchBytes(px, n, *m_Bytes, out, nullptr, nullptr) != 0;
    if (m_Bytes && !exactBytes) {
        if (m_BytesOffRows == 0) {
            size_t candidates = 0;
            const bool any = matchBytes(px, n, out, above, aboveOut, &candidates);
            if (candidates > n / 4) m_BytesOffRows = kPlainRows;
            return any;
        }
        --m_BytesOffRows;
    }
    switch (kind_) {
        case Kind::Exact:
            return kernels_->matchExact(px, n, color_, out);
        case Kind::Shade:
            return kernels_->matchShade(px, n, color_, v_, out);
        case Kind::None:
        case Kind::All:
            std::memset(out, kind_ == Kind::All ? 1 : 0, n);
            return kind_ == Kind::All && n > 0;
        case Kind::ExactList:
        case Kind::ShadeList: {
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
    const bool settle = plainRows_ == 0;
    if (settle) {
        reuse = reuse_;
        if (above && aboveOut) {
            reuse.above = above;
            reuse.aboveOut = aboveOut;
        }
    } else {
        --plainRows_;
    }
    const bool any = matchListed(px, n, out, reuse);
    if (settle && reuse.mostlyListed) plainRows_ = kPlainRows;
    return any;
}

bool PixelMatcher::matchListed(const uint32_t* px, size_t n, uint8_t* out, const RowReuse& reuse) const {
    if (m_Bytes && m_Bytes->exact) return kernels_->matchExactBytes(px, n, *m_Bytes, reuse, out);
    switch (kind_) {
        case Kind::Few:
            return kernels_->matchFew(px, n, few_, reuse, out);
        case Kind::Channels:
            return kernels_->matchChannels(px, n, sets_, v_ == 0, reuse, out);
        case Kind::Table:
            return kernels_->matchTable(px, n, *table_, exactTable_, denseTable_, reuse, out);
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
        const size_t found = kernels_->matchBytes(px + i, m, *m_Bytes, out + i, at, values);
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
