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
void pickAnchors(const PixelView& snapshot, const ImageQuery& q, const uint32_t* care, size_t k,
                 Vector<Anchor>& anchors) {
    const PixelView& pic = q.m_Picture;
    {
        // The sample: a grid of rows and columns spread over the snapshot.
        Vector<uint32_t> sample;
        const int32_t rows = std::min(snapshot.m_Height, kSampleRows),
                      cols = std::min(snapshot.m_Width, kSampleColumns);
        for (int32_t i = 0; i < rows; ++i)
            for (int32_t j = 0; j < cols; ++j)
                sample.push_back(snapshot.at(static_cast<int32_t>(int64_t{j} * snapshot.m_Width / cols),
                                             static_cast<int32_t>(int64_t{i} * snapshot.m_Height / rows)));
        const MatchKernels& count = matchKernelsFor(q.m_Cpu);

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
        const size_t n = static_cast<size_t>(pic.m_Width) * static_cast<size_t>(pic.m_Height);
        Vector<uint32_t> few;
        for (size_t i = 0; i < n && few.size() <= kFineColors; ++i)
            if (care[i] && std::find(few.begin(), few.end(), pic.m_Pixels[i]) == few.end())
                few.push_back(pic.m_Pixels[i]);
        if (q.m_Shade == 0 && !few.empty() && few.size() <= kFineColors) {
            const ImageKernels& kernels = imageKernelsFor(q.m_Cpu);
            const size_t W = static_cast<size_t>(snapshot.m_Width);
            Vector<uint8_t> index(W);
            Vector<uint32_t> counts(few.size() + 1, 0);
            uint32_t sampled = 0;
            for (int32_t sampledRow = 0; sampledRow < snapshot.m_Height; sampledRow += kFineRowStep) {
                kernels.m_ColorIndex(snapshot.row(sampledRow), nullptr, W, few.data(), few.size(),
                                     index.data());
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
            const uint64_t n = q.m_Shade == 0
                                   ? count.m_CountExact(sample.data(), sample.size(), color)
                                   : count.m_CountShade(sample.data(), sample.size(), color, q.m_Shade);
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
            const uint32_t p = pic.m_Pixels[i];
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
            const size_t width = static_cast<size_t>(pic.m_Width), first = keys[0].second;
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
            anchors.push_back(Anchor{static_cast<int32_t>(at % static_cast<uint32_t>(pic.m_Width)),
                                     static_cast<int32_t>(at / static_cast<uint32_t>(pic.m_Width)),
                                     pic.m_Pixels[at],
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
void castVotes(const PixelView& snapshot, const ImageQuery& q, const Vector<Anchor>& voters,
               Buffer<uint8_t>& votes) {
    votes.reset();
    const int32_t W = snapshot.m_Width;
    const size_t columns = static_cast<size_t>(W - q.m_Picture.m_Width) + 1,
                 rows = static_cast<size_t>(snapshot.m_Height - q.m_Picture.m_Height) + 1;
    Vector<Anchor> byColor(voters);
    std::sort(byColor.begin(), byColor.end(),
              [](const Anchor& a, const Anchor& b) { return a.m_Color < b.m_Color; });
    // The voters' distinct colours, sorted; colour j's voters are byColor[first[j], first[j + 1]),
    // and each one's vote lands `offset` bytes before the vote byte of the pixel's own position.
    Owned<ListedColors> list = makeOwned<ListedColors>();
    Vector<uint32_t> first, offset;
    for (size_t i = 0; i < byColor.size(); ++i) {
        if (i == 0 || byColor[i].m_Color != byColor[i - 1].m_Color) {
            list->m_Colors[list->m_Count++] = byColor[i].m_Color;
            first.push_back(static_cast<uint32_t>(i));
        }
        offset.push_back(static_cast<uint32_t>(static_cast<size_t>(byColor[i].m_R) * columns +
                                               static_cast<size_t>(byColor[i].m_C)));
    }
    first.push_back(static_cast<uint32_t>(byColor.size()));
    const uint32_t *const colors = list->m_Colors, *const colorsEnd = colors + list->m_Count;
    MatchRule rule;
    rule.m_Mode = MatchRule::kAnyListed;
    rule.m_List = list.get();
    rule.m_Tables = q.m_Tables;
    rule.m_Cpu = q.m_Cpu;
    Owned<PixelMatcher> matcher =
        makeOwned<PixelMatcher>(rule, static_cast<size_t>(W) * static_cast<size_t>(snapshot.m_Height));
    const size_t padded = (static_cast<size_t>(W) + 7) / 8 * 8;
    auto hit = tryAllocate<uint8_t>(padded);
    votes = tryAllocate<uint8_t>(columns * rows);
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
    const int64_t innerX0 = q.m_Picture.m_Width - 1, innerY0 = q.m_Picture.m_Height - 1;
    for (int32_t py = 0; py < snapshot.m_Height; ++py) {
        const uint32_t* row = snapshot.row(py);
        if (!matcher->matchRow(row, static_cast<size_t>(W), hit.get())) continue;
        const uint8_t* blocked =
            q.m_Blocked ? q.m_Blocked + static_cast<size_t>(py) * static_cast<size_t>(W) : nullptr;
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
                    const int64_t x = static_cast<int64_t>(px) - byColor[a].m_C,
                                  y = int64_t{py} - byColor[a].m_R;
                    if (x < 0 || y < 0 || x >= static_cast<int64_t>(columns) || y >= static_cast<int64_t>(rows))
                        continue;
                    --votes[static_cast<size_t>(y) * columns + static_cast<size_t>(x)];
                }
            }
        }
    }
}

}  // namespace vx
