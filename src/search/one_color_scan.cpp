#include "search/one_color_scan.h"

#include <algorithm>
#include <cstring>

namespace vx {

namespace {

constexpr uint64_t kHighBits = 0x8080808080808080u, kLowSeven = 0x7F7F7F7F7F7F7F7Fu;

// Bit i of the result for byte i of x equal to `cap` (eight bytes at a time, no branch).
inline uint32_t equalBytes(uint64_t x, uint8_t cap) {
    const uint64_t d = x ^ (kHighBits >> 7) * cap;
    const uint64_t nonzero = (((d & kLowSeven) + kLowSeven) | d) & kHighBits;
    return static_cast<uint32_t>(((~nonzero & kHighBits) * 0x0002040810204081u) >> 56);
}

// out := in >> s over `words` 64-bit words (bit 0 of word 0 first), zeros shifted in from the end.
void shiftDown(const uint64_t* in, size_t words, size_t s, uint64_t* out) {
    const size_t q = s / 64, r = s % 64;
    for (size_t i = 0; i < words; ++i) {
        const uint64_t lo = i + q < words ? in[i + q] : 0, hi = i + q + 1 < words ? in[i + q + 1] : 0;
        out[i] = r ? (lo >> r) | (hi << (64 - r)) : lo;
    }
}

// The highest set bit at or below x, or -1.
int64_t highestAtOrBelow(const uint64_t* bits, int64_t x) {
    for (int64_t i = x / 64; i >= 0; --i) {
        uint64_t word = bits[i];
        if (i == x / 64 && x % 64 != 63) word &= (uint64_t{2} << (x % 64)) - 1;
        if (word) return i * 64 + 63 - __builtin_clzll(word);
    }
    return -1;
}

// The lowest set bit in [x, end), or -1.
int64_t lowestFrom(const uint64_t* bits, int64_t x, int64_t end) {
    for (int64_t i = x / 64; i * 64 < end; ++i) {
        uint64_t word = bits[i];
        if (i == x / 64) word &= ~uint64_t{0} << (x % 64);
        if (word) {
            const int64_t at = i * 64 + __builtin_ctzll(word);
            return at < end ? at : -1;
        }
    }
    return -1;
}

// One pass down the snapshot: after each row R from h - 1 on, the placements of row y = R - h + 1
// that match, as bits (x = bit), handed to row(y, bits) unless wants(y) says the row is not needed
// (0) or no later one is (-1). row returns false to stop. False when the memory cannot be had.
template <class Wants, class Row>
bool scanRuns(const PixelView& snapshot, const ImageQuery& q, uint32_t color, Wants&& wants, Row&& row) {
    const size_t W = static_cast<size_t>(snapshot.m_Width);
    const int32_t w = q.m_Picture.m_Width, h = q.m_Picture.m_Height;
    const size_t words = (W + 63) / 64;
    Buffer<uint8_t> heights = tryAllocate<uint8_t>(words * 64);
    Buffer<uint64_t> full = tryAllocate<uint64_t>(words), shifted = tryAllocate<uint64_t>(words);
    if (!heights || !full || !shifted) return false;
    std::memset(heights.get(), 0, words * 64);
    const ImageKernels& kernels = imageKernelsFor(q.m_Cpu);
    const auto cap = static_cast<uint8_t>(h);
    for (int32_t r = 0; r < snapshot.m_Height; ++r) {
        const uint8_t* blocked = q.m_Blocked ? q.m_Blocked + static_cast<size_t>(r) * W : nullptr;
        const bool any = kernels.m_ColumnHeights(snapshot.row(r), blocked, W, color, q.m_Shade, cap, heights.get());
        if (r < h - 1) continue;
        const int64_t y = int64_t{r} - h + 1;
        const int want = wants(y);
        if (want < 0) break;
        if (want == 0 || !any) continue;
        // Columns of full height as bits (the bytes past W stay 0), then runs of w of them: after
        // each step bit x stands for `len` full columns from x.
        for (size_t i = 0; i < words; ++i) {
            uint64_t bits = 0;
            for (size_t k = 0; k < 8; ++k) {
                uint64_t eight;
                std::memcpy(&eight, heights.get() + 64 * i + 8 * k, 8);
                bits |= uint64_t{equalBytes(eight, cap)} << (8 * k);
            }
            full[i] = bits;
        }
        for (int32_t len = 1; len < w;) {
            const int32_t s = std::min(len, w - len);
            shiftDown(full.get(), words, static_cast<size_t>(s), shifted.get());
            for (size_t i = 0; i < words; ++i) full[i] &= shifted[i];
            len += s;
        }
        // A run reaching past the last placement would need columns past the snapshot's edge: none.
        if (!row(y, full.get())) break;
    }
    return true;
}

}  // namespace

bool isOneColorQuery(const ImageQuery& q, uint32_t* color) {
    const PixelView& pic = q.m_Picture;
    if (q.m_MaxMisses != 0 || pic.m_Height > 255 || pic.m_Width < 1 || pic.m_Height < 1) return false;
    // The shade rule reads red, green and blue only.
    const uint32_t keep = q.m_Shade == 0 ? 0xFFFFFFFFu : 0xFFFFFFu;
    const uint32_t first = pic.m_Pixels[0];
    for (int32_t r = 0; r < pic.m_Height; ++r) {
        const uint32_t* row = pic.row(r);
        for (int32_t c = 0; c < pic.m_Width; ++c)
            if (!pictureCares(q, row[c]) || ((row[c] ^ first) & keep) != 0) return false;
    }
    *color = first;
    return true;
}

bool oneColorNearest(const PixelView& snapshot, const ImageQuery& q, uint32_t color, ImageMatch* out) {
    const Distance distance{q.m_RefX, q.m_RefY, q.m_Isometric};
    const int64_t lastX = int64_t{snapshot.m_Width} - q.m_Picture.m_Width;
    ImageMatch found;
    int64_t best = kNoDistance;
    // As the candidate pass does: rows top to bottom, only a strictly nearer placement replaces the
    // best, so that among equals the first in row order stays.
    auto wants = [&](int64_t y) {
        if (found.m_Found && PointDistance(0, q.m_RefY - y, q.m_Isometric) >= best) return q.m_RefY - y < 0 ? -1 : 0;
        return 1;
    };
    auto row = [&](int64_t y, const uint64_t* bits) {
        // The distance does not grow towards the reference's column: the nearest set bit on each
        // side; on the left, the first of those at the same distance.
        const int64_t xc = std::clamp(q.m_RefX, int64_t{0}, lastX);
        int64_t x = -1, d = kNoDistance;
        const int64_t left = highestAtOrBelow(bits, xc);
        if (left >= 0) {
            d = distance(left, y);
            int64_t a = 0, b = left;  // the first column at or before `left` no farther than it
            while (a < b) {
                const int64_t m = a + (b - a) / 2;
                if (distance(m, y) <= d)
                    b = m;
                else
                    a = m + 1;
            }
            x = lowestFrom(bits, a, left + 1);
        }
        const int64_t right = xc < lastX ? lowestFrom(bits, xc + 1, lastX + 1) : -1;
        if (right >= 0 && distance(right, y) < d) {
            x = right;
            d = distance(right, y);
        }
        if (x >= 0 && d < best) {
            best = d;
            found = ImageMatch{true, static_cast<int32_t>(x), static_cast<int32_t>(y)};
        }
        return true;
    };
    if (!scanRuns(snapshot, q, color, wants, row)) return false;
    *out = found;
    return true;
}

bool oneColorEvery(const PixelView& snapshot, const ImageQuery& q, uint32_t color, Vector<MatchedPlacement>* all) {
    all->clear();
    const size_t words = (static_cast<size_t>(snapshot.m_Width) + 63) / 64;
    return scanRuns(
        snapshot, q, color, [](int64_t) { return 1; },
        [&](int64_t y, const uint64_t* bits) {
            for (size_t i = 0; i < words; ++i)
                for (uint64_t word = bits[i]; word; word &= word - 1)
                    all->push_back(MatchedPlacement{static_cast<int32_t>(i * 64 + static_cast<size_t>(__builtin_ctzll(word))),
                                                    static_cast<int32_t>(y), 0});
            return true;
        });
}

}  // namespace vx
