/*
 * Builds the references for ImageSetSearchAll and ColorMask by brute force. imageSetSearchAll
 * scores every placement of every picture with RefPlacementMisses, keeps those within MaxMisses,
 * and, unless flag bit 0 is set, keeps only non-overlapping ones chosen greedily. It then orders
 * the survivors by distance and flattens them into records. colorMask tests each slot pixel with
 * RefCounts.
 */
#include "support/reference_set.h"

#include <algorithm>
#include <tuple>

namespace vxref {

namespace {

struct SetCandidate {
    int64_t misses, index, distance, x, y, w, h;
};

}  // namespace

RefRecords imageSetSearchAll(const RefWorld& w, const std::vector<RefSlot>& images, int32_t XRef, int32_t YRef,
                             int32_t ShadeVariation, int32_t TransColor, int32_t MaxMisses, int32_t Flags) {
    const RefSlot& s = w.slot;
    // Only bit 0 of Flags may be set; any other bit refuses the call, as a negative shade or
    // MaxMisses does.
    if (images.empty() || !s.pixels || ShadeVariation < 0 || MaxMisses < 0 || (Flags & ~1) != 0)
        return RefRecords{-1, {}};
    for (const RefSlot& image : images)
        if (!image.pixels) return RefRecords{-1, {}};
    std::vector<SetCandidate> all;
    for (size_t i = 0; i < images.size(); ++i) {
        const RefSlot& image = images[i];
        // Only placements lying wholly inside the slot are tried, so a picture larger than the
        // slot has none.
        for (int64_t y = 0; y + image.height <= s.height; ++y)
            for (int64_t x = 0; x + image.width <= s.width; ++x) {
                const int64_t misses = RefPlacementMisses(w, image, x, y, ShadeVariation, TransColor);
                if (misses > MaxMisses) continue;
                // The centre uses integer halves: a 3-wide picture at x 2 with left 10 gives cx 10
                // + 2 + 1 = 13.
                const int64_t cx = s.left + x + image.width / 2, cy = s.top + y + image.height / 2;
                all.push_back({misses, static_cast<int64_t>(i),
                               RefPointDistance(int64_t{XRef} - cx, int64_t{YRef} - cy, w.isometric), x, y, image.width,
                               image.height});
            }
    }
    std::vector<SetCandidate> kept;
    if ((Flags & 1) != 0) {
        kept = all;
    } else {
        // Greedy priority: fewest misses, then the lower picture index, then the nearest, then row
        // order. A candidate is kept only if it overlaps none already kept, from any picture.
        std::sort(all.begin(), all.end(), [](const SetCandidate& a, const SetCandidate& b) {
            return std::tie(a.misses, a.index, a.distance, a.y, a.x) < std::tie(b.misses, b.index, b.distance, b.y, b.x);
        });
        for (const SetCandidate& c : all) {
            bool overlaps = false;
            for (const SetCandidate& k : kept)
                if (c.x < k.x + k.w && k.x < c.x + c.w && c.y < k.y + k.h && k.y < c.y + c.h) overlaps = true;
            if (!overlaps) kept.push_back(c);
        }
    }
    std::sort(kept.begin(), kept.end(), [](const SetCandidate& a, const SetCandidate& b) {
        return std::tie(a.distance, a.y, a.x, a.index) < std::tie(b.distance, b.y, b.x, b.index);
    });
    RefRecords out;
    for (const SetCandidate& k : kept)
        for (int64_t v : {s.left + k.x, s.top + k.y, k.misses, k.index}) out.records.push_back(static_cast<int32_t>(v));
    out.result = static_cast<int>(kept.size());
    return out;
}

int colorMask(const RefWorld& w, int32_t Color, int32_t ShadeVariation, std::vector<uint8_t>* mask) {
    const RefSlot& s = w.slot;
    if (!s.pixels) return -1;
    mask->assign(static_cast<size_t>(s.width) * static_cast<size_t>(s.height), 0);
    int count = 0;
    for (int32_t r = 0; r < s.height; ++r)
        for (int32_t c = 0; c < s.width; ++c)
            if (RefCounts(w, Color, ShadeVariation, c, r)) {
                (*mask)[static_cast<size_t>(r) * static_cast<size_t>(s.width) + static_cast<size_t>(c)] = 1;
                ++count;
            }
    return count;
}

}  // namespace vxref
