#include "search/image_anchors.h"

#include <algorithm>
#include <cstring>
#include <utility>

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

// The exact search with misses: each snapshot pixel of a voter's colour (found with the match layer's
// list matcher, over a table of the voters' colours) votes for the placement that puts that voter on
// it. A placement's count starts at the number of voters and loses one per vote: it ends as the
// voters it misses, no more than all its misses. `votes` stays empty, and the anchors' counts decide,
// when the memory for the votes cannot be had (they are a shortcut the search can do without) or the
// colours prove common (voting would then cost more).
void CastVotes(const PixelView& snapshot, const ImageQuery& q, const Vector<Anchor>& voters,
               Buffer<uint8_t>& votes) {
    votes.reset();
    const int32_t W = snapshot.width;
    const size_t columns = static_cast<size_t>(W - q.picture.width) + 1,
                 rows = static_cast<size_t>(snapshot.height - q.picture.height) + 1;
    Vector<Anchor> byColor(voters);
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
    MatchRule rule;
    rule.mode = MatchRule::kAnyListed;
    rule.list = list.get();
    rule.tables = q.tables;
    rule.cpu = q.cpu;
    Owned<PixelMatcher> matcher =
        makeOwned<PixelMatcher>(rule, static_cast<size_t>(W) * static_cast<size_t>(snapshot.height));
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
    for (int32_t py = 0; py < snapshot.height; ++py) {
        const uint32_t* row = snapshot.row(py);
        if (!matcher->matchRow(row, static_cast<size_t>(W), hit.get())) continue;
        const uint8_t* blocked =
            q.blocked ? q.blocked + static_cast<size_t>(py) * static_cast<size_t>(W) : nullptr;
        const bool innerRow = py >= innerY0 && static_cast<size_t>(py) < rows;
        for (size_t at = 0; at < static_cast<size_t>(W); at += 8) {
            // Hits are few: eight bytes at a time are passed over.
            uint64_t word;
            std::memcpy(&word, hit.get() + at, 8);
            for (; word; word &= word - 1) {
                const size_t px = at + static_cast<size_t>(__builtin_ctzll(word)) / 8;
                if (blocked && blocked[px]) continue;
                const size_t j = static_cast<size_t>(std::lower_bound(colors, colorsEnd, row[px]) - colors);
                const uint32_t from = first[j], to = first[j + 1];
                cast += to - from;
                if (cast > limit) {
                    votes.reset();
                    return;
                }
                if (innerRow && static_cast<int64_t>(px) >= innerX0 && px < columns) {
                    uint8_t* const mine = votes.get() + static_cast<size_t>(py) * columns + px;
                    const uint32_t* const offsets = offset.data();
                    for (uint32_t a = from; a < to; ++a) --*(mine - offsets[a]);
                    continue;
                }
                for (uint32_t a = from; a < to; ++a) {
                    const int64_t x = static_cast<int64_t>(px) - byColor[a].c, y = int64_t{py} - byColor[a].r;
                    if (x < 0 || y < 0 || x >= static_cast<int64_t>(columns) || y >= static_cast<int64_t>(rows))
                        continue;
                    --votes[static_cast<size_t>(y) * columns + static_cast<size_t>(x)];
                }
            }
        }
    }
}

}  // namespace vx
