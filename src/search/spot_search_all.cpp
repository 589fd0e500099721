#include "search/spot_search_all.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "frame/int_math.h"
#include "frame/overlay.h"
#include "match/pixel_matcher.h"
#include "search/placements.h"
#include "search/spot_kernels.h"
#include "search/window_kernels.h"
#include "snapshot/result_records.h"

namespace vx {

namespace {

// The match bytes of the rows, one at a time, excluded pixels cleared; the matcher may copy the row
// above where pixels repeat (only while nothing is excluded).
class RowMatches {
  public:
    RowMatches(const PixelView& v, const PixelMatcher& m, ExcludedRows& e) : m_View(v), m_Matcher(m), m_Excluded(e) {}
    void match(int32_t r, uint8_t* out, const uint8_t* aboveOut) const {
        const size_t W = static_cast<size_t>(m_View.m_Width);
        const bool reuse = aboveOut && r > 0 && m_Excluded.empty();
        if (m_Matcher.matchRow(m_View.row(r), W, out, reuse ? m_View.row(r - 1) : nullptr, reuse ? aboveOut : nullptr) &&
            !m_Excluded.empty())
            m_Excluded.apply(r, 0, W, out);
    }

  private:
    const PixelView& m_View;
    const PixelMatcher& m_Matcher;
    ExcludedRows& m_Excluded;
};

// Calls take(t, k, sum) for every S x S window (top row t, right column k) holding at least R
// counting pixels (every window when R <= 0), rows top to bottom, columns left to right. Spots up
// to 255 wide keep byte column counts and go through the window kernels, 64 positions at a time;
// blocks whose columns hold fewer than R pixels in all are passed over.
template <class Take>
void everyWindow(const PixelView& v, const RowMatches& rows, int32_t S, int64_t R, CpuLevel cpu,
                 Take&& take) {
    const size_t W = static_cast<size_t>(v.m_Width);
    const int32_t H = v.m_Height;
    const size_t slots = static_cast<size_t>(S) + 1;
    Vector<uint8_t> ring(slots * W);
    auto slot = [&](int64_t r) { return ring.data() + static_cast<size_t>(r % static_cast<int64_t>(slots)) * W; };
    if (S > 255) {
        Vector<int64_t> cc(W, 0);
        for (int32_t r = 0; r < S; ++r) {
            rows.match(r, slot(r), r > 0 ? slot(r - 1) : nullptr);
            for (size_t c = 0; c < W; ++c) cc[c] += slot(r)[c];
        }
        for (int32_t t = 0; t <= H - S; ++t) {
            int64_t sum = 0;
            for (size_t c = 0; c < W; ++c) {
                sum += cc[c];
                if (c + 1 > static_cast<size_t>(S)) sum -= cc[c - static_cast<size_t>(S)];
                if (c + 1 >= static_cast<size_t>(S) && sum >= R) take(t, static_cast<int32_t>(c), sum);
            }
            if (t < H - S) {
                rows.match(t + S, slot(t + S), slot(t + S - 1));
                for (size_t c = 0; c < W; ++c) cc[c] += static_cast<int64_t>(slot(t + S)[c]) - slot(t)[c];
            }
        }
        return;
    }
    const WindowKernels& K = windowKernelsFor(cpu);
    Vector<uint8_t> counts(W, 0);
    Vector<uint16_t> P(W + 1 + kWindowBlock, 0);
    Vector<uint64_t> G((W + 63) / 64 + 1, 0);
    for (int32_t r = 0; r < S; ++r) {
        rows.match(r, slot(r), r > 0 ? slot(r - 1) : nullptr);
        K.m_SlideCounts(counts.data(), slot(r), nullptr, W, G.data());
    }
    const int64_t last = static_cast<int64_t>(W) - 1;
    for (int32_t t = 0; t <= H - S; ++t) {
        if (R <= 0 || static_cast<int64_t>(G.back()) >= R) {
            for (int64_t k0 = S - 1; k0 <= last; k0 += kWindowBlock) {
                const int64_t k1 = std::min<int64_t>(k0 + kWindowBlock - 1, last);
                const int64_t base = k0 - S + 1;  // the first column of the block's windows
                if (R > 0 && static_cast<int64_t>(G[static_cast<size_t>(k1 / 64 + 1)] - G[static_cast<size_t>(base / 64)]) < R)
                    continue;
                // P[i] stands for columns base .. base + i - 1; window sums are differences.
                K.m_PrefixSums(counts.data() + base, static_cast<size_t>(k1 + 1 - base), P.data());
                auto sumAt = [&](int64_t k) { return static_cast<uint16_t>(P[static_cast<size_t>(k + 1 - base)] - P[static_cast<size_t>(k + 1 - S - base)]); };
                if (R <= 0) {
                    for (int64_t k = k0; k <= k1; ++k) take(t, static_cast<int32_t>(k), sumAt(k));
                    continue;
                }
                for (uint64_t mask =
                         K.m_WindowsAtLeast(P.data(), static_cast<size_t>(S), static_cast<size_t>(k0 - base),
                                            static_cast<size_t>(k1 + 1 - base), static_cast<uint16_t>(R));
                     mask; mask &= mask - 1) {
                    const int64_t at = k0 + __builtin_ctzll(mask);
                    take(t, static_cast<int32_t>(at), sumAt(at));
                }
            }
        }
        if (t < H - S) {
            rows.match(t + S, slot(t + S), slot(t + S - 1));
            K.m_SlideCounts(counts.data(), slot(t + S), slot(t), W, G.data());
        }
    }
}

// Marks each spot written as GenericColorSearch marks its result, and the reference point in blue.
void drawSpots(Frame& f, const CSnapShot& slot, const int32_t* records, size_t n, int32_t h, int32_t refX,
               int32_t refY) {
    if (n == 0) return;
    auto at = [](int64_t base, int64_t offset) { return saturate32(base + offset); };
    Vector<Shape> shapes;
    shapes.reserve(2 * n + 1);
    for (size_t i = 0; i < n; ++i) {
        const int32_t x = records[3 * i], y = records[3 * i + 1];
        shapes.push_back(
            outlineShape(Shape::kRectangle, kOverlayRed, at(x, -h), at(y, -h), at(x, h), at(y, h)));
        shapes.push_back(
            outlineShape(Shape::kEllipse, kOverlayRed, at(x, -3), at(y, -3), at(x, 3), at(y, 3)));
    }
    shapes.push_back(
        outlineShape(Shape::kEllipse, kOverlayBlue, at(refX, -3), at(refY, -3), at(refX, 3), at(refY, 3)));
    f.m_Os.m_Screen.outline(slot.m_hWnd, slot.m_bClientOnly, shapes.data(), shapes.size());
}

}  // namespace

int searchEverySpot(Frame f, SlotTable& slots, const MatchState& match, int32_t Size, int32_t NbPixel,
                    int32_t XRef, int32_t YRef, int32_t Color, int32_t ShadeVariation, int32_t NoSnapShot,
                    int32_t MaxResults, int32_t* Results) {
    CTracer& tracer = f.m_Tracer;
    f.ProcessChrono.Restart();
    tracer.Trace(
        TRACE_INFO,
        "GenericColorSearchAll(Size:%d, NbPixel:%d, XRef:%d, YRef:%d, Color:%08X, ShadeVariation:%d, "
        "N\xB0SS:%d, MaxResults:%d) - %d colors, %d Excluded areas\n",
        Size, NbPixel, XRef, YRef, static_cast<unsigned>(Color), ShadeVariation, NoSnapShot, MaxResults,
        match.ColorList.m_Count, match.ExcludedAreaList.m_Count);
    if (!checkRecordArray(tracer, "GenericColorSearchAll", MaxResults, Results)) return -1;
    if (Size < 1) {
        tracer.Trace(TRACE_ERROR, "GenericColorSearchAll : Size (%d) must be at least 1\n", Size);
        return -1;
    }
    CSnapShot* slot = CheckSnapShot(tracer, slots, NoSnapShot, "GenericColorSearchAll");
    if (!slot) return -1;

    // The required count is lowered to the window's area, as the spot search lowers it.
    const int64_t area = int64_t{Size} * Size;
    const int64_t R = std::min<int64_t>(NbPixel, area);
    const int32_t S = Size, h = S / 2;
    const PixelView view{slot->m_pPixels, slot->m_Width, slot->m_Height};
    const int32_t W = view.m_Width, H = view.m_Height;
    // A window's centre (k - h, t + h) against the reference: dx = refX - k, dy = refY - t.
    const int64_t refX = int64_t{XRef} - slot->m_Left + h, refY = int64_t{YRef} - slot->m_Top - h;
    const bool isometric = match.bDofusDistanceMode;
    const MatchRule rule = makeMatchRule(match, Color, ShadeVariation, f.m_Cpu, slot);
    Vector<Placement> kept;
    Vector<int32_t> records;
    if (W >= S && H >= S) {
        Owned<PixelMatcher> matcher = makeOwned<PixelMatcher>(rule, slot->pixelCount());
        ExcludedRows excluded;
        if (rule.excluding()) excluded.init(*rule.m_Areas, *slot, 0, W - 1, 0, H - 1, f.m_Cpu);
        const RowMatches rows(view, *matcher, excluded);
        Vector<Placement> spots;
        everyWindow(view, rows, S, R, f.m_Cpu, [&](int32_t t, int32_t k, int64_t sum) {
            spots.push_back(Placement{PointDistance(refX - k, refY - t, isometric), k - S + 1, t,
                                      -static_cast<int32_t>(sum), static_cast<int32_t>(sum)});
        });
        kept = keepApart(spots, S, S, W, H);
        // Only the spots written need their position: the recount of GenericColorSearch around
        // each (none for a window without pixels, nor when the recount finds none).
        const size_t written = recordsToWrite(kept.size(), MaxResults);
        records.resize(3 * written);
        for (size_t i = 0; i < written; ++i) {
            const Placement& p = kept[i];
            int64_t c = int64_t{p.m_X} + S - 1 - h, r = int64_t{p.m_Y} + h;
            if (S > 1 && p.m_Value > 0) {
                RecountResult recount;
                if (!recountBox(view, rule, *matcher, static_cast<int32_t>(std::max<int64_t>(c - h - 2, 0)),
                                static_cast<int32_t>(std::min<int64_t>(c + h + 2, W - 1)),
                                static_cast<int32_t>(std::max<int64_t>(r - h - 2, 0)),
                                static_cast<int32_t>(std::min<int64_t>(r + h + 2, H - 1)), &recount))
                    throw std::bad_alloc();  // recountBox's buffers (tryAllocate) could not be had
                if (recount.m_Count > 0) {
                    c = recount.m_SumColumns / recount.m_Count;
                    r = recount.m_SumRows / recount.m_Count;
                }
            }
            records[3 * i] = static_cast<int32_t>(c + slot->m_Left);
            records[3 * i + 1] = static_cast<int32_t>(r + slot->m_Top);
            records[3 * i + 2] = p.m_Value;
        }
    }
    const size_t written = records.size() / 3;
    std::copy(records.begin(), records.end(), Results ? Results : records.data());
    if (tracer.m_bDebugGraphique) drawSpots(f, *slot, records.data(), written, h, XRef, YRef);
    tracer.Trace(TRACE_RESULT,
                 "GenericColorSearchAll : %d spots found, %d written\n\nTotal processing time: %s\n",
                 recordCount(kept.size()), recordCount(written), f.ProcessChrono.GetText(false));
    return recordCount(kept.size());
}

}  // namespace vx
