#include "search/image_anchors.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "match/byte_tables.h"
#include "match/colors.h"
#include "match/match_kernels.h"
#include "search/image_kernels.h"

namespace vx {

namespace {

// Pictures of at most kFineColors colours are judged on every kFineRowStep-th snapshot row.
constexpr size_t kFineColors = 16;
constexpr int32_t kFineRowStep = 16;
// Snapshot pixels sampled to judge how common each picture colour is.
constexpr int32_t kSampleRows = 16, kSampleColumns = 32;
// Distinct picture colours whose frequency is judged; later ones count as common.
constexpr size_t kJudgedColors = 256;

}  // namespace

// The anchors of the pass that rules out placements cheaply: k picture pixels that count, of the
// colours rarest in a sample of the snapshot, spread over the picture among equals. A placement
// that misses more of them than allowed misses more pixels than allowed.
void PickAnchors(const PixelView& snapshot, const ImageQuery& q, const uint32_t* care, size_t k,
                 Vector<Anchor>& anchors) {
    const PixelView& pic = q.picture;
    {
        // The sample: a grid of rows and columns spread over the snapshot.
        Vector<uint32_t> sample;
        const int32_t rows = std::min(snapshot.height, kSampleRows),
                      cols = std::min(snapshot.width, kSampleColumns);
        for (int32_t i = 0; i < rows; ++i)
            for (int32_t j = 0; j < cols; ++j)
                sample.push_back(snapshot.at(static_cast<int32_t>(int64_t{j} * snapshot.width / cols),
                                             static_cast<int32_t>(int64_t{i} * snapshot.height / rows)));
        const MatchKernels& count = MatchKernelsFor(q.cpu);

        // The distinct colours met first, each with its count in the sample.
        // Judged colours by open addressing over twice their number, so that a large picture of many
        // colours costs one probe or two per pixel.
        constexpr size_t kSlots = 2 * kJudgedColors;
        Vector<uint32_t> judgedColor(kSlots), judgedCount(kSlots);
        Vector<uint8_t> judgedUsed(kSlots, 0);
        size_t judged = 0;
        uint32_t common = static_cast<uint32_t>(sample.size()) + 1;
        // A picture of few colours (a flat area) is judged on a finer sample, every kFineRowStep-th
        // snapshot row in full: the coarse one cannot tell colours of a few thousand pixels apart, and
        // the voters then mix them where the rarest alone would cast far fewer votes.
        const size_t n = static_cast<size_t>(pic.width) * static_cast<size_t>(pic.height);
        Vector<uint32_t> few;
        for (size_t i = 0; i < n && few.size() <= kFineColors; ++i)
            if (care[i] && std::find(few.begin(), few.end(), pic.pixels[i]) == few.end())
                few.push_back(pic.pixels[i]);
        if (q.shade == 0 && !few.empty() && few.size() <= kFineColors) {
            const ImageKernels& kernels = ImageKernelsFor(q.cpu);
            const size_t W = static_cast<size_t>(snapshot.width);
            Vector<uint8_t> index(W);
            Vector<uint32_t> counts(few.size() + 1, 0);
            uint32_t sampled = 0;
            for (int32_t sampledRow = 0; sampledRow < snapshot.height; sampledRow += kFineRowStep) {
                kernels.colorIndex(snapshot.row(sampledRow), nullptr, W, few.data(), few.size(), index.data());
                for (uint8_t b : index) ++counts[b];
                sampled += static_cast<uint32_t>(W);
            }
            for (size_t j = 0; j < few.size(); ++j) {
                size_t at = (few[j] * 0x9E3779B1u) >> 23 & (kSlots - 1);
                while (judgedUsed[at]) at = (at + 1) & (kSlots - 1);
                judgedUsed[at] = 1;
                judgedColor[at] = few[j];
                judgedCount[at] = counts[j + 1];
            }
            judged = few.size();
            common = sampled + 1;
        }
        auto frequency = [&](uint32_t color) {
            size_t at = (color * 0x9E3779B1u) >> 23 & (kSlots - 1);
            for (; judgedUsed[at]; at = (at + 1) & (kSlots - 1))
                if (judgedColor[at] == color) return judgedCount[at];
            if (judged >= kJudgedColors) return common;
            const uint64_t n = q.shade == 0 ? count.countExact(sample.data(), sample.size(), color)
                                            : count.countShade(sample.data(), sample.size(), color, q.shade);
            judgedUsed[at] = 1;
            judgedColor[at] = color;
            judgedCount[at] = static_cast<uint32_t>(n);
            ++judged;
            return static_cast<uint32_t>(n);
        };

        // Keys: the colour's frequency, then a scrambled position (an odd multiplier permutes the
        // 32-bit indices), so that anchors of one colour lie apart. Only the k smallest are kept, in a
        // max-heap, so that the memory stays that of the anchors whatever the picture's size.
        using Key = std::pair<uint64_t, uint32_t>;
        Vector<Key> keys;
        keys.reserve(std::min(k, n));
        uint32_t last = 0, lastFrequency = 0;
        bool haveLast = false;
        auto keyOf = [&](size_t i) {
            const uint32_t p = pic.pixels[i];
            if (!haveLast || p != last) {  // runs of one colour are common in screen content
                last = p;
                lastFrequency = frequency(p);
                haveLast = true;
            }
            const uint32_t scrambled = static_cast<uint32_t>(i) * 0x9E3779B1u;
            return Key((uint64_t{lastFrequency} << 32) | scrambled, static_cast<uint32_t>(i));
        };
        for (size_t i = 0; i < n && k > 0; ++i) {
            if (!care[i]) continue;
            const Key key = keyOf(i);
            if (keys.size() < k) {
                keys.push_back(key);
                std::push_heap(keys.begin(), keys.end());
            } else if (key < keys.front()) {
                std::pop_heap(keys.begin(), keys.end());
                keys.back() = key;
                std::push_heap(keys.begin(), keys.end());
            }
        }
        std::sort_heap(keys.begin(), keys.end());
        k = keys.size();
        if (k == 2) {
            // The exact search's pair: the second anchor from the first one's row when it has another
            // pixel that counts, so that both read the same snapshot row (one stream instead of two).
            // Every colour of that row was met above: its frequency is looked up again, not judged anew.
            const size_t width = static_cast<size_t>(pic.width), first = keys[0].second;
            const size_t rowStart = first / width * width;
            bool found = false;
            Key second;
            for (size_t i = rowStart; i < rowStart + width; ++i) {
                if (!care[i] || i == first) continue;
                const Key key = keyOf(i);
                if (!found || key < second) second = key;
                found = true;
            }
            if (found) keys[1] = second;
        }
        anchors.clear();
        for (size_t i = 0; i < k; ++i) {
            const uint32_t at = keys[i].second;
            anchors.push_back(Anchor{static_cast<int32_t>(at % static_cast<uint32_t>(pic.width)),
                                     static_cast<int32_t>(at / static_cast<uint32_t>(pic.width)),
                                     pic.pixels[at],
                                     static_cast<double>(keys[i].first >> 32) / static_cast<double>(common)});
        }
    }
}

namespace {

// Which of up to kMaxAnchors distinct colours a pixel passes with a shade: per channel and value, the
// colours within the shade on that channel, as bits; a pixel passes the colours whose bits its blue,
// green and red values share. Three small table reads in place of a test per colour.
class ShadeClasses {
  public:
    static constexpr size_t kWords = (static_cast<size_t>(kMaxAnchors) + 63) / 64;

    ShadeClasses(const uint32_t* colors, size_t k, uint32_t v) : m_Words((k + 63) / 64) {
        std::memset(m_Bits, 0, sizeof m_Bits);
        for (size_t j = 0; j < k; ++j)
            for (int ch = 0; ch < 3; ++ch) {
                const int value = static_cast<int>(colors[j] >> (8 * ch) & 0xFF);
                const int lo = std::max(0, value - static_cast<int>(v)), hi = std::min(255, value + static_cast<int>(v));
                for (int x = lo; x <= hi; ++x) m_Bits[ch][x][j / 64] |= uint64_t{1} << (j % 64);
            }
    }
    // Calls f(j) for each colour j that p passes.
    template <class F>
    void forEach(uint32_t p, F&& f) const {
        const uint64_t(&b)[kWords] = m_Bits[0][p & 0xFF];
        const uint64_t(&g)[kWords] = m_Bits[1][p >> 8 & 0xFF];
        const uint64_t(&r)[kWords] = m_Bits[2][p >> 16 & 0xFF];
        for (size_t w = 0; w < m_Words; ++w)
            for (uint64_t bits = b[w] & g[w] & r[w]; bits; bits &= bits - 1)
                f(w * 64 + static_cast<size_t>(__builtin_ctzll(bits)));
    }

  private:
    size_t m_Words;
    uint64_t m_Bits[3][256][kWords];
};

// Byte tables of `sets` sets over k sorted colours as a filter: the colours cut in order into
// 8 x sets buckets. Where the byte permutes run (AVX-512), fewer sets than the exact eight cost
// fewer permutes per pixel; ShadeClasses settles the candidates.
void BuildFilterTables(const uint32_t* colors, size_t k, uint32_t v, int sets, ByteTables& t) {
    std::memset(t.table, 0, sizeof t.table);
    t.sets = sets;
    t.exact = false;
    t.top = -1;
    const size_t buckets = 8 * static_cast<size_t>(sets);
    for (size_t j = 0; j < k; ++j) {
        const size_t b = k <= buckets ? j : j * buckets / k;
        for (int ch = 0; ch < 3; ++ch) {
            const int value = static_cast<int>(colors[j] >> (8 * ch) & 0xFF);
            const int lo = std::max(0, value - static_cast<int>(v)), hi = std::min(255, value + static_cast<int>(v));
            for (int x = lo; x <= hi; ++x) t.table[b / 8][ch][x] |= static_cast<uint8_t>(1u << (b % 8));
        }
    }
}

}  // namespace

// The search with misses: each snapshot pixel that passes against a voter's colour (found with the
// match layer's list matcher, over a table of the voters' colours, with the search's shade) votes for
// the placement that puts that voter on it. A placement's count starts at the number of voters and
// loses one per vote: it ends as the voters it misses, no more than all its misses. `votes` stays
// empty, and the anchors' counts decide, when the memory for the votes cannot be had (they are a
// shortcut the search can do without) or the colours prove common (voting would then cost more).
void CastVotes(const PixelView& snapshot, const ImageQuery& q, const Vector<Anchor>& voters,
               Buffer<uint8_t>& votes) {
    votes.reset();
    const int32_t W = snapshot.width;
    const size_t columns = static_cast<size_t>(W - q.picture.width) + 1,
                 rows = static_cast<size_t>(snapshot.height - q.picture.height) + 1;
    // The shade rule ignores the top bytes: the voters are grouped by their colour without it.
    const uint32_t keep = q.shade == 0 ? 0xFFFFFFFFu : 0xFFFFFFu;
    Vector<Anchor> byColor(voters);
    for (Anchor& a : byColor) a.color &= keep;
    std::sort(byColor.begin(), byColor.end(),
              [](const Anchor& a, const Anchor& b) { return a.color < b.color; });
    // The voters' distinct colours, sorted; colour j's voters are byColor[first[j], first[j + 1]),
    // and each one's vote lands `offset` bytes before the vote byte of the pixel's own position.
    Owned<ListedColors> list = makeOwned<ListedColors>();
    Vector<uint32_t> first, offset;
    for (size_t i = 0; i < byColor.size(); ++i) {
        if (i == 0 || byColor[i].color != byColor[i - 1].color) {
            list->colors[list->count++] = byColor[i].color;
            first.push_back(static_cast<uint32_t>(i));
        }
        offset.push_back(static_cast<uint32_t>(static_cast<size_t>(byColor[i].r) * columns +
                                               static_cast<size_t>(byColor[i].c)));
    }
    first.push_back(static_cast<uint32_t>(byColor.size()));
    const uint32_t *const colors = list->colors, *const colorsEnd = colors + list->count;
    Owned<ShadeClasses> classes;
    if (q.shade != 0) classes = makeOwned<ShadeClasses>(colors, static_cast<size_t>(list->count), q.shade);
    // With the byte permutes, the hits of a shade list come from a filter of kFilterSets sets,
    // compressed out with their values (no walk over hit bytes); ShadeClasses settles each.
    constexpr int kFilterSets = 2;
    Owned<ByteTables> filter;
    Buffer<uint32_t> hitAt, hitValue;
    const MatchKernels& matchKernels = MatchKernelsFor(q.cpu);
    if (classes && q.cpu >= CpuLevel::Avx512) {
        filter = makeOwned<ByteTables>();
        BuildFilterTables(colors, static_cast<size_t>(list->count), q.shade, kFilterSets, *filter);
        hitAt = TryAllocate<uint32_t>(static_cast<size_t>(W) + 64);
        hitValue = TryAllocate<uint32_t>(static_cast<size_t>(W) + 64);
        if (!hitAt || !hitValue) filter.reset();
    }
    MatchRule rule;
    rule.mode = MatchRule::kAnyListed | (q.shade != 0 ? MatchRule::kShaded : 0);
    rule.shade = static_cast<int32_t>(q.shade);
    rule.list = list.get();
    rule.tables = q.tables;
    rule.cpu = q.cpu;
    Owned<PixelMatcher> matcher;
    if (!filter) matcher = makeOwned<PixelMatcher>(rule, static_cast<size_t>(W) * static_cast<size_t>(snapshot.height));
    const size_t padded = (static_cast<size_t>(W) + 7) / 8 * 8;
    auto hit = TryAllocate<uint8_t>(padded);
    votes = TryAllocate<uint8_t>(columns * rows);
    if (!hit || !votes) {
        votes.reset();
        return;
    }
    std::memset(hit.get(), 0, padded);
    std::memset(votes.get(), static_cast<int>(voters.size()), columns * rows);
    // Beyond a few votes per placement the anchors' counts are cheaper.
    uint64_t cast = 0;
    const uint64_t limit = 4 * static_cast<uint64_t>(columns * rows) + 4096;
    // A pixel at (px, py) in this box gives every voter of its colour a placement inside the snapshot:
    // its votes need no bounds check.
    const int64_t innerX0 = q.picture.width - 1, innerY0 = q.picture.height - 1;
    const uint32_t* const offsets = offset.data();
    for (int32_t py = 0; py < snapshot.height; ++py) {
        const uint32_t* row = snapshot.row(py);
        const uint8_t* blocked =
            q.blocked ? q.blocked + static_cast<size_t>(py) * static_cast<size_t>(W) : nullptr;
        const bool innerRow = py >= innerY0 && static_cast<size_t>(py) < rows;
        // The votes of colour j's voters for the pixel at px.
        auto vote = [&](size_t px, size_t j) {
            const uint32_t from = first[j], to = first[j + 1];
            cast += to - from;
            if (innerRow && static_cast<int64_t>(px) >= innerX0 && px < columns) {
                uint8_t* const mine = votes.get() + static_cast<size_t>(py) * columns + px;
                for (uint32_t a = from; a < to; ++a) --*(mine - offsets[a]);
                return;
            }
            for (uint32_t a = from; a < to; ++a) {
                const int64_t x = static_cast<int64_t>(px) - byColor[a].c, y = int64_t{py} - byColor[a].r;
                if (x < 0 || y < 0 || x >= static_cast<int64_t>(columns) || y >= static_cast<int64_t>(rows))
                    continue;
                --votes[static_cast<size_t>(y) * columns + static_cast<size_t>(x)];
            }
        };
        if (filter) {
            const size_t found =
                matchKernels.matchBytes(row, static_cast<size_t>(W), *filter, hit.get(), hitAt.get(), hitValue.get());
            for (size_t i = 0; i < found; ++i) {
                const size_t px = hitAt[i];
                if (blocked && blocked[px]) continue;
                classes->forEach(hitValue[i], [&](size_t j) { vote(px, j); });
            }
            if (cast > limit) {
                votes.reset();
                return;
            }
            continue;
        }
        if (!matcher->matchRow(row, static_cast<size_t>(W), hit.get())) continue;
        for (size_t at = 0; at < static_cast<size_t>(W); at += 8) {
            // Hits are few: eight bytes at a time are passed over.
            uint64_t word;
            std::memcpy(&word, hit.get() + at, 8);
            for (; word; word &= word - 1) {
                const size_t px = at + static_cast<size_t>(__builtin_ctzll(word)) / 8;
                if (blocked && blocked[px]) continue;
                if (classes)
                    classes->forEach(row[px], [&](size_t j) { vote(px, j); });
                else
                    vote(px, static_cast<size_t>(std::lower_bound(colors, colorsEnd, row[px]) - colors));
            }
            if (cast > limit) {
                votes.reset();
                return;
            }
        }
    }
}

}  // namespace vx
