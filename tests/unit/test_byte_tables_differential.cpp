// The colour lists' byte tables against the plain tests: the tables alone (a bucket per colour is
// exact; longer lists are a filter that loses no match) and their nibble form, every body's lookup
// (the AVX-512 permutes where the machine has them, the AVX2 nibble shuffles of exact tables) with
// the candidates it collects or the pixels it keeps, and the pixel matcher through them.
// The lists are of the lengths where the buckets change (1, 8, 9, 16, 17, 33, 64, 65, 1024), shades 0,
// 1, 10 and 255, duplicate entries and channels at 0x00 and 0xFF, on rows of odd lengths; then
// ColorCount, KeepColor and the spot search with excluded areas under every body against the plain
// one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "match/byte_tables.h"
#include "match/colors.h"
#include "match/match_kernels.h"
#include "match/pixel_matcher.h"
#include "support/lib_fixture.h"
#include "support/random_colors.h"

namespace {

using vxtest::Rng;
using vxtest::uniform;

struct ListCase {
    int size;
    int shade;
    uint32_t top;  // the top byte of every entry (written directly), or 0
};

const ListCase kCases[] = {
    {1, 0, 0},  {2, 10, 0},    {2, 0, 0},   {8, 0, 0},   {8, 1, 0},   {8, 10, 0},  {9, 0, 0},    {9, 10, 0},
    {16, 0, 0}, {16, 10, 0},   {16, 255, 0}, {17, 0, 0}, {17, 1, 0},   {64, 0, 0},
    {64, 10, 0}, {64, 255, 0}, {33, 0, 0}, {65, 0, 0},  {65, 10, 0},  {1024, 0, 0},
    {1024, 10, 0}, {12, 0, 0x80}, {40, 0, 0x80}, {100, 0, 0x80},
};

// One channel: often at 0x00 or 0xFF, else anywhere.
uint32_t channel(Rng& g) {
    const int k = uniform(g, 0, 3);
    return k == 0 ? 0x00 : k == 1 ? 0xFF : static_cast<uint32_t>(uniform(g, 0, 255));
}

// A list of `size` entries: colours around a few centres, some at the channel extremes, some
// duplicates of earlier entries.
std::vector<uint32_t> makeList(Rng& g, const ListCase& c) {
    std::vector<uint32_t> centres;
    for (int i = 0; i < 4; ++i) centres.push_back(channel(g) << 16 | channel(g) << 8 | channel(g));
    std::vector<uint32_t> list;
    for (int i = 0; i < c.size; ++i) {
        const int k = uniform(g, 0, 9);
        uint32_t e = k < 2 && i > 0 ? list[uniform(g, 0, i - 1)] & 0xFFFFFF
                     : k < 4        ? channel(g) << 16 | channel(g) << 8 | channel(g)
                                    : vxtest::jitter(g, centres[uniform(g, 0, 3)], 40);
        list.push_back(e | c.top << 24);
    }
    return list;
}

// Pixels equal to entries, near them (within and just beyond the shade), at the extremes, at random,
// some with another top byte.
std::vector<uint32_t> makePixels(Rng& g, const std::vector<uint32_t>& list, int shade, size_t n) {
    std::vector<uint32_t> px(n);
    for (uint32_t& p : px) {
        const uint32_t e = list[uniform(g, 0, static_cast<int>(list.size()) - 1)];
        const int k = uniform(g, 0, 9);
        p = k < 3 ? e
            : k < 7 ? (e & 0xFF000000u) | vxtest::jitter(g, e, std::min(shade + 1, 255))
            : k < 8 ? channel(g) << 16 | channel(g) << 8 | channel(g)
                    : static_cast<uint32_t>(g());
        if (uniform(g, 0, 19) == 0) p ^= static_cast<uint32_t>(uniform(g, 1, 255)) << 24;
    }
    return px;
}

vx::ListedColors listed(const std::vector<uint32_t>& list) {
    vx::ListedColors out;
    for (uint32_t e : list) out.m_Colors[out.m_Count++] = e;
    return out;
}

std::string caseName(const ListCase& c) {
    return std::to_string(c.size) + " colours, shade " + std::to_string(c.shade) + ", top " +
           std::to_string(c.top);
}

TEST(ByteTables, ExactForShortListsAndNeverLoseAMatch) {
    Rng g(28);
    for (const ListCase& c : kCases) {
        SCOPED_TRACE(caseName(c));
        const vx::ListedColors list = listed(makeList(g, c));
        uint32_t sorted[vx::MAX_COLORS];
        const int32_t n = vx::distinctColors(list, c.shade > 0, sorted);
        vx::ByteTables t;
        ASSERT_TRUE(vx::buildByteTables(sorted, n, c.shade, 1, &t));
        EXPECT_EQ(t.m_Exact,
                  n <= (c.shade ? vx::ByteTables::kExactColors : vx::ByteTables::kExactListColors));
        for (uint32_t p : makePixels(g, makeList(g, c), c.shade, 4000)) {
            const bool match = vx::ColorMatch(list, p, -1, c.shade);
            const bool hit = vx::byteTablesHit(t, p);
            if (t.m_Nibbles) {
                ASSERT_EQ(vx::nibbleTablesHit(t, p), hit) << std::hex << p;
            }
            if (t.m_Exact)
                ASSERT_EQ(hit, match) << std::hex << p;
            else
                ASSERT_TRUE(hit || !match) << std::hex << p;
        }
    }
}

// The nibble form splits each interval at its ends' nibbles: every value of one channel, the others
// at an entry's, for entries at nibble edges and shades that end an interval on one, inside one and
// across several; through the scalar lookup and every body's.
TEST(ByteTables, NibbleTablesHoldEveryIntervalExactly) {
    const uint32_t edges[] = {0x000F10, 0xF0FF01, 0x1F2E3D, 0x808080, 0xEF10FE, 0x0FF00F, 0x7F8000, 0x112233};
    for (const int shade : {0, 1, 7, 8, 10, 15, 16, 17, 40}) {
        for (const int size : {1, 2, 8}) {
            SCOPED_TRACE("shade " + std::to_string(shade) + ", " + std::to_string(size) + " colours");
            vx::ListedColors list;
            for (int i = 0; i < size; ++i) list.m_Colors[list.m_Count++] = edges[(i * 3 + shade) % 8];
            uint32_t sorted[vx::MAX_COLORS];
            const int32_t n = vx::distinctColors(list, shade > 0, sorted);
            vx::ByteTables t;
            ASSERT_TRUE(vx::buildByteTables(sorted, n, shade, 1, &t));
            ASSERT_TRUE(t.m_Nibbles);
            std::vector<uint32_t> px;
            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < 3; ++ch)
                    for (uint32_t x = 0; x < 256; ++x) px.push_back((sorted[i] & ~(0xFFu << 8 * ch)) | x << 8 * ch);
            for (const vx::CpuLevel level : vxtest::CpuLevels()) {
                const vx::MatchKernels& k = vx::matchKernelsFor(level);
                SCOPED_TRACE(k.m_Name);
                std::vector<uint8_t> got(px.size());
                k.m_MatchBytes(px.data(), px.size(), t, got.data(), nullptr, nullptr);
                for (size_t j = 0; j < px.size(); ++j) {
                    const bool want = vx::ColorMatch(list, px[j], -1, shade);
                    ASSERT_EQ(vx::nibbleTablesHit(t, px[j]), want) << std::hex << px[j];
                    ASSERT_EQ(got[j], want ? 1 : 0) << std::hex << px[j];
                }
            }
        }
    }
}

TEST(ByteTables, RefusesWhatTheyCannotHold) {
    vx::ByteTables t;
    const uint32_t mixed[] = {0x00102030, 0x01102030};
    EXPECT_FALSE(vx::buildByteTables(mixed, 2, 0, 1, &t));  // top bytes differ: exact tests compare them
    EXPECT_TRUE(vx::buildByteTables(mixed, 2, 3, 1, &t));   // shade tests ignore them
    EXPECT_FALSE(vx::buildByteTables(mixed, 0, 0, 1, &t));
    EXPECT_FALSE(vx::buildByteTables(mixed, 2, -1, 1, &t));
}

TEST(ByteTables, EveryBodyLooksUpAsThePlainOne) {
    const vx::MatchKernels& plain = vx::matchKernelsFor(vx::CpuLevel::kPlain);
    for (const vx::CpuLevel level : vxtest::CpuLevels()) {
        const vx::MatchKernels& k = vx::matchKernelsFor(level);
        SCOPED_TRACE(k.m_Name);
        Rng g(280);
        for (const ListCase& c : kCases) {
            SCOPED_TRACE(caseName(c));
            const std::vector<uint32_t> list = makeList(g, c);
            uint32_t sorted[vx::MAX_COLORS];
            const int32_t n = vx::distinctColors(listed(list), c.shade > 0, sorted);
            for (int sets = 1; sets <= vx::ByteTables::kMaxSets; ++sets) {
                vx::ByteTables t;
                ASSERT_TRUE(vx::buildByteTables(sorted, n, c.shade, sets, &t));
                for (size_t len : {size_t{0}, size_t{1}, size_t{15}, size_t{63}, size_t{64}, size_t{65},
                                   size_t{127}, size_t{301}, size_t{1025}}) {
                    SCOPED_TRACE(len);
                    const std::vector<uint32_t> px = makePixels(g, list, c.shade, len);
                    // Sentinels past the end: no body writes beyond the row.
                    std::vector<uint8_t> want(len + 64, 0xAA), got(len + 64, 0xAA);
                    std::vector<uint32_t> wantAt(len + 16), wantValues(len + 16), at(len + 16), values(len + 16);
                    const size_t expected =
                        plain.m_MatchBytes(px.data(), len, t, want.data(), wantAt.data(), wantValues.data());
                    ASSERT_EQ(k.m_MatchBytes(px.data(), len, t, got.data(), nullptr, nullptr), expected);
                    ASSERT_EQ(got, want);
                    std::fill(got.begin(), got.end(), 0xAA);
                    ASSERT_EQ(k.m_MatchBytes(px.data(), len, t, got.data(), at.data(), values.data()),
                              expected);
                    ASSERT_EQ(got, want);
                    for (size_t j = 0; j < expected; ++j) {
                        ASSERT_EQ(at[j], wantAt[j]);
                        ASSERT_EQ(values[j], wantValues[j]);
                    }
                    // Keeping in place: the candidates stay, the rest are zeroed, nothing past the row.
                    std::vector<uint32_t> keptWant(px), keptGot(px);
                    keptWant.resize(len + 16, 0xA5A5A5A5);
                    keptGot.resize(len + 16, 0xA5A5A5A5);
                    ASSERT_EQ(plain.m_KeepBytes(keptWant.data(), len, t), expected);
                    ASSERT_EQ(k.m_KeepBytes(keptGot.data(), len, t), expected);
                    ASSERT_EQ(keptGot, keptWant);
                    for (size_t j = 0; j < len; ++j) ASSERT_EQ(keptWant[j], want[j] ? px[j] : 0u);
                }
            }
        }
    }
}

// The matcher of a list rule on every body and table policy: its rows and its single-pixel test
// against ColorMatch, rows of odd widths one after another (the row above is offered each time,
// and much of each row repeats it).
TEST(ByteTables, MatcherFollowsTheListOnEveryBody) {
    for (const vx::CpuLevel level : vxtest::CpuLevels())
        for (const vx::TablePolicy policy :
             {vx::TablePolicy::kAutomatic, vx::TablePolicy::kAlways, vx::TablePolicy::kNever}) {
            SCOPED_TRACE(std::string(vx::cpuLevelName(level)) + " policy " +
                         std::to_string(static_cast<int>(policy)));
            Rng g(2800);
            vx::ColorTableCache cache;
            for (const ListCase& c : kCases) {
                SCOPED_TRACE(caseName(c));
                const std::vector<uint32_t> entries = makeList(g, c);
                const vx::ListedColors list = listed(entries);
                vx::MatchRule rule;
                rule.m_Mode = vx::MatchRule::kAnyListed | (c.shade > 0 ? vx::MatchRule::kShaded : 0);
                rule.m_Color = -1;
                rule.m_Shade = c.shade;
                rule.m_List = &list;
                rule.m_Tables = uniform(g, 0, 3) == 0 ? nullptr : &cache;
                rule.m_TablePolicy = policy;
                rule.m_Cpu = level;
                for (int width : {1, 63, 65, 333, 2049}) {
                    const int rows = 3;
                    std::vector<uint32_t> px = makePixels(g, entries, c.shade, size_t(width) * rows);
                    // Runs that repeat the row above, as on screen content: the bodies that take
                    // their bytes from it then skip whole groups.
                    for (size_t i = size_t(width); i < px.size(); i += 40)
                        if (uniform(g, 0, 3) != 0)
                            for (size_t j = i; j < std::min(i + 40, px.size()); ++j) px[j] = px[j - width];
                    const vx::PixelMatcher matcher(rule, px.size());
                    std::vector<uint8_t> out(px.size());
                    for (int r = 0; r < rows; ++r) {
                        const size_t at = size_t(r) * width;
                        const bool any = r == 0 ? matcher.matchRow(px.data(), width, out.data())
                                                : matcher.matchRow(px.data() + at, width, out.data() + at,
                                                                   px.data() + at - width, out.data() + at - width);
                        bool anyWanted = false;
                        for (int i = 0; i < width; ++i) {
                            const uint32_t p = px[at + i];
                            const bool want = vx::ColorMatch(list, p, -1, c.shade);
                            anyWanted |= want;
                            ASSERT_EQ(out[at + i], want ? 1 : 0) << "width " << width << " at " << i << std::hex
                                                                 << " pixel " << p;
                            ASSERT_EQ(matcher.test(p), want);
                        }
                        ASSERT_EQ(any, anyWanted);
                    }
                }
            }
        }
}

// ColorCount, KeepColor and the spot search with a list and excluded areas: every body gives what
// the plain one gives.
class ByteTablesEntryPoints : public vxtest::LibTest {};

TEST_F(ByteTablesEntryPoints, ListSearchesAgreeWithThePlainBody) {
    Rng g(28000);
    const int w = 317, h = 43;
    for (const ListCase& c : kCases) {
        if (c.top) continue;  // AddColor keeps 24 bits
        SCOPED_TRACE(caseName(c));
        const std::vector<uint32_t> entries = makeList(g, c);
        const std::vector<uint32_t> px = makePixels(g, entries, c.shade, size_t(w) * h);
        lib->resetColors();
        for (uint32_t e : entries) lib->addColor(static_cast<int>(e));
        lib->resetExcludedAreas();
        for (int a = 0; a < 3; ++a) {
            const int x = uniform(g, 0, w - 1), y = uniform(g, 0, h - 1);
            lib->addExcludedArea(x, y, x + uniform(g, 0, 40), y + uniform(g, 0, 10));
        }
        struct Result {
            int count, spot, n, x, y;
            std::vector<uint32_t> kept;
        };
        auto run = [&](vx::CpuLevel level) {
            lib->m_Cpu = level;
            Result r{};
            fillSlot(1, 0, 0, w, h, [&](int col, int row) { return px[size_t(row) * w + col]; });
            r.count = lib->colorCount(-1, 1, c.shade);
            r.spot = lib->genericColorSearch(3, &r.n, &r.x, &r.y, -1, c.shade, 1);
            lib->keepColor(1, -1, c.shade);
            const vx::CSnapShot& s = lib->m_Snapshots.SnapShotTable[1];
            r.kept.assign(s.m_pPixels, s.m_pPixels + size_t(w) * h);
            return r;
        };
        const Result want = run(vx::CpuLevel::kPlain);
        for (const vx::CpuLevel level : vxtest::CpuLevels()) {
            SCOPED_TRACE(vx::cpuLevelName(level));
            const Result got = run(level);
            EXPECT_EQ(got.count, want.count);
            EXPECT_EQ(got.spot, want.spot);
            EXPECT_EQ(got.n, want.n);
            EXPECT_EQ(got.x, want.x);
            EXPECT_EQ(got.y, want.y);
            EXPECT_TRUE(got.kept == want.kept);
        }
    }
}

}  // namespace
