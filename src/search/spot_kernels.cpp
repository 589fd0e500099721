#include "search/spot_kernels.h"
#include "frame/int_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "search/window_kernels.h"

namespace vx {

namespace {

// The exact scan rules of one search: which position becomes the best, and which rows and columns
// can still change anything, so the loops skip the others without changing the result.
class Judge {
  public:
    Judge(int64_t required, int64_t refX, int64_t refY, bool isometric)
        : m_Required(required), m_RefX(refX), m_RefY(refY), m_Isometric(isometric) {}

    // A spot position (t, k) holding `sum` counting pixels, in scan order.
    void considerSpot(int32_t t, int32_t k, int64_t sum) {
        if (sum > m_Best.m_BestCount && m_Best.m_BestCount < m_Required) {
            m_Best.m_BestCount = sum;
            m_Best.m_TopRow = t;
            m_Best.m_RightColumn = k;
        }
        if (sum >= m_Required) {
            const int64_t d = PointDistance(m_RefX - k, m_RefY - t, m_Isometric);
            if (d < m_BestDistance) {
                m_BestDistance = d;
                m_Best.m_BestCount = sum;
                m_Best.m_TopRow = t;
                m_Best.m_RightColumn = k;
                m_Best.m_Found = true;
            }
        }
    }

    // The positions of a row's `mask` (bit i: column k0 + i, each reaching R) that can still change the
    // best once one is found: with the ordinary distance, which grows strictly with |dx| along a row,
    // only the nearest on each side of the reference. Dense matches would otherwise have every
    // position considered, each nearer than the one before. (The isometric distance ties along a
    // row, and scan order then decides: all positions stay.)
    uint64_t nearestOnly(uint64_t mask, int64_t k0) const {
        if (!m_Best.m_Found || m_Isometric || !mask) return mask;
        const int64_t split = m_RefX - k0;  // bits 0 .. split lie at or left of the reference
        const uint64_t left = split < 0 ? 0 : split >= 63 ? mask : mask & ((uint64_t{2} << split) - 1);
        const uint64_t right = mask & ~left;
        uint64_t keep = 0;
        if (left) keep |= uint64_t{1} << (63 - __builtin_clzll(left));
        if (right) keep |= right & (0 - right);
        return keep;
    }

    // A counting pixel (t, k) of the single-pixel scan, in scan order.
    void considerPixel(int32_t t, int32_t k) {
        const int64_t d = PointDistance(m_RefX - k, m_RefY - t, m_Isometric);
        if (d < m_BestDistance) {
            m_BestDistance = d;
            m_Best.m_TopRow = t;
            m_Best.m_RightColumn = k;
            m_Best.m_BestCount = 1;
            m_Best.m_Found = true;
        }
    }

    // The lowest sum with which a position can change the best: above the best count while that is
    // below R, or R itself. At most 0 means every position.
    int64_t threshold() const {
        return m_Best.m_Found ? m_Required : std::min(m_Best.m_BestCount + 1, m_Required);
    }

    // Narrows [lo, hi] to the columns k of row t whose distance can still beat the best one (all of
    // them until something is found). False when none can; then `passed` tells whether no later row
    // can either (the rows below the reference only grow farther).
    bool nearColumns(int32_t t, int64_t& lo, int64_t& hi, bool& passed) const {
        passed = false;
        if (!m_Best.m_Found) return lo <= hi;
        const int64_t dy = m_RefY - t;
        if (PointDistance(0, dy, m_Isometric) >= m_BestDistance) {
            passed = dy < 0;
            return false;
        }
        // The widest |dx| still nearer, estimated, then settled by the distance itself. The distance
        // grows with |dx| and is the same for dx and -dx.
        int64_t m;
        if (m_Isometric) {
            m = (m_BestDistance - 1) / 2;
        } else {
            const long double room =
                static_cast<long double>(m_BestDistance - 1) - static_cast<long double>(dy) * dy;
            m = room <= 0 ? 0 : static_cast<int64_t>(std::sqrt(room));
        }
        while (PointDistance(m + 1, dy, m_Isometric) < m_BestDistance) ++m;
        while (m > 0 && PointDistance(m, dy, m_Isometric) >= m_BestDistance) --m;
        lo = std::max(lo, m_RefX - m);
        hi = std::min(hi, m_RefX + m);
        return lo <= hi;
    }

    ScanResult m_Best;

  private:
    int64_t m_BestDistance = kNoDistance;
    int64_t m_Required;
    int64_t m_RefX, m_RefY;
    bool m_Isometric;
};

// Matches one row and clears its excluded pixels. `aboveOut`, when not null, holds the match of row
// r - 1 over the same columns, which the matcher may copy where pixels repeat (not once excluded
// pixels are cleared in it).
struct RowSource {
    const PixelView& m_View;
    const PixelMatcher& m_Matcher;
    ExcludedRows* m_Excluded;  // null when the rule does not exclude
    bool match(int32_t r, int32_t from, size_t n, uint8_t* out, const uint8_t* aboveOut = nullptr) const {
        const uint32_t* px = m_View.row(r) + from;
        const bool reuse = aboveOut && r > 0 && !m_Excluded;
        if (!m_Matcher.matchRow(px, n, out, reuse ? m_View.row(r - 1) + from : nullptr,
                                reuse ? aboveOut : nullptr))
            return false;
        if (m_Excluded) m_Excluded->apply(r, from, n, out);
        return true;
    }
};

// The spot scan for S up to 255: a column count fits a byte and, modulo 65536, the window sums are
// exact differences of 16-bit prefix sums, so both go through the vector kernels. Sums of the
// column counts by 64 columns, a by-product of the count update, bound the windows of 64 positions
// at a time, and only blocks whose bound reaches the threshold get their window sums.
bool spotScanNarrow(const PixelView& v, const RowSource& src, int32_t S, Judge& judge, CpuLevel cpu) {
    const WindowKernels& K = windowKernelsFor(cpu);
    const size_t W = static_cast<size_t>(v.m_Width);
    const int32_t H = v.m_Height;
    const size_t slots = static_cast<size_t>(S) + 1;
    auto ring = tryAllocate<uint8_t>(slots * W);
    auto counts = tryAllocate<uint8_t>(W);
    auto P = tryAllocate<uint16_t>(W + 1 + kWindowBlock);
    const size_t chunks = (W + 63) / 64;
    auto G = tryAllocate<uint64_t>(chunks + 1);  // G[j]: the sum of the counts of columns 0 .. 64 * j - 1
    if (!ring || !counts || !P || !G) return false;
    auto slot = [&](int64_t r) {
        return ring.get() + static_cast<size_t>(r % static_cast<int64_t>(slots)) * W;
    };
    const uint8_t* cc = counts.get();
    const uint16_t* p = P.get();

    // The sum of all column counts bounds every window of the row: below the threshold, the row is
    // passed over at once.
    uint64_t total = 0;
    for (int32_t r = 0; r < S; ++r) {
        src.match(r, 0, W, slot(r), r > 0 ? slot(r - 1) : nullptr);
        total = K.m_SlideCounts(counts.get(), slot(r), nullptr, W, G.get());
    }
    const int64_t most = static_cast<int64_t>(S) * S;
    for (int32_t t = 0; t <= H - S; ++t) {
        int64_t lo = S - 1, hi = static_cast<int64_t>(W) - 1;
        bool passed;
        int64_t thr = judge.threshold();
        if (judge.nearColumns(t, lo, hi, passed) && thr <= most &&
            (thr <= 0 || total >= static_cast<uint64_t>(thr))) {
            for (int64_t k0 = lo; k0 <= hi; k0 += kWindowBlock) {
                const int64_t k1 = std::min<int64_t>(k0 + kWindowBlock - 1, hi);
                const int64_t base = k0 - S + 1;  // the first column of the block's windows
                thr = judge.threshold();
                if (thr > most) break;
                if (thr > 0 && G[k1 / 64 + 1] - G[base / 64] < static_cast<uint64_t>(thr)) continue;
                // P[i] stands for columns base .. base + i - 1; window sums are differences.
                K.m_PrefixSums(cc + base, static_cast<size_t>(k1 + 1 - base), P.get());
                auto sumAt = [&](int64_t k) {
                    return static_cast<uint16_t>(p[k + 1 - base] - p[k + 1 - S - base]);
                };
                if (thr <= 0) {
                    for (int64_t k = k0; k <= k1; ++k)
                        judge.considerSpot(t, static_cast<int32_t>(k), sumAt(k));
                    continue;
                }
                uint64_t mask = judge.nearestOnly(
                    K.m_WindowsAtLeast(p, static_cast<size_t>(S), static_cast<size_t>(k0 - base),
                                       static_cast<size_t>(k1 + 1 - base), static_cast<uint16_t>(thr)),
                    k0);
                for (; mask; mask &= mask - 1) {
                    const int64_t at = k0 + __builtin_ctzll(mask);
                    judge.considerSpot(t, static_cast<int32_t>(at), sumAt(at));
                }
            }
        } else if (passed) {
            break;
        }
        if (t < H - S) {
            uint8_t* entering = slot(t + S);
            src.match(t + S, 0, W, entering, slot(t + S - 1));
            total = K.m_SlideCounts(counts.get(), entering, slot(t), W, G.get());
        }
    }
    return true;
}

// The spot scan for larger spots: 32-bit column counts and a running sum along the row.
bool spotScanWide(const PixelView& v, const RowSource& src, int32_t S, Judge& judge) {
    const size_t W = static_cast<size_t>(v.m_Width);
    const int32_t H = v.m_Height;
    const size_t slots = static_cast<size_t>(S) + 1;
    auto ring = tryAllocate<uint8_t>(slots * W);
    auto counts = tryAllocate<int32_t>(W);
    if (!ring || !counts) return false;
    auto slot = [&](int64_t r) {
        return ring.get() + static_cast<size_t>(r % static_cast<int64_t>(slots)) * W;
    };
    int32_t* cc = counts.get();

    for (int32_t r = 0; r < S; ++r) {
        const uint8_t* m = slot(r);
        src.match(r, 0, W, slot(r), r > 0 ? slot(r - 1) : nullptr);
        for (size_t c = 0; c < W; ++c) cc[c] += m[c];
    }
    const int64_t most = static_cast<int64_t>(S) * S;
    for (int32_t t = 0; t <= H - S; ++t) {
        int64_t lo = S - 1, hi = static_cast<int64_t>(W) - 1;
        bool passed;
        const int64_t thr = judge.threshold();
        if (judge.nearColumns(t, lo, hi, passed) && thr <= most) {
            int64_t sum = 0;
            for (int64_t c = lo - S + 1; c < lo; ++c) sum += cc[c];
            for (int64_t k = lo; k <= hi; ++k) {
                sum += cc[k];
                if (sum >= thr) judge.considerSpot(t, static_cast<int32_t>(k), sum);
                sum -= cc[k - S + 1];
            }
        } else if (passed) {
            break;
        }
        if (t < H - S) {
            uint8_t* entering = slot(t + S);
            const uint8_t* leaving = slot(t);
            src.match(t + S, 0, W, entering, slot(t + S - 1));
            for (size_t c = 0; c < W; ++c) cc[c] += static_cast<int32_t>(entering[c]) - leaving[c];
        }
    }
    return true;
}

}  // namespace

bool singlePixelScan(const PixelView& view, const MatchRule& rule, const PixelMatcher& matcher, int64_t refX,
                     int64_t refY, bool isometric, ScanResult* out) {
    const int32_t W = view.m_Width, H = view.m_Height;
    ExcludedRows excluded;
    if (rule.excluding()) excluded.init(*rule.m_Areas, *rule.m_Slot, 0, W - 1, 0, H - 1, rule.m_Cpu);
    // Two rows of match bytes, so that each row can take from the one above.
    const size_t stride = static_cast<size_t>(W) + 8;
    auto rows = tryAllocate<uint8_t>(2 * stride);
    if (!rows) return false;
    const RowSource src{view, matcher, excluded.empty() ? nullptr : &excluded};
    Judge judge(1, refX, refY, isometric);
    int64_t prevLo = 0, prevHi = -1;  // the columns matched in the row above, if it was matched
    for (int32_t t = 0; t < H; ++t) {
        int64_t lo = 0, hi = W - 1;
        bool passed;
        if (!judge.nearColumns(t, lo, hi, passed)) {
            if (passed) break;
            prevHi = -1;
            continue;
        }
        const size_t n = static_cast<size_t>(hi - lo + 1);
        uint8_t* row = rows.get() + (t & 1) * stride;
        const uint8_t* above =
            lo >= prevLo && hi <= prevHi ? rows.get() + ((t - 1) & 1) * stride + (lo - prevLo) : nullptr;
        prevLo = lo;
        prevHi = hi;
        if (!src.match(t, static_cast<int32_t>(lo), n, row, above)) continue;
        const uint8_t* m = row;
        if (judge.m_Best.m_Found && !isometric) {
            // Along a row the ordinary distance grows strictly with |dx|: only the nearest match on
            // each side of the reference can change the best (left first, as scan order would).
            const int64_t split = std::clamp<int64_t>(refX - lo, -1, static_cast<int64_t>(n) - 1);
            for (int64_t i = split; i >= 0; --i)
                if (m[i]) {
                    judge.considerPixel(t, static_cast<int32_t>(lo + i));
                    break;
                }
            for (size_t i = static_cast<size_t>(split + 1); i < n; ++i)
                if (m[i]) {
                    judge.considerPixel(t, static_cast<int32_t>(lo + static_cast<int64_t>(i)));
                    break;
                }
            continue;
        }
        // Matches are rare in most rows: step over zero bytes eight at a time.
        for (size_t i = 0; i < n;) {
            uint64_t word = 0;
            if (i + 8 <= n) {
                std::memcpy(&word, m + i, 8);
                if (word == 0) {
                    i += 8;
                    continue;
                }
            }
            const size_t stop = std::min(n, i + 8);
            for (; i < stop; ++i)
                if (m[i]) judge.considerPixel(t, static_cast<int32_t>(lo + static_cast<int64_t>(i)));
        }
    }
    *out = judge.m_Best;
    return true;
}

bool spotScan(const PixelView& view, const MatchRule& rule, const PixelMatcher& matcher, int32_t S,
              int64_t required, int64_t refX, int64_t refY, bool isometric, ScanResult* out) {
    ExcludedRows excluded;
    if (rule.excluding())
        excluded.init(*rule.m_Areas, *rule.m_Slot, 0, view.m_Width - 1, 0, view.m_Height - 1, rule.m_Cpu);
    const RowSource src{view, matcher, excluded.empty() ? nullptr : &excluded};
    Judge judge(required, refX, refY, isometric);
    const bool ok =
        S <= 255 ? spotScanNarrow(view, src, S, judge, rule.m_Cpu) : spotScanWide(view, src, S, judge);
    *out = judge.m_Best;
    return ok;
}

bool recountBox(const PixelView& view, const MatchRule& rule, const PixelMatcher& matcher, int32_t c0,
                int32_t c1, int32_t r0, int32_t r1, RecountResult* out, RecountVisitor visit, void* context) {
    *out = RecountResult{};
    // ColorMatch with a negative variation matches nothing; with 0 or more it is the search's test.
    if (rule.m_Shade < 0 || c0 > c1 || r0 > r1) return true;
    const size_t bw = static_cast<size_t>(c1 - c0) + 1, bh = static_cast<size_t>(r1 - r0) + 1;
    ExcludedRows excluded;
    if (rule.excluding()) excluded.init(*rule.m_Areas, *rule.m_Slot, c0, c1, r0, r1, rule.m_Cpu);
    auto box = tryAllocate<uint8_t>(bw * bh);
    if (!box) return false;
    const RowSource src{view, matcher, excluded.empty() ? nullptr : &excluded};
    for (int32_t r = r0; r <= r1; ++r) src.match(r, c0, bw, box.get() + static_cast<size_t>(r - r0) * bw);
    for (size_t c = 0; c < bw; ++c)
        for (size_t r = 0; r < bh; ++r) {
            if (!box[r * bw + c]) continue;
            const int32_t col = c0 + static_cast<int32_t>(c), row = r0 + static_cast<int32_t>(r);
            if (visit) visit(context, col, row);
            ++out->m_Count;
            out->m_SumColumns += col;
            out->m_SumRows += row;
        }
    return true;
}

uint64_t countColor(const PixelView& view, uint32_t color, int32_t shade, CpuLevel cpu) {
    const size_t n = static_cast<size_t>(view.m_Width) * static_cast<size_t>(view.m_Height);
    const MatchKernels& K = matchKernelsFor(cpu);
    if (shade <= 0) return K.m_CountExact(view.m_Pixels, n, color);
    return K.m_CountShade(view.m_Pixels, n, color, static_cast<uint32_t>(std::min(shade, 255)));
}

}  // namespace vx
