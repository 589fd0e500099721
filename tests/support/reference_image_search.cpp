/*
 * Reference picture search and crop over a RefWorld slot. ImageSearch tries every placement of the
 * picture that fits inside the snapshot. At each placement it counts misses over the picture's
 * non-transparent pixels with at, excluded and passes, then keeps the acceptable placement nearest
 * the reference point. CropPixels copies an inclusive window rectangle out of a slot, row by row.
 */
#include "support/reference_image_search.h"

#include <cstdlib>

namespace vxref {

namespace {

uint32_t at(const RefSlot& s, int64_t c, int64_t r) {
    return s.pixels[static_cast<size_t>(r) * static_cast<size_t>(s.width) + static_cast<size_t>(c)];
}

bool excluded(const RefWorld& w, int64_t c, int64_t r) {
    const int64_t x = c + w.slot.left, y = r + w.slot.top;
    for (const RefArea& a : w.areas)
        if (a.wnd == w.slot.wnd && a.left <= x && a.top <= y && x <= a.right && y <= a.bottom) return true;
    return false;
}

// Exact: all 32 bits. Otherwise red, green and blue each within v; the top bytes do not matter.
bool passes(uint32_t s, uint32_t p, int32_t v) {
    if (v == 0) return s == p;
    // Shifts 0, 8 and 16 cover blue, green and red; the top byte is never compared here.
    for (int shift = 0; shift <= 16; shift += 8) {
        const int32_t d =
            static_cast<int32_t>((s >> shift) & 0xFF) - static_cast<int32_t>((p >> shift) & 0xFF);
        if (std::abs(d) > v) return false;
    }
    return true;
}

}  // namespace

RefImageSearch ImageSearch(const RefWorld& w, const RefSlot& image, int32_t X, int32_t Y,
                           int32_t ShadeVariation, int32_t TransColor, int32_t MaxMisses) {
    RefImageSearch out;
    out.X = X;
    out.Y = Y;
    const RefSlot& s = w.slot;
    // A refused search leaves X and Y as passed, already set above.
    if (!image.pixels || !s.pixels || ShadeVariation < 0 || MaxMisses < 0 || image.width > s.width ||
        image.height > s.height) {
        out.refused = true;
        return out;
    }
    // RefPointDistance never exceeds INT64_MAX - 1, so the first placement within MaxMisses always
    // replaces this start value.
    int64_t best = INT64_MAX;
    for (int64_t y = 0; y + image.height <= s.height; ++y) {
        for (int64_t x = 0; x + image.width <= s.width; ++x) {
            int64_t misses = 0;
            for (int64_t r = 0; r < image.height; ++r) {
                for (int64_t c = 0; c < image.width; ++c) {
                    const uint32_t p = at(image, c, r);
                    // A top byte of 1 marks a transparent picture pixel, and TransColor is
                    // compared on all 32 bits; an excluded snapshot pixel counts as a miss.
                    if ((p >> 24) == 1) continue;  // transparent
                    if (TransColor != -1 && p == static_cast<uint32_t>(TransColor)) continue;
                    if (excluded(w, x + c, y + r) || !passes(at(s, x + c, y + r), p, ShadeVariation))
                        ++misses;
                }
            }
            if (misses > MaxMisses) continue;
            // Distance is measured to the placement's centre in window coordinates: a 5-wide
            // picture at column 10 of a slot whose left is 100 gives cx 112. The strict < keeps
            // the first placement in row order on ties, and X, Y report the top-left corner.
            const int64_t cx = s.left + x + image.width / 2, cy = s.top + y + image.height / 2;
            const int64_t d = RefPointDistance(int64_t{X} - cx, int64_t{Y} - cy, w.isometric);
            if (d < best) {
                best = d;
                out.result = 1;
                out.X = static_cast<int32_t>(s.left + x);
                out.Y = static_cast<int32_t>(s.top + y);
            }
        }
    }
    return out;
}

std::vector<uint32_t> CropPixels(const RefSlot& s, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    std::vector<uint32_t> out;
    const int64_t sRight = int64_t{s.left} + s.width - 1, sBottom = int64_t{s.top} + s.height - 1;
    // A reversed rectangle, or one reaching outside the slot, gives an empty vector; left = s.left
    // with right = s.left + 2 gives three pixels per row.
    if (!s.pixels || left > right || top > bottom || left < s.left || top < s.top || right > sRight ||
        bottom > sBottom)
        return out;
    for (int64_t y = top; y <= bottom; ++y)
        for (int64_t x = left; x <= right; ++x) out.push_back(at(s, x - s.left, y - s.top));
    return out;
}

}  // namespace vxref
