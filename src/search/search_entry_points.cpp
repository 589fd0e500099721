/*
 * Implements the traced entry points of the colour-spot search, the single-pixel search, the
 * two-step progressive search and the colour count over a snapshot slot. searchSpot does the work:
 * it checks the output pointers, takes the slot, builds a match rule, and runs either the
 * single-pixel scan or the spot scan. For a spot it recounts a box around the best window to
 * replace the window's centre with the matching pixels' centre of gravity. It then converts the
 * result to window coordinates and writes the count and position back through the pointers.
 * searchListedSpot, pixelSearch and searchProgressively all call searchSpot; searchProgressively
 * calls it up to twice and writes *MinPixels from the last call.
 */
#include "search/search_entry_points.h"
#include "frame/int_math.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "frame/overlay.h"
#include "search/spot_kernels.h"

namespace vx {

namespace {

// Traces "<label> : the argument <name> is a null pointer" for the first null pointer of the list;
// true when none is null.
bool checkPointers(CTracer& tracer, const char* label,
                   std::initializer_list<std::pair<const char*, const void*>> args) {
    // Stops at the first null argument, so only that name is traced, in the order the list gives.
    for (const auto& arg : args) {
        if (arg.second) continue;
        tracer.Trace(TRACE_ERROR, "%s : the argument %s is a null pointer\n", label, arg.first);
        return false;
    }
    return true;
}

// Passed as void* to the recount's per-pixel callback; left and top turn snapshot-relative pixels
// into window coordinates.
struct RawTraceContext {
    CTracer* m_Tracer;
    int32_t m_Left;
    int32_t m_Top;
};

// Lists one recounted pixel in window coordinates on the detail line.
void traceRecountedPixel(void* context, int32_t c, int32_t r) {
    // The context must point to a RawTraceContext; searchSpot passes one that lives for the whole
    // recount.
    const auto* ctx = static_cast<const RawTraceContext*>(context);
    ctx->m_Tracer->Trace(TRACE_DETAIL_RAW, "(%d,%d) ", c + ctx->m_Left, r + ctx->m_Top);
}

// Outlines the result in red (the spot and a small circle at its point) and circles the caller's
// reference point in blue, on the slot's window.
void drawResult(Frame& f, const CSnapShot& slot, int32_t bestX, int32_t bestY, int32_t h, int32_t refX,
                int32_t refY) {
    // Saturates to 32 bits, so a shape near the int limits is clamped rather than wrapped to the
    // far side.
    auto at = [](int64_t base, int64_t offset) { return saturate32(base + offset); };
    // The rectangle spans h on each side of the result point: with Size 7, h is 3 and the box runs
    // from bestX - 3 to bestX + 3.
    const Shape shapes[] = {
        outlineShape(Shape::kRectangle, kOverlayRed, at(bestX, -h), at(bestY, -h), at(bestX, h),
                     at(bestY, h)),
        outlineShape(Shape::kEllipse, kOverlayRed, at(bestX, -3), at(bestY, -3), at(bestX, 3), at(bestY, 3)),
        outlineShape(Shape::kEllipse, kOverlayBlue, at(refX, -3), at(refY, -3), at(refX, 3), at(refY, 3)),
    };
    // When the outline cannot be drawn, the detail line is skipped as well.
    if (!f.m_Os.m_Screen.outline(slot.m_hWnd, slot.m_bClientOnly, shapes, 3)) return;
    f.m_Tracer.Trace(TRACE_DETAIL, "Inside GenericColorSearch XRef:%d, YRef:%d, hWnd:%8X\n", refX, refY,
                     handleBits(slot.m_hWnd));
}

// The arguments every ProgressiveSearch line shows.
struct ProgressiveArgs {
    // Declared in the same order as the nine conversions of VX_PROGRESSIVE_FIELDS, which
    // traceVerdict passes field by field.
    int32_t m_SpotSize, m_MinPixels, m_OptPixels, m_XRef, m_YRef, m_Color, m_ListCount, m_ShadeVariation,
        m_NoSnapShot;
};

// A format prefix joined by string-literal concatenation to each verdict's own ending; it is
// undefined again after traceVerdict.
#define VX_PROGRESSIVE_FIELDS                                                                                \
    "ProgressiveSearch (SpotSize:%d, MinPixels:%d, OptPixels:%d, XRef:%d, YRef:%d, Color:%6X (%d in list), " \
    "ShadeVariation:%d, NoSnapShot:%d): "

// The four endings of a ProgressiveSearch result line.
enum class Verdict { kFoundExact, kFound, kNotFound, kRefused };

void traceVerdict(Frame& f, Verdict verdict, const ProgressiveArgs& a, int32_t x, int32_t y, int32_t n) {
    // Converted to unsigned to match the %6X conversion.
    const auto color = static_cast<unsigned>(a.m_Color);
    switch (verdict) {
        case Verdict::kFoundExact:
            f.m_Tracer.Trace(TRACE_RESULT,
                             VX_PROGRESSIVE_FIELDS
                             "Spot found with no need of ShadeVariation \n\t\t(X,Y)=(%d,%d), "
                             "NbPixels=%d\n\nTotal processing time: %s\n",
                             a.m_SpotSize, a.m_MinPixels, a.m_OptPixels, a.m_XRef, a.m_YRef, color,
                             a.m_ListCount, a.m_ShadeVariation, a.m_NoSnapShot, x, y, n,
                             f.ProcessChrono.GetText(false));
            break;
        case Verdict::kFound:
            f.m_Tracer.Trace(TRACE_RESULT,
                             VX_PROGRESSIVE_FIELDS
                             "Spot found \n\t\t(X,Y)=(%d,%d), NbPixels=%d\n\nTotal processing "
                             "time: %s\n",
                             a.m_SpotSize, a.m_MinPixels, a.m_OptPixels, a.m_XRef, a.m_YRef, color,
                             a.m_ListCount, a.m_ShadeVariation, a.m_NoSnapShot, x, y, n,
                             f.ProcessChrono.GetText(false));
            break;
        case Verdict::kNotFound:
            f.m_Tracer.Trace(TRACE_RESULT,
                             VX_PROGRESSIVE_FIELDS
                             "Spot NOT found \n\t\tBest spot : (X,Y)=(%d,%d), NbPixels=%d\n\n"
                             "Total processing time: %s\n",
                             a.m_SpotSize, a.m_MinPixels, a.m_OptPixels, a.m_XRef, a.m_YRef, color,
                             a.m_ListCount, a.m_ShadeVariation, a.m_NoSnapShot, x, y, n,
                             f.ProcessChrono.GetText(false));
            break;
        // A refused search reports no position or count, so only the shared fields are passed.
        case Verdict::kRefused:
            f.m_Tracer.Trace(TRACE_RESULT, VX_PROGRESSIVE_FIELDS "Search refused\n", a.m_SpotSize,
                             a.m_MinPixels, a.m_OptPixels, a.m_XRef, a.m_YRef, color, a.m_ListCount,
                             a.m_ShadeVariation, a.m_NoSnapShot);
            break;
    }
}

#undef VX_PROGRESSIVE_FIELDS

}  // namespace

SearchOutcome searchSpot(Frame f, SlotTable& slots, const MatchState& match, int32_t Size, int32_t* NbPixel,
                         int32_t* X, int32_t* Y, int32_t Color, int32_t ShadeVariation, int32_t NoSnapShot) {
    CTracer& tracer = f.m_Tracer;
    // On a null pointer nothing is written back and the search is refused before any other trace.
    if (!checkPointers(tracer, "GenericColorSearch", {{"NbPixel", NbPixel}, {"X", X}, {"Y", Y}}))
        return SearchOutcome::kRefused;

    // The product is taken in 64 bits: when it does not fit in 32 no int count reaches it, so the
    // count stays as given instead of being clamped to a wrapped product.
    const int64_t area = static_cast<int64_t>(Size) * Size;
    // Clamps the required count to the spot's area: Size 5 with NbPixel 30 gives 25.
    if (*NbPixel >= area) *NbPixel = static_cast<int32_t>(area);

    f.ProcessChrono.Restart();
    // A refused slot number was already traced under this label by CheckSnapShot.
    CSnapShot* slot = CheckSnapShot(tracer, slots, NoSnapShot, "GenericColorSearch");
    if (!slot) return SearchOutcome::kRefused;

    const int32_t left = slot->m_Left, top = slot->m_Top;
    // Snapshot-relative reference, in 64 bits so that no reference point wraps.
    const int64_t xRel = static_cast<int64_t>(*X) - left, yRel = static_cast<int64_t>(*Y) - top;
    // Converted to long to match the %ld conversion.
    const long pixelCount = static_cast<long>(static_cast<int64_t>(slot->m_Width) * slot->m_Height);
    const int32_t areaCount = match.ExcludedAreaList.m_Count;
    // Colour -1 traces the size of the colour list in place of a colour value.
    if (Color == -1)
        tracer.Trace(
            TRACE_INFO,
            "GenericColorSearch(Size:%d, NbPixel:%d, X:%d, Y:%d, Color:-1 (%d colors), ShadeVariation:%d, "
            "N\xB0SS:%d) %ld pixels - %d Excluded areas\n",
            Size, *NbPixel, wrap32(xRel), wrap32(yRel), match.ColorList.m_Count, ShadeVariation, NoSnapShot,
            pixelCount, areaCount);
    else
        tracer.Trace(TRACE_INFO,
                     "GenericColorSearch(Size:%d, NbPixel:%d, X:%d, Y:%d, Color:%08X, ShadeVariation:%d, "
                     "N\xB0SS:%d) %ld pixels - %d Excluded areas\n",
                     Size, *NbPixel, wrap32(xRel), wrap32(yRel), static_cast<unsigned>(Color), ShadeVariation,
                     NoSnapShot, pixelCount, areaCount);

    // A Size of 0 or less is searched as a single pixel.
    const int32_t S = Size >= 1 ? Size : 1;
    // Integer half-size: S = 4 and S = 5 both give h = 2.
    const int32_t h = S / 2;
    const int32_t R = *NbPixel;
    const PixelView view{slot->m_pPixels, slot->m_Width, slot->m_Height};
    const int32_t W = view.m_Width, H = view.m_Height;
    const MatchRule rule = makeMatchRule(match, Color, ShadeVariation, f.m_Cpu, slot);
    // Moves the reference into the frame the scan reports in (right column, top row); the result
    // is later moved back by the same h. With X = 100, left = 0 and S = 5, refX is 102.
    const int64_t refX = xRel + h, refY = yRel - h;
    const bool isometric = match.bDofusDistanceMode;
    // Sized for every pixel of the snapshot.
    const PixelMatcher matcher(rule, static_cast<size_t>(W) * static_cast<size_t>(H));
    auto noMemory = [&] {
        tracer.Trace(TRACE_ERROR, "GenericColorSearch : not enough memory to search %d x %d pixels\n", W, H);
        return SearchOutcome::kRefused;
    };

    ScanResult best;
    // A single pixel goes to its own scan; R is not used there.
    if (S == 1) {
        if (!singlePixelScan(view, rule, matcher, refX, refY, isometric, &best)) return noMemory();
    } else if (W >= S && H >= S) {
        if (!spotScan(view, rule, matcher, S, R, refX, refY, isometric, &best)) return noMemory();
    }
    // A snapshot narrower or lower than the spot has no window position: nothing is counted.

    tracer.Trace(TRACE_DETAIL,
                 "Inside GenericColorSearch (before PostProcessing) bFound:%d XRef:%d, YRef:%d, hWnd:%8X\n",
                 best.m_Found ? 1 : 0, wrap32(refX), wrap32(refY), handleBits(slot->m_hWnd));

    // Centre of the best window (for S = 1 the pixel itself; (-1 - h, -1 + h) when nothing counted).
    int64_t resultC = static_cast<int64_t>(best.m_RightColumn) - h,
            resultR = static_cast<int64_t>(best.m_TopRow) + h;
    // The recount runs only for real spots that counted at least one pixel; otherwise the window
    // centre stands.
    if (S > 1 && best.m_BestCount > 0) {
        const int64_t cx = resultC, cy = resultR;
        // The box reaches h + 2 past the centre on each side, clamped to the snapshot: a centre at
        // column 10 with S = 5 gives columns 6 to 14.
        const auto c0 = static_cast<int32_t>(std::max<int64_t>(cx - h - 2, 0));
        const auto c1 = static_cast<int32_t>(std::min<int64_t>(cx + h + 2, W - 1));
        const auto r0 = static_cast<int32_t>(std::max<int64_t>(cy - h - 2, 0));
        const auto r1 = static_cast<int32_t>(std::min<int64_t>(cy + h + 2, H - 1));
        RawTraceContext raw{&tracer, left, top};
        // The per-pixel callback is passed only when raw detail is wanted, so a plain run makes no
        // per-pixel trace calls.
        const bool listPixels = tracer.wants(TRACE_DETAIL_RAW);
        tracer.Trace(TRACE_DETAIL,
                     "Detail %d pixels found inside GenericColorSearch :", saturate32(best.m_BestCount));
        RecountResult recount;
        if (!recountBox(view, rule, matcher, c0, c1, r0, r1, &recount,
                        listPixels ? traceRecountedPixel : nullptr, &raw))
            return noMemory();
        // The box covers the best window, so with a found spot the recount is expected to reach
        // both the best count and R; a message box is shown when it does not.
        if ((recount.m_Count < best.m_BestCount || recount.m_Count < R) && best.m_Found)
            f.m_Tracer.showBox("Zut, y'a une couille dans le potage !", "GenericColorSearch");
        // With a negative variation the recount matches nothing (the scan matched exactly): the
        // centre of the best window stands, since no centre of gravity exists.
        if (recount.m_Count > 0) {
            // Integer division truncates: matching columns 3, 4 and 6 sum to 13, giving column 4.
            resultC = recount.m_SumColumns / recount.m_Count;
            resultR = recount.m_SumRows / recount.m_Count;
        }
        tracer.Trace(TRACE_DETAIL, " => %d pixels, center (%d,%d)\n\n", saturate32(recount.m_Count),
                     saturate32(resultC + left), saturate32(resultR + top));
    }
    // Back to window coordinates, saturated to 32 bits.
    const int32_t BestX = saturate32(resultC + left), BestY = saturate32(resultR + top);
    const int32_t bestCount = saturate32(best.m_BestCount);

    // Reads *X and *Y before they are overwritten, so the blue circle marks the caller's
    // reference.
    if (best.m_Found && tracer.m_bDebugGraphique) drawResult(f, *slot, BestX, BestY, h, *X, *Y);

    if (best.m_Found)
        tracer.Trace(TRACE_RESULT,
                     "GenericColorSearch : Spot found\n\t\tBestX=%d, BestY=%d, BestCount=%d ScreenWidth=%d "
                     "SearchWidth=%d\n\nTotal processing time: %s\n",
                     BestX, BestY, bestCount, slot->m_Width, W, f.ProcessChrono.GetText(false));
    else
        tracer.Trace(TRACE_RESULT, "GenericColorSearch : No Spot found (best count = %d)\n", bestCount);

    *NbPixel = bestCount;
    *X = BestX;
    *Y = BestY;
    // The outputs are written on both found and not found; only a refusal leaves them untouched.
    return best.m_Found ? SearchOutcome::kFound : SearchOutcome::kNotFound;
}

// No slot check of its own: a refused number is reported under the search's label.
int searchListedSpot(Frame f, SlotTable& slots, const MatchState& match, int32_t Size, int32_t* NbPixel,
                     int32_t* X, int32_t* Y, int32_t NoSnapShot) {
    // Searches the colour list (Color -1) with no shade variation and folds the outcome to 1 or 0.
    return searchSpot(f, slots, match, Size, NbPixel, X, Y, -1, 0, NoSnapShot) == SearchOutcome::kFound ? 1
                                                                                                        : 0;
}

int pixelSearch(Frame f, SlotTable& slots, const MatchState& match, const char* label, int32_t* X, int32_t* Y,
                int32_t Color, int32_t NoSnapShot) {
    // The slot is checked here under this label, and again inside searchSpot under its own.
    if (!checkPointers(f.m_Tracer, label, {{"X", X}, {"Y", Y}})) return 0;
    if (!CheckSnapShot(f.m_Tracer, slots, NoSnapShot, label)) return 0;
    // With Size 1 the clamp sets the count to 1 whatever it starts as.
    int32_t count = 1;  // what the search reports is not passed on
    return searchSpot(f, slots, match, 1, &count, X, Y, Color, 0, NoSnapShot) == SearchOutcome::kFound ? 1
                                                                                                       : 0;
}

int searchProgressively(Frame f, SlotTable& slots, const MatchState& match, int32_t SpotSize,
                        int32_t* MinPixels, int32_t OptPixels, int32_t* XRef, int32_t* YRef, int32_t Color,
                        int32_t ShadeVariation, int32_t NoSnapShot) {
    if (!checkPointers(f.m_Tracer, "ProgressiveSearch",
                       {{"MinPixels", MinPixels}, {"XRef", XRef}, {"YRef", YRef}}))
        return 0;
    // Kept so the reference can be restored after a failed first step and shown in refused lines.
    const int32_t X0 = *XRef, Y0 = *YRef;
    const int32_t listCount = match.ColorList.m_Count;
    int32_t n = OptPixels;  // each search's required count in, its best count out
    f.m_Tracer.Trace(
        TRACE_INFO,
        "ProgressiveSearch Start (SpotSize:%d, MinPixels:%d, OptPixels:%d, XRef:%d, YRef:%d, Color:%6X (%d "
        "in list), ShadeVariation:%d, NoSnapShot:%d)\n",
        SpotSize, *MinPixels, OptPixels, X0, Y0, static_cast<unsigned>(Color), listCount, ShadeVariation,
        NoSnapShot);
    f.ProcessChrono.Restart();
    const ProgressiveArgs start{SpotSize, *MinPixels, OptPixels,      X0,        Y0,
                                Color,    listCount,  ShadeVariation, NoSnapShot};

    // A refused search leaves n as it was, which must not pass for a count found.
    auto refused = [&] {
        traceVerdict(f, Verdict::kRefused, start, X0, Y0, n);
        return 0;
    };

    // A positive variation first tries an exact search; it succeeds only with a count strictly
    // above *MinPixels.
    if (ShadeVariation > 0) {
        if (searchSpot(f, slots, match, SpotSize, &n, XRef, YRef, Color, 0, NoSnapShot) ==
            SearchOutcome::kRefused)
            return refused();
        // A count equal to *MinPixels is not enough.
        if (n > *MinPixels) {
            traceVerdict(f, Verdict::kFoundExact, start, *XRef, *YRef, n);
            *MinPixels = n;
            return 1;
        }
        f.m_Tracer.Trace(TRACE_INFO, "ProgressiveSearch Step 1 Failed (%d/[%d,%d] pixels found)\n", n,
                         *MinPixels, OptPixels);
        *XRef = X0;
        *YRef = Y0;
        // The first search overwrote n, *XRef and *YRef, so all three are restored before the
        // second.
        n = OptPixels;
    }

    // With a variation of 0 or less this is the only search.
    if (searchSpot(f, slots, match, SpotSize, &n, XRef, YRef, Color, ShadeVariation, NoSnapShot) ==
        SearchOutcome::kRefused)
        return refused();
    // The result line shows the position found in place of the starting reference.
    ProgressiveArgs shown = start;
    shown.m_XRef = *XRef;
    shown.m_YRef = *YRef;
    const bool enough = n > *MinPixels;
    traceVerdict(f, enough ? Verdict::kFound : Verdict::kNotFound, shown, *XRef, *YRef, n);
    *MinPixels = n;
    return enough ? 1 : 0;
}

int countColor(Frame f, SlotTable& slots, bool b16Bits, int32_t Color, int32_t NoSnapShot,
               int32_t ShadeVariation) {
    // Colour -1 has no single colour to count, so it fails without touching the slot.
    if (Color == -1) {
        f.m_Tracer.Trace(TRACE_RESULT, "ColorCount(color:-1) => Failed\n");
        return 0;
    }
    CSnapShot* slot = CheckSnapShot(f.m_Tracer, slots, NoSnapShot, "ColorCount");
    if (!slot) {
        f.m_Tracer.Trace(TRACE_RESULT, "ColorCount(Invalid SnapShot %d) => Failed\n", NoSnapShot);
        return 0;
    }
    f.ProcessChrono.Restart();
    // The colour is passed through MaskColor, which takes the b16Bits flag, before counting.
    const uint32_t c = MaskColor(static_cast<uint32_t>(Color), b16Bits);
    const PixelView view{slot->m_pPixels, slot->m_Width, slot->m_Height};
    const uint64_t found = countColor(view, c, ShadeVariation, f.m_Cpu);
    // The 64-bit count is clamped to INT32_MAX so the int result never wraps.
    const int32_t count = found > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(found);
    f.m_Tracer.Trace(TRACE_RESULT,
                     "ColorCount(color:%06X, SnapShot:%d, ShadeVariation:%d) : %d pixels Found in %s.", c,
                     NoSnapShot, ShadeVariation, count, f.ProcessChrono.GetText(false));
    return count;
}

}  // namespace vx
