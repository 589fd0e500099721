/*
 * Brute-force reference versions of the library's search-all and region functions, worked out on a
 * RefSlot pixel by pixel. The searches score every placement or window as a Candidate, and
 * `keepApart` keeps the best ones that do not overlap. The region functions mark pixels and
 * `groups` flood-fills them into bounding-box records. Results are flat int32 records: three per
 * match, or five per group. `result` holds their count, or -1 for bad input.
 */
#include "support/reference_all.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace vxref {

namespace {

// Row-major lookup with no bounds check. Callers keep `c` and `r` inside the slot.
uint32_t at(const RefSlot& s, int64_t c, int64_t r) {
    return s.pixels[static_cast<size_t>(r) * static_cast<size_t>(s.width) + static_cast<size_t>(c)];
}

// A candidate of a search: its rectangle, what orders it, and what its record reports.
struct Candidate {
    // Lower rank wins. ImageSearchAll ranks by misses, and GenericColorSearchAll by the negated
    // count, so more matching pixels come first.
    int64_t rank, distance;
    int64_t x, y;  // top-left corner, snapshot-relative
    int64_t value;
};

// Orders by rank, distance, row order; keeps each candidate that overlaps none kept; returns the kept
// ones by distance, then row order.
std::vector<Candidate> keepApart(std::vector<Candidate> all, int64_t w, int64_t h) {
    // A greedy pass in rank order, so an overlapping candidate is dropped only in favour of a
    // better-ranked one.
    std::sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) {
        return std::tie(a.rank, a.distance, a.y, a.x) < std::tie(b.rank, b.distance, b.y, b.x);
    });
    std::vector<Candidate> kept;
    for (const Candidate& c : all) {
        bool overlaps = false;
        for (const Candidate& k : kept)
            if (std::llabs(c.x - k.x) < w && std::llabs(c.y - k.y) < h) overlaps = true;
        if (!overlaps) kept.push_back(c);
    }
    // Output order ignores rank: nearest first, then top-to-bottom and left-to-right.
    std::sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
        return std::tie(a.distance, a.y, a.x) < std::tie(b.distance, b.y, b.x);
    });
    return kept;
}

struct Pixel {
    int64_t c, r;
};

// The record of a group of pixels: bounding box in window coordinates and count, with the first
// pixel in row order for the ordering.
struct Group {
    int64_t left, top, right, bottom, pixels, firstRow, firstColumn;
};

Group groupOf(const std::vector<Pixel>& px, const RefSlot& s) {
    // The extreme start values let the first pixel set every bound.
    Group g{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN, static_cast<int64_t>(px.size()), INT64_MAX, INT64_MAX};
    for (const Pixel& p : px) {
        g.left = std::min(g.left, p.c);
        g.right = std::max(g.right, p.c);
        g.top = std::min(g.top, p.r);
        g.bottom = std::max(g.bottom, p.r);
        if (std::tie(p.r, p.c) < std::tie(g.firstRow, g.firstColumn)) {
            g.firstRow = p.r;
            g.firstColumn = p.c;
        }
    }
    // Bounds become window coordinates. The first pixel stays slot-relative, since it only orders
    // groups.
    g.left += s.left;
    g.right += s.left;
    g.top += s.top;
    g.bottom += s.top;
    return g;
}

// Groups the marked pixels: two are linked when both offsets are at most `reach`; returns the groups
// of at least MinPixels, largest first, then by first pixel in row order.
RefRecords groups(const RefSlot& s, const std::vector<uint8_t>& marked, int64_t reach, int32_t MinPixels) {
    std::vector<Pixel> all;
    for (int64_t r = 0; r < s.height; ++r)
        for (int64_t c = 0; c < s.width; ++c)
            if (marked[static_cast<size_t>(r * s.width + c)]) all.push_back({c, r});
    std::vector<int> group(all.size(), -1);
    std::vector<Group> found;
    // Each pixel not yet grouped starts a new group. The scan is quadratic in the marked count.
    for (size_t i = 0; i < all.size(); ++i) {
        if (group[i] >= 0) continue;
        // Flood fill over every pair.
        std::vector<size_t> todo{i};
        std::vector<Pixel> members;
        group[i] = static_cast<int>(found.size());
        while (!todo.empty()) {
            const size_t k = todo.back();
            todo.pop_back();
            members.push_back(all[k]);
            for (size_t j = 0; j < all.size(); ++j)
                if (group[j] < 0 && std::llabs(all[j].c - all[k].c) <= reach && std::llabs(all[j].r - all[k].r) <= reach) {
                    group[j] = group[i];
                    todo.push_back(j);
                }
        }
        found.push_back(groupOf(members, s));
    }
    // Small groups are dropped only after grouping. Their pixels were already claimed, so they
    // never merge into another group.
    found.erase(std::remove_if(found.begin(), found.end(), [&](const Group& g) { return g.pixels < MinPixels; }),
                found.end());
    std::sort(found.begin(), found.end(), [](const Group& a, const Group& b) {
        // The count is negated, so larger groups sort first.
        return std::make_tuple(-a.pixels, a.firstRow, a.firstColumn) <
               std::make_tuple(-b.pixels, b.firstRow, b.firstColumn);
    });
    RefRecords out;
    out.result = static_cast<int>(found.size());
    for (const Group& g : found)
        for (int64_t v : {g.left, g.top, g.right, g.bottom, g.pixels}) out.records.push_back(static_cast<int32_t>(v));
    return out;
}

}  // namespace

int64_t RefPlacementMisses(const RefWorld& w, const RefSlot& image, int64_t x, int64_t y, int32_t ShadeVariation,
                           int32_t TransColor) {
    // A variation of 0 needs the whole 32-bit value to match, top byte included. Otherwise each of
    // the low three channels may differ by up to `v`.
    const int32_t v = std::min(ShadeVariation, 255);
    int64_t misses = 0;
    for (int64_t r = 0; r < image.height; ++r)
        for (int64_t c = 0; c < image.width; ++c) {
            const uint32_t p = at(image, c, r);
            // A top byte of exactly 1 marks an image pixel that is skipped.
            if ((p >> 24) == 1) continue;  // transparent
            // -1 turns this off. Otherwise the whole 32-bit pixel must equal TransColor.
            if (TransColor != -1 && p == static_cast<uint32_t>(TransColor)) continue;
            const uint32_t s = at(w.slot, x + c, y + r);
            bool passes = v == 0 ? s == p : true;
            for (int shift = 0; v != 0 && shift <= 16; shift += 8)
                if (std::abs(static_cast<int32_t>((s >> shift) & 0xFF) - static_cast<int32_t>((p >> shift) & 0xFF)) > v)
                    passes = false;
            // An excluded slot pixel counts as a miss even when its colour passes.
            if (RefExcluded(w, static_cast<int32_t>(x + c), static_cast<int32_t>(y + r)) || !passes) ++misses;
        }
    return misses;
}

RefRecords ImageSearchAll(const RefWorld& w, const RefSlot& image, int32_t XRef, int32_t YRef,
                          int32_t ShadeVariation, int32_t TransColor, int32_t MaxMisses) {
    const RefSlot& s = w.slot;
    // Returns -1 for absent pixels, a negative variation or MaxMisses, or an image bigger than the
    // slot.
    if (!image.pixels || !s.pixels || ShadeVariation < 0 || MaxMisses < 0 || image.width > s.width ||
        image.height > s.height)
        return RefRecords{-1, {}};
    std::vector<Candidate> all;
    for (int64_t y = 0; y + image.height <= s.height; ++y)
        for (int64_t x = 0; x + image.width <= s.width; ++x) {
            const int64_t misses = RefPlacementMisses(w, image, x, y, ShadeVariation, TransColor);
            if (misses > MaxMisses) continue;
            // The centre rounds down: width 5 puts cx at x + 2, and width 4 at x + 2 as well.
            const int64_t cx = s.left + x + image.width / 2, cy = s.top + y + image.height / 2;
            // Misses serve as rank and as reported value, so fewer misses beat nearness to (XRef,
            // YRef).
            all.push_back({misses, RefPointDistance(int64_t{XRef} - cx, int64_t{YRef} - cy, w.isometric), x, y, misses});
        }
    RefRecords out;
    for (const Candidate& k : keepApart(all, image.width, image.height))
        for (int64_t v : {s.left + k.x, s.top + k.y, k.value}) out.records.push_back(static_cast<int32_t>(v));
    out.result = static_cast<int>(out.records.size() / 3);
    return out;
}

RefRecords GenericColorSearchAll(const RefWorld& w, int32_t Size, int32_t NbPixel, int32_t XRef, int32_t YRef,
                                 int32_t Color, int32_t ShadeVariation) {
    const RefSlot& s = w.slot;
    if (!s.pixels || Size < 1) return RefRecords{-1, {}};
    // The threshold is capped at S*S, so an NbPixel above the window's area asks for every pixel.
    // An NbPixel of 0 or less lets every window through.
    const int64_t S = Size, h = S / 2, R = std::min<int64_t>(NbPixel, S * S);
    std::vector<Candidate> all;
    for (int64_t t = 0; t + S <= s.height; ++t)
        for (int64_t left = 0; left + S <= s.width; ++left) {
            int64_t n = 0;
            for (int64_t r = t; r < t + S; ++r)
                for (int64_t c = left; c < left + S; ++c)
                    n += RefCounts(w, Color, ShadeVariation, static_cast<int32_t>(c), static_cast<int32_t>(r));
            if (n < R) continue;
            // The column leans left and the row leans down on even sizes. With S = 4 and h = 2,
            // the centre is (left + 1, t + 2); with S = 5 it is (left + 2, t + 2).
            const int64_t cx = s.left + left + S - 1 - h, cy = s.top + t + h;  // the window's centre
            all.push_back({-n, RefPointDistance(int64_t{XRef} - cx, int64_t{YRef} - cy, w.isometric), left, t, n});
        }
    RefRecords out;
    for (const Candidate& k : keepApart(all, S, S)) {
        // Where GenericColorSearch reports the window: the centre of gravity of the matching pixels
        // around it (ColorMatch, excluded pixels left out), else its centre.
        int64_t c = k.x + S - 1 - h, r = k.y + h;
        // The centroid is taken over the window's span plus a 2-pixel margin, clipped to the slot.
        // Integer division truncates toward zero, e.g. 7 / 2 gives 3.
        if (S > 1 && k.value > 0) {
            int64_t n = 0, sc = 0, sr = 0;
            for (int64_t cc = std::max<int64_t>(c - h - 2, 0); cc <= std::min<int64_t>(c + h + 2, s.width - 1); ++cc)
                for (int64_t rr = std::max<int64_t>(r - h - 2, 0); rr <= std::min<int64_t>(r + h + 2, s.height - 1); ++rr) {
                    if (RefExcluded(w, static_cast<int32_t>(cc), static_cast<int32_t>(rr))) continue;
                    if (!RefColorMatch(w, at(s, cc, rr), Color, ShadeVariation)) continue;
                    ++n;
                    sc += cc;
                    sr += rr;
                }
            if (n > 0) {
                c = sc / n;
                r = sr / n;
            }
        }
        for (int64_t v : {s.left + c, s.top + r, k.value}) out.records.push_back(static_cast<int32_t>(v));
    }
    out.result = static_cast<int>(out.records.size() / 3);
    return out;
}

RefRecords ColorRegions(const RefWorld& w, int32_t Color, int32_t ShadeVariation, int32_t MinPixels) {
    const RefSlot& s = w.slot;
    if (!s.pixels) return RefRecords{-1, {}};
    // One byte per pixel holding what RefCounts returns for it. Any nonzero value marks the pixel.
    std::vector<uint8_t> marked(static_cast<size_t>(s.width) * static_cast<size_t>(s.height));
    for (int32_t r = 0; r < s.height; ++r)
        for (int32_t c = 0; c < s.width; ++c)
            marked[static_cast<size_t>(r) * static_cast<size_t>(s.width) + static_cast<size_t>(c)] =
                RefCounts(w, Color, ShadeVariation, c, r);
    // Reach 1: only touching pixels, diagonals included, form a region.
    return groups(s, marked, 1, MinPixels);
}

RefRecords ChangedRegions(const RefWorld& w, const uint32_t* second, int32_t Gap, int32_t MinPixels) {
    const RefSlot& s = w.slot;
    if (!s.pixels || !second || Gap < 0) return RefRecords{-1, {}};
    std::vector<uint8_t> marked(static_cast<size_t>(s.width) * static_cast<size_t>(s.height));
    for (int32_t r = 0; r < s.height; ++r)
        for (int32_t c = 0; c < s.width; ++c) {
            const size_t i = static_cast<size_t>(r) * static_cast<size_t>(s.width) + static_cast<size_t>(c);
            // A pixel is marked when it differs from the second buffer and is not excluded. The
            // second buffer must have the slot's size.
            marked[i] = s.pixels[i] != second[i] && !RefExcluded(w, c, r);
        }
    // Done in 64 bits, so a Gap of INT32_MAX does not overflow. Gap unmarked pixels between two
    // changed ones still link them.
    return groups(s, marked, int64_t{Gap} + 1, MinPixels);
}

int ImageMisses(const RefWorld& w, const RefSlot& image, int32_t X, int32_t Y, int32_t ShadeVariation,
                int32_t TransColor) {
    const RefSlot& s = w.slot;
    // Converts window coordinates to slot-relative ones in 64 bits, so extreme X or left values
    // cannot overflow.
    const int64_t x = int64_t{X} - s.left, y = int64_t{Y} - s.top;
    // Returns -1 when the image would stick out of the slot on any side.
    if (!image.pixels || !s.pixels || ShadeVariation < 0 || x < 0 || y < 0 || x + image.width > s.width ||
        y + image.height > s.height)
        return -1;
    return static_cast<int>(RefPlacementMisses(w, image, x, y, ShadeVariation, TransColor));
}

}  // namespace vxref
