#include "search/image_scan.h"
#include "frame/int_math.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "match/colors.h"
#include "match/match_kernels.h"
#include "search/image_kernels.h"

namespace vx {

namespace {

// The miss counts of the anchor pass are bytes: at most this many anchors.
constexpr int64_t kMaxAnchors = 250;
// Pictures of at most kFineColors colours are judged on every kFineRowStep-th snapshot row.
constexpr size_t kFineColors = 16;
constexpr int32_t kFineRowStep = 16;
// Snapshot pixels sampled to judge how common each picture colour is.
constexpr int32_t kSampleRows = 16, kSampleColumns = 32;
// Distinct picture colours whose frequency is judged; later ones count as common.
constexpr size_t kJudgedColors = 256;

struct Anchor {
    int32_t c, r;
    uint32_t color;
    double share = 0;  // the share of the snapshot's sample that passes against the colour
};

// The distance of placement (x, y) from the reference.
struct Distance {
    int64_t refX, refY;
    bool isometric;
    int64_t operator()(int64_t x, int64_t y) const { return PointDistance(refX - x, refY - y, isometric); }
};

// Narrows [lo, hi] (given as the whole row) to the columns of row y nearer than `best`; false when
// none is. The distance does not grow towards the reference's column and does not shrink away from
// it, so both ends are found by bisection.
bool NearColumns(const Distance& d, int64_t y, int64_t best, int64_t& lo, int64_t& hi) {
    const int64_t xc = std::clamp(d.refX, lo, hi);
    if (d(xc, y) >= best) return false;
    int64_t a = lo, b = xc;
    while (a < b) {
        const int64_t m = a + (b - a) / 2;
        if (d(m, y) < best)
            b = m;
        else
            a = m + 1;
    }
    lo = a;
    a = xc;
    b = hi;
    while (a < b) {
        const int64_t m = a + (b - a + 1) / 2;
        if (d(m, y) < best)
            a = m;
        else
            b = m - 1;
    }
    hi = a;
    return true;
}

// The first column of [lo, hi] at the row's smallest distance.
int64_t FirstNearest(const Distance& d, int64_t y, int64_t lo, int64_t hi) {
    const int64_t xc = std::clamp(d.refX, lo, hi), dc = d(xc, y);
    int64_t a = lo, b = xc;
    while (a < b) {
        const int64_t m = a + (b - a) / 2;
        if (d(m, y) <= dc)
            b = m;
        else
            a = m + 1;
    }
    return a;
}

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
            for (int32_t Y = 0; Y < snapshot.height; Y += kFineRowStep) {
                kernels.colorIndex(snapshot.row(Y), nullptr, W, few.data(), few.size(), index.data());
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
    // A pixel at (X, Y) in this box gives every voter of its colour a placement inside the snapshot:
    // its votes need no bounds check.
    const int64_t innerX0 = q.picture.width - 1, innerY0 = q.picture.height - 1;
    for (int32_t Y = 0; Y < snapshot.height; ++Y) {
        const uint32_t* row = snapshot.row(Y);
        if (!matcher->matchRow(row, static_cast<size_t>(W), hit.get())) continue;
        const uint8_t* blocked =
            q.blocked ? q.blocked + static_cast<size_t>(Y) * static_cast<size_t>(W) : nullptr;
        const bool innerRow = Y >= innerY0 && static_cast<size_t>(Y) < rows;
        for (size_t at = 0; at < static_cast<size_t>(W); at += 8) {
            // Hits are few: eight bytes at a time are passed over.
            uint64_t word;
            std::memcpy(&word, hit.get() + at, 8);
            for (; word; word &= word - 1) {
                const size_t X = at + static_cast<size_t>(__builtin_ctzll(word)) / 8;
                if (blocked && blocked[X]) continue;
                const size_t j = static_cast<size_t>(std::lower_bound(colors, colorsEnd, row[X]) - colors);
                const uint32_t from = first[j], to = first[j + 1];
                cast += to - from;
                if (cast > limit) {
                    votes.reset();
                    return;
                }
                if (innerRow && static_cast<int64_t>(X) >= innerX0 && X < columns) {
                    uint8_t* const mine = votes.get() + static_cast<size_t>(Y) * columns + X;
                    const uint32_t* const offsets = offset.data();
                    for (uint32_t a = from; a < to; ++a) --*(mine - offsets[a]);
                    continue;
                }
                for (uint32_t a = from; a < to; ++a) {
                    const int64_t x = static_cast<int64_t>(X) - byColor[a].c, y = int64_t{Y} - byColor[a].r;
                    if (x < 0 || y < 0 || x >= static_cast<int64_t>(columns) || y >= static_cast<int64_t>(rows))
                        continue;
                    --votes[static_cast<size_t>(y) * columns + static_cast<size_t>(x)];
                }
            }
        }
    }
}

// ---- the exact search's bound: rows of the picture as units ----

// Arithmetic modulo the prime 2^61 - 1.
constexpr uint64_t kMod = (uint64_t{1} << 61) - 1;

uint64_t MulMod(uint64_t a, uint64_t b) {
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    uint64_t r = (static_cast<uint64_t>(p) & kMod) + static_cast<uint64_t>(p >> 61);
    r = (r & kMod) + (r >> 61);
    return r >= kMod ? r - kMod : r;
}

// a + b for a, b below the modulus.
inline uint64_t AddMod(uint64_t a, uint64_t b) { return a + b >= kMod ? a + b - kMod : a + b; }

// A pixel as the row hashes take it: 1 + its 32 bits, or 0 when excluded, which no picture pixel is.
inline uint64_t HashValue(uint32_t p, const uint8_t* blocked) {
    return blocked && *blocked ? 0 : uint64_t{p} + 1;
}

// The failure links of the Knuth-Morris-Pratt automaton over the picture rows' names.
void FailureLinks(const Vector<int32_t>& name, Vector<int32_t>& fail) {
    for (size_t i = 1, k = 0; i < name.size(); ++i) {
        while (k > 0 && name[i] != name[k]) k = static_cast<size_t>(fail[k - 1]);
        if (name[i] == name[k]) ++k;
        fail[i] = static_cast<int32_t>(k);
    }
}

// The exact search when every picture pixel counts, in time linear in the snapshot whatever the
// content: each window of w pixels of a snapshot row gets a polynomial hash (rolled along the row),
// which names the picture row it equals, if any; per column, a Knuth-Morris-Pratt automaton reads
// those names down the rows and reports the placements whose h rows all agree. Hashes can collide,
// so the winner is checked pixel by pixel; `base` picks the hash.
void RowHashScan(const PixelView& snapshot, const ImageQuery& q, uint64_t base, ImageMatch* out) {
    *out = ImageMatch{};
    const PixelView& pic = q.picture;
    const int32_t W = snapshot.width, w = pic.width, h = pic.height;
    const size_t columns = static_cast<size_t>(W - w) + 1;
    {
        // The picture rows' hashes and names (the first row equal to each), and the names' failure links.
        Vector<uint64_t> rowHash(static_cast<size_t>(h));
        Vector<int32_t> name(static_cast<size_t>(h)), fail(static_cast<size_t>(h), 0);
        for (int32_t r = 0; r < h; ++r) {
            uint64_t v = 0;
            for (int32_t c = 0; c < w; ++c) v = AddMod(MulMod(v, base), uint64_t{pic.at(c, r)} + 1);
            rowHash[static_cast<size_t>(r)] = v;
            int32_t k = 0;
            while (rowHash[static_cast<size_t>(k)] != v) ++k;
            name[static_cast<size_t>(r)] = k;
        }
        FailureLinks(name, fail);
        // Hash to name, open addressing over a power of two at least twice the rows.
        size_t slots = 1;
        while (slots < 2 * static_cast<size_t>(h)) slots <<= 1;
        Vector<uint64_t> keys(slots, 0);
        Vector<int32_t> names(slots, -1);
        for (int32_t r = 0; r < h; ++r) {
            size_t at = static_cast<size_t>(rowHash[static_cast<size_t>(r)] * 0x9E3779B97F4A7C15u >> 40) &
                        (slots - 1);
            while (names[at] >= 0 && keys[at] != rowHash[static_cast<size_t>(r)]) at = (at + 1) & (slots - 1);
            keys[at] = rowHash[static_cast<size_t>(r)];
            if (names[at] < 0) names[at] = name[static_cast<size_t>(r)];
        }
        auto nameOf = [&](uint64_t v) {
            size_t at = static_cast<size_t>(v * 0x9E3779B97F4A7C15u >> 40) & (slots - 1);
            while (names[at] >= 0) {
                if (keys[at] == v) return names[at];
                at = (at + 1) & (slots - 1);
            }
            return int32_t{-1};
        };
        uint64_t top = 1;  // base^(w - 1): the weight of the pixel leaving the window
        for (int32_t c = 1; c < w; ++c) top = MulMod(top, base);

        Vector<int32_t> state(columns, 0);
        const Distance distance{q.refX, q.refY, q.isometric};
        int64_t best = kNoDistance;
        for (int32_t Y = 0; Y < snapshot.height; ++Y) {
            const uint32_t* row = snapshot.row(Y);
            const uint8_t* blocked =
                q.blocked ? q.blocked + static_cast<size_t>(Y) * static_cast<size_t>(W) : nullptr;
            uint64_t v = 0;
            for (int32_t c = 0; c < w; ++c)
                v = AddMod(MulMod(v, base), HashValue(row[c], blocked ? blocked + c : nullptr));
            for (size_t x = 0; x < columns; ++x) {
                if (x > 0) {  // roll: the pixel x - 1 leaves, the pixel x + w - 1 enters
                    const uint64_t out_ =
                        MulMod(HashValue(row[x - 1], blocked ? blocked + x - 1 : nullptr), top);
                    v = AddMod(v, kMod - out_);
                    v = AddMod(MulMod(v, base),
                               HashValue(row[x + static_cast<size_t>(w) - 1], blocked ? blocked + x + w - 1 : nullptr));
                }
                const int32_t id = nameOf(v);
                int32_t& k = state[x];
                while (k > 0 && id != name[static_cast<size_t>(k)]) k = fail[static_cast<size_t>(k - 1)];
                if (id == name[static_cast<size_t>(k)] && id >= 0) ++k;
                if (k == h) {
                    // Placements end their last row here in row order: only a strictly nearer one
                    // replaces the best.
                    const int64_t y = int64_t{Y} - h + 1, d = distance(static_cast<int64_t>(x), y);
                    if (d < best) {
                        best = d;
                        out->found = true;
                        out->x = static_cast<int32_t>(x);
                        out->y = static_cast<int32_t>(y);
                    }
                    k = fail[static_cast<size_t>(h - 1)];
                }
            }
        }
    }
}

// The rows-as-units scan with its winner checked pixel by pixel; a winner that a hash collision made
// is dropped by scanning again with another hash.
void BoundedScan(const PixelView& snapshot, const ImageQuery& q, const ImageKernels& kernels,
                 const uint32_t* care, ImageMatch* out) {
    const PixelView& pic = q.picture;
    const size_t w = static_cast<size_t>(pic.width);
    constexpr uint64_t kFirstBase = 0x1F3D5B79A2C4E601u;
    static_assert(kFirstBase < kMod, "a base is a residue");
    for (uint64_t base = kFirstBase;; base = MulMod(base, base) | 3) {
        RowHashScan(snapshot, q, base, out);
        if (!out->found) return;
        uint32_t missed = 0;
        for (int32_t r = 0; r < pic.height; ++r) {
            const size_t at = static_cast<size_t>(out->y + r) * static_cast<size_t>(snapshot.width) +
                              static_cast<size_t>(out->x);
            missed += kernels.rowMisses(snapshot.pixels + at, q.blocked ? q.blocked + at : nullptr,
                                        pic.row(r), care + static_cast<size_t>(r) * w, w, 0);
        }
        if (missed == 0) return;
    }
}

// ---- every match at once: rows of the picture as units, each unit checked ----

// The exact search with every pixel counting, for every match, in time linear in the snapshot whatever
// the content: RowHashScan's automaton, with each window of a snapshot row checked once, pixel by
// pixel, against the picture row its hash names. Picture rows are named by their pixels, so a window
// that equals a picture row always gets that row's name, and a checked name is never wrong: the
// answer is exact whatever the hashes do.
void RowHashScanAll(const PixelView& snapshot, const ImageQuery& q, const ImageKernels& kernels,
                    const uint32_t* care, Vector<MatchedPlacement>* all) {
    all->clear();
    const PixelView& pic = q.picture;
    const int32_t W = snapshot.width, w = pic.width, h = pic.height;
    const size_t columns = static_cast<size_t>(W - w) + 1;
    // This scan runs when matches are many: room for every placement at once, not by doubling.
    all->reserve(columns * (static_cast<size_t>(snapshot.height - h) + 1));
    for (uint64_t base = 0x1F3D5B79A2C4E601u % kMod;; base = MulMod(base, base) | 3) {
        // Picture rows: the first row with the same pixels names each. Two different rows with one
        // hash would make the names ambiguous: another hash is taken then.
        Vector<uint64_t> rowHash(static_cast<size_t>(h));
        Vector<int32_t> name(static_cast<size_t>(h)), fail(static_cast<size_t>(h), 0);
        bool ambiguous = false;
        for (int32_t r = 0; r < h && !ambiguous; ++r) {
            uint64_t v = 0;
            for (int32_t c = 0; c < w; ++c) v = AddMod(MulMod(v, base), uint64_t{pic.at(c, r)} + 1);
            rowHash[static_cast<size_t>(r)] = v;
            int32_t k = 0;
            while (rowHash[static_cast<size_t>(k)] != v) ++k;
            name[static_cast<size_t>(r)] = k;
            ambiguous = k != r && !std::equal(pic.row(r), pic.row(r) + w, pic.row(k));
        }
        if (ambiguous) continue;
        FailureLinks(name, fail);
        size_t slots = 1;
        while (slots < 2 * static_cast<size_t>(h)) slots <<= 1;
        Vector<uint64_t> keys(slots, 0);
        Vector<int32_t> names(slots, -1);
        auto home = [&](uint64_t v) { return static_cast<size_t>(v * 0x9E3779B97F4A7C15u >> 40) & (slots - 1); };
        for (int32_t r = 0; r < h; ++r) {
            const uint64_t v = rowHash[static_cast<size_t>(r)];
            size_t at = home(v);
            while (names[at] >= 0 && keys[at] != v) at = (at + 1) & (slots - 1);
            keys[at] = v;
            if (names[at] < 0) names[at] = name[static_cast<size_t>(r)];
        }
        uint64_t top = 1;
        for (int32_t c = 1; c < w; ++c) top = MulMod(top, base);
        Vector<int32_t> state(columns, 0);
        for (int32_t Y = 0; Y < snapshot.height; ++Y) {
            const uint32_t* row = snapshot.row(Y);
            const uint8_t* blocked = q.blocked ? q.blocked + static_cast<size_t>(Y) * static_cast<size_t>(W) : nullptr;
            auto value = [&](size_t c) { return HashValue(row[c], blocked ? blocked + c : nullptr); };
            uint64_t v = 0;
            for (int32_t c = 0; c < w; ++c) v = AddMod(MulMod(v, base), value(static_cast<size_t>(c)));
            for (size_t x = 0; x < columns; ++x) {
                if (x > 0) {
                    v = AddMod(v, kMod - MulMod(value(x - 1), top));
                    v = AddMod(MulMod(v, base), value(x + static_cast<size_t>(w) - 1));
                }
                size_t at = home(v);
                int32_t id = -1;
                for (; names[at] >= 0; at = (at + 1) & (slots - 1))
                    if (keys[at] == v) {
                        id = names[at];
                        break;
                    }
                if (id >= 0 && kernels.rowMisses(row + x, blocked ? blocked + x : nullptr, pic.row(id), care,
                                                 static_cast<size_t>(w), 0) != 0)
                    id = -1;
                int32_t& k = state[x];
                while (k > 0 && id != name[static_cast<size_t>(k)]) k = fail[static_cast<size_t>(k - 1)];
                if (id >= 0 && id == name[static_cast<size_t>(k)]) ++k;
                if (k == h) {
                    all->push_back(MatchedPlacement{static_cast<int32_t>(x), Y - h + 1, 0});
                    k = fail[static_cast<size_t>(h - 1)];
                }
            }
        }
        return;
    }
}

// The scan of ImageScan and ImageScanAll: the nearest match into `out`, or with `all`, every match with
// its misses, in row order.
void Scan(const PixelView& snapshot, const ImageQuery& q, ImageMatch* out, Vector<MatchedPlacement>* all) {
    *out = ImageMatch{};
    const PixelView& pic = q.picture;
    const int32_t W = snapshot.width, w = pic.width, h = pic.height;
    const size_t picturePixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    const ImageKernels& kernels = ImageKernelsFor(q.cpu);

    // Which picture pixels count, as lanes the row kernel masks with.
    const Buffer<uint32_t> care = allocateZeroed<uint32_t>(picturePixels);
    int64_t counted = 0;
    for (size_t i = 0; i < picturePixels; ++i) {
        const bool cares = PictureCares(q, pic.pixels[i]);
        care[i] = cares ? 0xFFFFFFFFu : 0;
        counted += cares;
    }
    // Allowing as many misses as there are pixels that count, every placement matches.
    const bool everyPlacement = q.maxMisses >= counted;
    const bool anchored = !everyPlacement && q.maxMisses + 2 <= kMaxAnchors;
    // Exact searches with misses first let the rarest picture pixels vote (see CastVotes), with
    // m + 2 + 3m/4 voters for m misses allowed; the anchors are the rarest of them. Each voter beyond
    // m + 2 sharpens the cut and costs its colour's count in votes: on a flat picture whose colours
    // are all common, 3m/4 more cost least in all (bench/README.md).
    const int64_t voters = q.maxMisses + 2 + 3 * q.maxMisses / 4;
    const bool voting = anchored && q.shade == 0 && q.maxMisses > 0 && voters <= kMaxAnchors;
    Vector<Anchor> anchors;
    if (anchored)
        PickAnchors(snapshot, q, care.get(), static_cast<size_t>(voting ? voters : q.maxMisses + 2), anchors);

    const int64_t lastX = int64_t{W} - w, lastY = int64_t{snapshot.height} - h;
    const size_t columns = static_cast<size_t>(lastX) + 1, rows = static_cast<size_t>(lastY) + 1;
    const Buffer<uint8_t> misses = allocateZeroed<uint8_t>(columns);
    const Buffer<uint32_t> index = allocateZeroed<uint32_t>(columns);

    Buffer<uint8_t> votes;
    if (voting) {
        // The votes expected from the sample: when they would outnumber the placements, the counts are
        // cheaper (an unjudged colour counts as common).
        double expected = 0;
        for (const Anchor& a : anchors) expected += a.share;
        if (expected * static_cast<double>(snapshot.width) * snapshot.height <=
            2.0 * static_cast<double>(columns) * rows)
            CastVotes(snapshot, q, anchors, votes);
    }
    if (anchors.size() > static_cast<size_t>(q.maxMisses) + 2)
        anchors.resize(static_cast<size_t>(q.maxMisses) + 2);

    const Distance distance{q.refX, q.refY, q.isometric};
    const uint8_t* blocked = q.blocked;
    auto blockedAt = [&](int64_t c, int64_t r) {
        return blocked ? blocked + static_cast<size_t>(r) * static_cast<size_t>(W) + static_cast<size_t>(c)
                       : nullptr;
    };
    // The exact search with every pixel counting has a bound: once verifying candidates has cost more
    // than a few pixels per placement, the rows-as-units scan takes over (its cost does not depend on
    // the content).
    const bool bounded = q.shade == 0 && q.maxMisses == 0 && counted == static_cast<int64_t>(picturePixels);
    uint64_t verified = 0, placements = 0;
    const uint64_t slack = 64 * static_cast<uint64_t>(picturePixels);
    // Counts the misses of placement (x, y) row by row, stopping once there are more than `limit`.
    auto missesOf = [&](int64_t x, int64_t y, int64_t limit) {
        int64_t missed = 0;
        for (int32_t r = 0; r < h; ++r) {
            verified += static_cast<uint64_t>(w);
            missed +=
                kernels.rowMisses(snapshot.row(static_cast<int32_t>(y + r)) + x, blockedAt(x, y + r),
                                  pic.row(r), care.get() + static_cast<size_t>(r) * static_cast<size_t>(w),
                                  static_cast<size_t>(w), q.shade);
            if (missed > limit) break;
        }
        return missed;
    };
    auto matches = [&](int64_t x, int64_t y) { return missesOf(x, y, q.maxMisses) <= q.maxMisses; };

    int64_t best = kNoDistance;
    for (int64_t y = 0; y <= lastY; ++y) {
        // Rows are scanned top to bottom and columns left to right, and only a strictly nearer
        // placement replaces the best: among equals the first in row order stays.
        if (out->found && PointDistance(0, q.refY - y, q.isometric) >= best) {
            if (q.refY - y < 0) break;  // every later row lies farther still
            continue;
        }
        int64_t lo = 0, hi = lastX;
        if (out->found && !NearColumns(distance, y, best, lo, hi)) continue;
        if (all && everyPlacement) {  // every placement, each with all of its misses
            for (int64_t x = 0; x <= lastX; ++x)
                all->push_back(MatchedPlacement{static_cast<int32_t>(x), static_cast<int32_t>(y),
                                                counted == 0 ? 0 : static_cast<int32_t>(missesOf(x, y, INT64_MAX))});
            continue;
        }
        auto take = [&](int64_t x) {
            best = distance(x, y);
            out->found = true;
            out->x = static_cast<int32_t>(x);
            out->y = static_cast<int32_t>(y);
        };
        if (everyPlacement) {
            const int64_t x = FirstNearest(distance, y, lo, hi);
            if (distance(x, y) < best) take(x);
            continue;
        }
        const size_t n = static_cast<size_t>(hi - lo + 1);
        size_t candidates = n;
        if (anchored && q.maxMisses == 0 && !blocked && anchors.size() == 2) {
            const Anchor &a = anchors[0], &b = anchors[1];
            candidates = kernels.bothPass(snapshot.row(static_cast<int32_t>(y + a.r)) + lo + a.c,
                                          snapshot.row(static_cast<int32_t>(y + b.r)) + lo + b.c, n, a.color,
                                          b.color, q.shade, index.get());
        } else if (votes) {
            candidates =
                kernels.atMost(votes.get() + static_cast<size_t>(y) * columns + static_cast<size_t>(lo), n,
                               static_cast<uint8_t>(q.maxMisses), index.get());
        } else if (anchored) {
            std::memset(misses.get(), 0, n);
            for (const Anchor& a : anchors)
                kernels.addMisses(snapshot.row(static_cast<int32_t>(y + a.r)) + lo + a.c,
                                  blockedAt(lo + a.c, y + a.r), n, a.color, q.shade, misses.get());
            candidates = kernels.atMost(misses.get(), n, static_cast<uint8_t>(q.maxMisses), index.get());
        }
        auto rowsAsUnits = [&] {
            if (all)
                RowHashScanAll(snapshot, q, kernels, care.get(), all);
            else
                BoundedScan(snapshot, q, kernels, care.get(), out);
        };
        if (bounded && q.rowsAsUnits && y > 0) return rowsAsUnits();
        for (size_t i = 0; i < candidates; ++i) {
            const int64_t x = lo + (anchored ? index[i] : static_cast<int64_t>(i));
            if (all) {
                const int64_t missed = missesOf(x, y, q.maxMisses);
                if (missed <= q.maxMisses)
                    all->push_back(
                        MatchedPlacement{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(missed)});
            } else if (distance(x, y) < best && matches(x, y)) {
                take(x);
            }
            // Checked after every verification, so that no row of candidates can run past the bound.
            if (bounded && verified > 8 * (placements + i) + slack) return rowsAsUnits();
        }
        placements += n;
    }
}

}  // namespace

void ImageScan(const PixelView& snapshot, const ImageQuery& q, ImageMatch* out) { Scan(snapshot, q, out, nullptr); }

void ImageScanAll(const PixelView& snapshot, const ImageQuery& q, Vector<MatchedPlacement>* all) {
    ImageMatch unused;
    all->clear();
    Scan(snapshot, q, &unused, all);
}

int64_t PlacementMisses(const PixelView& snapshot, const ImageQuery& q, int32_t x, int32_t y) {
    const PixelView& pic = q.picture;
    const ImageKernels& kernels = ImageKernelsFor(q.cpu);
    const size_t w = static_cast<size_t>(pic.width);
    Vector<uint32_t> care(w);
    int64_t missed = 0;
    for (int32_t r = 0; r < pic.height; ++r) {
        for (size_t c = 0; c < w; ++c) care[c] = PictureCares(q, pic.row(r)[c]) ? 0xFFFFFFFFu : 0;
        const size_t at = static_cast<size_t>(y + r) * static_cast<size_t>(snapshot.width) + static_cast<size_t>(x);
        missed += kernels.rowMisses(snapshot.pixels + at, q.blocked ? q.blocked + at : nullptr, pic.row(r), care.data(),
                                    w, q.shade);
    }
    return missed;
}

}  // namespace vx
