/*
 * Reference colour searches over a RefWorld slot. GenericColorSearch scores either single pixels
 * or every Size-by-Size window. It counts pixels through the counts table, keeping per-column
 * tallies that slide down one row at a time. It picks a window by its distance from the reference
 * point, then refines the answer to a centre of gravity. The pixel, list and progressive searches
 * call it with fixed arguments; ColorCount counts on its own. The Ref-prefixed functions expose
 * the matching rules to tests.
 */
#include "support/reference_search.h"

#include <cstdlib>

namespace vxref {

namespace {

// Above any value RefPointDistance returns, so any scored candidate beats it.
constexpr int64_t kNoDistance = INT64_MAX;
constexpr int64_t kFarDistance = INT64_MAX - 1;

int32_t channel(uint32_t v, int shift) { return static_cast<int32_t>((v >> shift) & 0xFF); }

// Red, then green, then blue: each difference at most v.
bool shadeMatch(uint32_t a, uint32_t b, int32_t v) {
    if (std::abs(channel(a, 16) - channel(b, 16)) > v) return false;
    if (std::abs(channel(a, 8) - channel(b, 8)) > v) return false;
    if (std::abs(channel(a, 0) - channel(b, 0)) > v) return false;
    return true;
}

bool colorInList(const RefWorld& w, uint32_t p) {
    for (uint32_t e : w.colors)
        if (e == p) return true;
    return false;
}

bool shadeInList(const RefWorld& w, uint32_t p, int32_t v) {
    for (uint32_t e : w.colors)
        if (shadeMatch(e, p, v)) return true;
    return false;
}

bool colorMatch(const RefWorld& w, uint32_t p, int32_t Color, int32_t v) {
    if (Color == -1 && v == 0) return colorInList(w, p);
    if (Color == -1) return shadeInList(w, p, v);
    if (v == 0) return p == static_cast<uint32_t>(Color);
    return shadeMatch(p, static_cast<uint32_t>(Color), v);
}

bool isExcludedInSnapShot(const RefWorld& w, int32_t c, int32_t r) {
    const int32_t x = c + w.slot.left, y = r + w.slot.top;
    for (const RefArea& a : w.areas)
        if (a.wnd == w.slot.wnd && a.left <= x && a.top <= y && x <= a.right && y <= a.bottom) return true;
    return false;
}

uint32_t pixel(const RefSlot& s, int32_t c, int32_t r) {
    return s.pixels[static_cast<size_t>(r) * static_cast<size_t>(s.width) + static_cast<size_t>(c)];
}

// The MatchMode table, decided again for every pixel.
bool counts(const RefWorld& w, int mode, int32_t Color, int32_t v, int32_t c, int32_t r) {
    // Mode bit 4 adds the excluded-area test, 2 picks shade matching and 1 the colour list: areas,
    // shade 5 and Color -1 give 7, the default branch.
    const uint32_t p = pixel(w.slot, c, r);
    switch (mode) {
        case 0:
            return p == static_cast<uint32_t>(Color);
        case 1:
            return colorInList(w, p);
        case 2:
            return shadeMatch(p, static_cast<uint32_t>(Color), v);
        case 3:
            return shadeInList(w, p, v);
        case 4:
            return !isExcludedInSnapShot(w, c, r) && p == static_cast<uint32_t>(Color);
        case 5:
            return !isExcludedInSnapShot(w, c, r) && colorInList(w, p);
        case 6:
            return !isExcludedInSnapShot(w, c, r) && shadeMatch(p, static_cast<uint32_t>(Color), v);
        default:
            return !isExcludedInSnapShot(w, c, r) && shadeInList(w, p, v);
    }
}

int32_t clamp32(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

}  // namespace

int64_t RefPointDistance(int64_t dx, int64_t dy, bool isometric) {
    __int128 d;
    // Isometric: |2dy - dx| + |2dy + dx|, so dx 3, dy 1 gives 6. Otherwise it is the squared
    // distance, so dx 3, dy 4 gives 25; 128-bit arithmetic holds the squares, and the result is
    // capped at INT64_MAX - 1.
    if (isometric) {
        const __int128 a = 2 * static_cast<__int128>(dy) - dx, b = 2 * static_cast<__int128>(dy) + dx;
        d = (a < 0 ? -a : a) + (b < 0 ? -b : b);
    } else {
        const unsigned __int128 x = dx < 0 ? -static_cast<__int128>(dx) : dx;
        const unsigned __int128 y = dy < 0 ? -static_cast<__int128>(dy) : dy;
        const unsigned __int128 sum = x * x + y * y;
        d = sum > static_cast<unsigned __int128>(kFarDistance) ? kFarDistance : static_cast<__int128>(sum);
    }
    return d > kFarDistance ? kFarDistance : static_cast<int64_t>(d);
}

RefSearch GenericColorSearch(const RefWorld& w, int32_t Size, int32_t NbPixel, int32_t X, int32_t Y,
                             int32_t Color, int32_t ShadeVariation) {
    RefSearch out;
    out.NbPixel = NbPixel;
    out.X = X;
    out.Y = Y;

    // 1. The required count is clamped first, against the true product.
    const int64_t sizeSquared = static_cast<int64_t>(Size) * Size;
    // The 64-bit product keeps large sizes from overflowing: Size 3 with NbPixel 20 gives 9. The
    // clamp precedes the slot check, so a refused result still carries it.
    if (out.NbPixel >= sizeSquared) out.NbPixel = static_cast<int32_t>(sizeSquared);
    // 3. The slot check.
    if (!w.slot.pixels) {
        out.refused = true;
        return out;
    }
    const RefSlot& s = w.slot;
    // 4. Snapshot-relative reference.
    const int64_t Xr = static_cast<int64_t>(X) - s.left, Yr = static_cast<int64_t>(Y) - s.top;
    // 6. Derived values.
    const int32_t S = Size >= 1 ? Size : 1;
    const int32_t h = S / 2;
    const int32_t W = s.width, H = s.height;
    const int mode = (w.areas.empty() ? 0 : 4) + (ShadeVariation > 0 ? 2 : 0) + (Color == -1 ? 1 : 0);
    const int64_t R = out.NbPixel;
    // A window spans columns k - S + 1 to k and rows t to t + S - 1, so Xp - k and Yp - t are the
    // offsets from the reference to its centre (k - h, t + h).
    const int64_t Xp = Xr + h, Yp = Yr - h;

    int64_t bestCount = 0;
    int64_t a = -1, b = -1;
    int64_t bestDistance = kNoDistance;
    bool found = false;

    if (S == 1) {
        // 7. Single-pixel scan.
        for (int32_t t = 0; t < H; ++t) {
            for (int32_t k = 0; k < W; ++k) {
                // This path ignores NbPixel: any counted pixel is a candidate, and ties keep the
                // first in row-major order.
                if (!counts(w, mode, Color, ShadeVariation, k, t)) continue;
                const int64_t d = RefPointDistance(Xp - k, Yp - t, w.isometric);
                if (d < bestDistance) {
                    bestDistance = d;
                    a = t;
                    b = k;
                    bestCount = 1;
                    found = true;
                }
            }
        }
    } else {
        // 8. Column counts over the first S rows that exist.
        std::vector<int64_t> ColumnCounts(static_cast<size_t>(W), 0);
        // ColumnCounts[c] holds the counted pixels of column c in the current S rows; when S
        // exceeds H or W no window is scored and a, b stay -1.
        for (int32_t r = 0; r < S && r < H; ++r)
            for (int32_t c = 0; c < W; ++c)
                if (counts(w, mode, Color, ShadeVariation, c, r)) ColumnCounts[c] += 1;
        // 9. Window positions, top rows down.
        for (int64_t t = 0; t <= static_cast<int64_t>(H) - S; ++t) {
            int64_t sum = 0;
            // The sum starts with the first S - 1 columns; each step adds column k and drops
            // column k - S + 1 after scoring, so it always covers S columns.
            for (int64_t c = 0; c <= S - 2 && c < W; ++c) sum += ColumnCounts[c];
            for (int64_t k = S - 1; k <= W - 1; ++k) {
                sum += ColumnCounts[k];
                // Until a window reaches R, the one with strictly the most pixels is kept as a
                // fallback; after that bestCount is at least R and only nearer windows meeting R
                // replace it. With R at 0 or below, every window meets it.
                if (sum > bestCount && bestCount < R) {
                    bestCount = sum;
                    a = t;
                    b = k;
                }
                if (sum >= R) {
                    const int64_t d = RefPointDistance(Xp - k, Yp - t, w.isometric);
                    if (d < bestDistance) {
                        bestDistance = d;
                        bestCount = sum;
                        a = t;
                        b = k;
                        found = true;
                    }
                }
                sum -= ColumnCounts[k - S + 1];
            }
            // The last position has no row t + S to slide in.
            if (t < static_cast<int64_t>(H) - S) {
                for (int32_t c = 0; c < W; ++c) {
                    if (counts(w, mode, Color, ShadeVariation, c, static_cast<int32_t>(t)))
                        ColumnCounts[c] -= 1;
                    if (counts(w, mode, Color, ShadeVariation, c, static_cast<int32_t>(t + S)))
                        ColumnCounts[c] += 1;
                }
            }
        }
    }

    // 11. Recount around the best window.
    int64_t resultC = b - h, resultR = a + h;
    // The recount covers the best window widened by 2 on each side and clipped to the slot,
    // testing colorMatch directly; coordinates are non-negative, so matches at columns 4 and 5
    // average to column 4.
    if (S > 1 && bestCount > 0) {
        const int64_t cx = b - h, cy = a + h;
        const int64_t c0 = cx - h - 2 < 0 ? 0 : cx - h - 2, c1 = cx + h + 2 > W - 1 ? W - 1 : cx + h + 2;
        const int64_t r0 = cy - h - 2 < 0 ? 0 : cy - h - 2, r1 = cy + h + 2 > H - 1 ? H - 1 : cy + h + 2;
        int64_t n = 0, sumC = 0, sumR = 0;
        for (int64_t c = c0; c <= c1; ++c) {
            for (int64_t r = r0; r <= r1; ++r) {
                if (!w.areas.empty() &&
                    isExcludedInSnapShot(w, static_cast<int32_t>(c), static_cast<int32_t>(r)))
                    continue;
                if (!colorMatch(w, pixel(s, static_cast<int32_t>(c), static_cast<int32_t>(r)), Color,
                                ShadeVariation))
                    continue;
                ++n;
                sumC += c;
                sumR += r;
            }
        }
        // Raised only for a found search whose recount falls below the window's count or the
        // required count.
        if ((n < bestCount || n < R) && found) out.messageBox = true;
        // No centre of gravity without a pixel: the centre of the best window stands.
        if (n > 0) {
            resultC = sumC / n;
            resultR = sumR / n;
        }
    }
    // 12, 16.
    out.NbPixel = clamp32(bestCount);
    out.X = clamp32(resultC + s.left);
    out.Y = clamp32(resultR + s.top);
    out.result = found ? 1 : 0;
    return out;
}

RefSearch ColorPixelSearch(const RefWorld& w, int32_t X, int32_t Y, int32_t Color) {
    if (!w.slot.pixels) {
        RefSearch out;
        out.X = X;
        out.Y = Y;
        out.refused = true;
        return out;
    }
    RefSearch out = GenericColorSearch(w, 1, 1, X, Y, Color, 0);
    out.NbPixel = 0;  // not passed on
    return out;
}

RefSearch ColorsPixelSearch(const RefWorld& w, int32_t X, int32_t Y) { return ColorPixelSearch(w, X, Y, -1); }

RefSearch ColorsSearch(const RefWorld& w, int32_t Size, int32_t NbPixel, int32_t X, int32_t Y) {
    return GenericColorSearch(w, Size, NbPixel, X, Y, -1, 0);
}

RefProgressive ProgressiveSearch(const RefWorld& w, int32_t SpotSize, int32_t MinPixels, int32_t OptPixels,
                                 int32_t XRef, int32_t YRef, int32_t Color, int32_t ShadeVariation) {
    RefProgressive out;
    out.MinPixels = MinPixels;
    out.XRef = XRef;
    out.YRef = YRef;
    // With a tolerance, an exact search runs first and wins if its count strictly exceeds
    // MinPixels; searches and messageBoxes count every run.
    if (ShadeVariation > 0) {
        const RefSearch exact = GenericColorSearch(w, SpotSize, OptPixels, XRef, YRef, Color, 0);
        ++out.searches;
        out.messageBoxes += exact.messageBox ? 1 : 0;
        // A refusal returns the caller's MinPixels and reference unchanged.
        if (exact.refused) return out;
        if (exact.NbPixel > MinPixels) {
            out.result = 1;
            out.MinPixels = exact.NbPixel;
            out.XRef = exact.X;
            out.YRef = exact.Y;
            return out;
        }
    }
    const RefSearch r = GenericColorSearch(w, SpotSize, OptPixels, XRef, YRef, Color, ShadeVariation);
    ++out.searches;
    out.messageBoxes += r.messageBox ? 1 : 0;
    if (r.refused) return out;
    // MinPixels and the reference take the search's count and point even when result is 0.
    out.result = r.NbPixel > MinPixels ? 1 : 0;
    out.MinPixels = r.NbPixel;
    out.XRef = r.X;
    out.YRef = r.Y;
    return out;
}

int ColorCount(const RefWorld& w, int32_t Color, int32_t ShadeVariation) {
    // The colour list is not counted, and excluded areas are not consulted.
    if (Color == -1 || !w.slot.pixels) return 0;
    // In 16-bit mode the low three bits of each channel are cleared, so 0x123456 becomes 0x103050;
    // c's top byte is 0, so an exact test rejects pixels whose top byte is set.
    const uint32_t c = static_cast<uint32_t>(Color) & (w.b16Bits ? 0xF8F8F8u : 0xFFFFFFu);
    int64_t n = 0;
    for (int32_t r = 0; r < w.slot.height; ++r) {
        for (int32_t col = 0; col < w.slot.width; ++col) {
            const uint32_t p = pixel(w.slot, col, r);
            if (ShadeVariation <= 0 ? p == c : shadeMatch(p, c, ShadeVariation)) ++n;
        }
    }
    return clamp32(n);
}

// Applies the same mode choice as GenericColorSearch's scan to one pixel.
bool RefCounts(const RefWorld& w, int32_t Color, int32_t ShadeVariation, int32_t c, int32_t r) {
    const int mode = (w.areas.empty() ? 0 : 4) + (ShadeVariation > 0 ? 2 : 0) + (Color == -1 ? 1 : 0);
    return counts(w, mode, Color, ShadeVariation, c, r);
}

bool RefColorMatch(const RefWorld& w, uint32_t p, int32_t Color, int32_t ShadeVariation) {
    return colorMatch(w, p, Color, ShadeVariation);
}

bool RefExcluded(const RefWorld& w, int32_t c, int32_t r) { return isExcludedInSnapShot(w, c, r); }

}  // namespace vxref
