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
bool CheckPointers(CTracer& tracer, const char* label,
                   std::initializer_list<std::pair<const char*, const void*>> args) {
    for (const auto& arg : args) {
        if (arg.second) continue;
        tracer.Trace(TRACE_ERROR, "%s : the argument %s is a null pointer\n", label, arg.first);
        return false;
    }
    return true;
}

struct RawTraceContext {
    CTracer* tracer;
    int32_t left;
    int32_t top;
};

// Lists one recounted pixel in window coordinates on the detail line.
void TraceRecountedPixel(void* context, int32_t c, int32_t r) {
    const auto* ctx = static_cast<const RawTraceContext*>(context);
    ctx->tracer->Trace(TRACE_DETAIL_RAW, "(%d,%d) ", c + ctx->left, r + ctx->top);
}

// Outlines the result in red (the spot and a small circle at its point) and circles the caller's
// reference point in blue, on the slot's window.
void DrawResult(Frame& f, const CSnapShot& slot, int32_t bestX, int32_t bestY, int32_t h, int32_t refX,
                int32_t refY) {
    auto at = [](int64_t base, int64_t offset) { return Saturate32(base + offset); };
    const Shape shapes[] = {
        OutlineShape(Shape::Rectangle, kOverlayRed, at(bestX, -h), at(bestY, -h), at(bestX, h), at(bestY, h)),
        OutlineShape(Shape::Ellipse, kOverlayRed, at(bestX, -3), at(bestY, -3), at(bestX, 3), at(bestY, 3)),
        OutlineShape(Shape::Ellipse, kOverlayBlue, at(refX, -3), at(refY, -3), at(refX, 3), at(refY, 3)),
    };
    if (!f.os.screen.outline(slot.m_hWnd, slot.m_bClientOnly, shapes, 3)) return;
    f.tracer.Trace(TRACE_DETAIL, "Inside GenericColorSearch XRef:%d, YRef:%d, hWnd:%8X\n", refX, refY,
                   handleBits(slot.m_hWnd));
}

// The arguments every ProgressiveSearch line shows.
struct ProgressiveArgs {
    int32_t SpotSize, MinPixels, OptPixels, XRef, YRef, Color, listCount, ShadeVariation, NoSnapShot;
};

#define VX_PROGRESSIVE_FIELDS                                                                                \
    "ProgressiveSearch (SpotSize:%d, MinPixels:%d, OptPixels:%d, XRef:%d, YRef:%d, Color:%6X (%d in list), " \
    "ShadeVariation:%d, NoSnapShot:%d): "

// The four endings of a ProgressiveSearch result line.
enum class Verdict { FoundExact, Found, NotFound, Refused };

void TraceVerdict(Frame& f, Verdict verdict, const ProgressiveArgs& a, int32_t x, int32_t y, int32_t n) {
    const auto color = static_cast<unsigned>(a.Color);
    switch (verdict) {
        case Verdict::FoundExact:
            f.tracer.Trace(TRACE_RESULT,
                           VX_PROGRESSIVE_FIELDS
                           "Spot found with no need of ShadeVariation \n\t\t(X,Y)=(%d,%d), "
                           "NbPixels=%d\n\nTotal processing time: %s\n",
                           a.SpotSize, a.MinPixels, a.OptPixels, a.XRef, a.YRef, color, a.listCount,
                           a.ShadeVariation, a.NoSnapShot, x, y, n, f.ProcessChrono.GetText(false));
            break;
        case Verdict::Found:
            f.tracer.Trace(TRACE_RESULT,
                           VX_PROGRESSIVE_FIELDS
                           "Spot found \n\t\t(X,Y)=(%d,%d), NbPixels=%d\n\nTotal processing "
                           "time: %s\n",
                           a.SpotSize, a.MinPixels, a.OptPixels, a.XRef, a.YRef, color, a.listCount,
                           a.ShadeVariation, a.NoSnapShot, x, y, n, f.ProcessChrono.GetText(false));
            break;
        case Verdict::NotFound:
            f.tracer.Trace(TRACE_RESULT,
                           VX_PROGRESSIVE_FIELDS
                           "Spot NOT found \n\t\tBest spot : (X,Y)=(%d,%d), NbPixels=%d\n\n"
                           "Total processing time: %s\n",
                           a.SpotSize, a.MinPixels, a.OptPixels, a.XRef, a.YRef, color, a.listCount,
                           a.ShadeVariation, a.NoSnapShot, x, y, n, f.ProcessChrono.GetText(false));
            break;
        case Verdict::Refused:
            f.tracer.Trace(TRACE_RESULT, VX_PROGRESSIVE_FIELDS "Search refused\n", a.SpotSize, a.MinPixels,
                           a.OptPixels, a.XRef, a.YRef, color, a.listCount, a.ShadeVariation, a.NoSnapShot);
            break;
    }
}

#undef VX_PROGRESSIVE_FIELDS

}  // namespace

SearchOutcome GenericColorSearch(Frame f, SlotTable& slots, const MatchState& match, int32_t Size,
                                 int32_t* NbPixel, int32_t* X, int32_t* Y, int32_t Color,
                                 int32_t ShadeVariation, int32_t NoSnapShot) {
    CTracer& tracer = f.tracer;
    if (!CheckPointers(tracer, "GenericColorSearch", {{"NbPixel", NbPixel}, {"X", X}, {"Y", Y}}))
        return SearchOutcome::Refused;

    // The product is taken in 64 bits: when it does not fit in 32 no int count reaches it, so the
    // count stays as given instead of being clamped to a wrapped product.
    const int64_t area = static_cast<int64_t>(Size) * Size;
    if (*NbPixel >= area) *NbPixel = static_cast<int32_t>(area);

    f.ProcessChrono.Restart();
    CSnapShot* slot = CheckSnapShot(tracer, slots, NoSnapShot, "GenericColorSearch");
    if (!slot) return SearchOutcome::Refused;

    const int32_t left = slot->m_Left, top = slot->m_Top;
    // Snapshot-relative reference, in 64 bits so that no reference point wraps.
    const int64_t xRel = static_cast<int64_t>(*X) - left, yRel = static_cast<int64_t>(*Y) - top;
    const long pixelCount = static_cast<long>(static_cast<int64_t>(slot->m_Width) * slot->m_Height);
    const int32_t areaCount = match.ExcludedAreaList.count;
    if (Color == -1)
        tracer.Trace(
            TRACE_INFO,
            "GenericColorSearch(Size:%d, NbPixel:%d, X:%d, Y:%d, Color:-1 (%d colors), ShadeVariation:%d, "
            "N\xB0SS:%d) %ld pixels - %d Excluded areas\n",
            Size, *NbPixel, Wrap32(xRel), Wrap32(yRel), match.ColorList.count, ShadeVariation, NoSnapShot,
            pixelCount, areaCount);
    else
        tracer.Trace(TRACE_INFO,
                     "GenericColorSearch(Size:%d, NbPixel:%d, X:%d, Y:%d, Color:%08X, ShadeVariation:%d, "
                     "N\xB0SS:%d) %ld pixels - %d Excluded areas\n",
                     Size, *NbPixel, Wrap32(xRel), Wrap32(yRel), static_cast<unsigned>(Color), ShadeVariation,
                     NoSnapShot, pixelCount, areaCount);

    const int32_t S = Size >= 1 ? Size : 1;
    const int32_t h = S / 2;
    const int32_t R = *NbPixel;
    const PixelView view{slot->m_pPixels, slot->m_Width, slot->m_Height};
    const int32_t W = view.width, H = view.height;
    const MatchRule rule = MakeMatchRule(match, Color, ShadeVariation, f.cpu, slot);
    const int64_t refX = xRel + h, refY = yRel - h;
    const bool isometric = match.bDofusDistanceMode;
    const PixelMatcher matcher(rule, static_cast<size_t>(W) * static_cast<size_t>(H));
    auto noMemory = [&] {
        tracer.Trace(TRACE_ERROR, "GenericColorSearch : not enough memory to search %d x %d pixels\n", W, H);
        return SearchOutcome::Refused;
    };

    ScanResult best;
    if (S == 1) {
        if (!SinglePixelScan(view, rule, matcher, refX, refY, isometric, &best)) return noMemory();
    } else if (W >= S && H >= S) {
        if (!SpotScan(view, rule, matcher, S, R, refX, refY, isometric, &best)) return noMemory();
    }
    // A snapshot narrower or lower than the spot has no window position: nothing is counted.

    tracer.Trace(TRACE_DETAIL,
                 "Inside GenericColorSearch (before PostProcessing) bFound:%d XRef:%d, YRef:%d, hWnd:%8X\n",
                 best.found ? 1 : 0, Wrap32(refX), Wrap32(refY), handleBits(slot->m_hWnd));

    // Centre of the best window (for S = 1 the pixel itself; (-1 - h, -1 + h) when nothing counted).
    int64_t resultC = static_cast<int64_t>(best.rightColumn) - h,
            resultR = static_cast<int64_t>(best.topRow) + h;
    if (S > 1 && best.bestCount > 0) {
        const int64_t cx = resultC, cy = resultR;
        const auto c0 = static_cast<int32_t>(std::max<int64_t>(cx - h - 2, 0));
        const auto c1 = static_cast<int32_t>(std::min<int64_t>(cx + h + 2, W - 1));
        const auto r0 = static_cast<int32_t>(std::max<int64_t>(cy - h - 2, 0));
        const auto r1 = static_cast<int32_t>(std::min<int64_t>(cy + h + 2, H - 1));
        RawTraceContext raw{&tracer, left, top};
        const bool listPixels = tracer.Wants(TRACE_DETAIL_RAW);
        tracer.Trace(TRACE_DETAIL,
                     "Detail %d pixels found inside GenericColorSearch :", Saturate32(best.bestCount));
        RecountResult recount;
        if (!RecountBox(view, rule, matcher, c0, c1, r0, r1, &recount,
                        listPixels ? TraceRecountedPixel : nullptr, &raw))
            return noMemory();
        if ((recount.count < best.bestCount || recount.count < R) && best.found)
            f.tracer.ShowBox("Zut, y'a une couille dans le potage !", "GenericColorSearch");
        // With a negative variation the recount matches nothing (the scan matched exactly): the
        // centre of the best window stands, since no centre of gravity exists.
        if (recount.count > 0) {
            resultC = recount.sumColumns / recount.count;
            resultR = recount.sumRows / recount.count;
        }
        tracer.Trace(TRACE_DETAIL, " => %d pixels, center (%d,%d)\n\n", Saturate32(recount.count),
                     Saturate32(resultC + left), Saturate32(resultR + top));
    }
    const int32_t BestX = Saturate32(resultC + left), BestY = Saturate32(resultR + top);
    const int32_t bestCount = Saturate32(best.bestCount);

    if (best.found && tracer.m_bDebugGraphique) DrawResult(f, *slot, BestX, BestY, h, *X, *Y);

    if (best.found)
        tracer.Trace(TRACE_RESULT,
                     "GenericColorSearch : Spot found\n\t\tBestX=%d, BestY=%d, BestCount=%d ScreenWidth=%d "
                     "SearchWidth=%d\n\nTotal processing time: %s\n",
                     BestX, BestY, bestCount, slot->m_Width, W, f.ProcessChrono.GetText(false));
    else
        tracer.Trace(TRACE_RESULT, "GenericColorSearch : No Spot found (best count = %d)\n", bestCount);

    *NbPixel = bestCount;
    *X = BestX;
    *Y = BestY;
    return best.found ? SearchOutcome::Found : SearchOutcome::NotFound;
}

// No slot check of its own: a refused number is reported under the search's label.
int ColorsSearch(Frame f, SlotTable& slots, const MatchState& match, int32_t Size, int32_t* NbPixel,
                 int32_t* X, int32_t* Y, int32_t NoSnapShot) {
    return GenericColorSearch(f, slots, match, Size, NbPixel, X, Y, -1, 0, NoSnapShot) ==
                   SearchOutcome::Found
               ? 1
               : 0;
}

int PixelSearch(Frame f, SlotTable& slots, const MatchState& match, const char* label, int32_t* X,
                int32_t* Y, int32_t Color, int32_t NoSnapShot) {
    if (!CheckPointers(f.tracer, label, {{"X", X}, {"Y", Y}})) return 0;
    if (!CheckSnapShot(f.tracer, slots, NoSnapShot, label)) return 0;
    int32_t count = 1;  // what the search reports is not passed on
    return GenericColorSearch(f, slots, match, 1, &count, X, Y, Color, 0, NoSnapShot) == SearchOutcome::Found
               ? 1
               : 0;
}

int ProgressiveSearch(Frame f, SlotTable& slots, const MatchState& match, int32_t SpotSize,
                      int32_t* MinPixels, int32_t OptPixels, int32_t* XRef, int32_t* YRef, int32_t Color,
                      int32_t ShadeVariation, int32_t NoSnapShot) {
    if (!CheckPointers(f.tracer, "ProgressiveSearch",
                       {{"MinPixels", MinPixels}, {"XRef", XRef}, {"YRef", YRef}}))
        return 0;
    const int32_t X0 = *XRef, Y0 = *YRef;
    const int32_t listCount = match.ColorList.count;
    int32_t n = OptPixels;  // each search's required count in, its best count out
    f.tracer.Trace(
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
        TraceVerdict(f, Verdict::Refused, start, X0, Y0, n);
        return 0;
    };

    if (ShadeVariation > 0) {
        if (GenericColorSearch(f, slots, match, SpotSize, &n, XRef, YRef, Color, 0, NoSnapShot) ==
            SearchOutcome::Refused)
            return refused();
        if (n > *MinPixels) {
            TraceVerdict(f, Verdict::FoundExact, start, *XRef, *YRef, n);
            *MinPixels = n;
            return 1;
        }
        f.tracer.Trace(TRACE_INFO, "ProgressiveSearch Step 1 Failed (%d/[%d,%d] pixels found)\n", n,
                       *MinPixels, OptPixels);
        *XRef = X0;
        *YRef = Y0;
        n = OptPixels;
    }

    if (GenericColorSearch(f, slots, match, SpotSize, &n, XRef, YRef, Color, ShadeVariation, NoSnapShot) ==
        SearchOutcome::Refused)
        return refused();
    ProgressiveArgs shown = start;
    shown.XRef = *XRef;
    shown.YRef = *YRef;
    const bool enough = n > *MinPixels;
    TraceVerdict(f, enough ? Verdict::Found : Verdict::NotFound, shown, *XRef, *YRef, n);
    *MinPixels = n;
    return enough ? 1 : 0;
}

int ColorCount(Frame f, SlotTable& slots, bool b16Bits, int32_t Color, int32_t NoSnapShot,
               int32_t ShadeVariation) {
    if (Color == -1) {
        f.tracer.Trace(TRACE_RESULT, "ColorCount(color:-1) => Failed\n");
        return 0;
    }
    CSnapShot* slot = CheckSnapShot(f.tracer, slots, NoSnapShot, "ColorCount");
    if (!slot) {
        f.tracer.Trace(TRACE_RESULT, "ColorCount(Invalid SnapShot %d) => Failed\n", NoSnapShot);
        return 0;
    }
    f.ProcessChrono.Restart();
    const uint32_t c = MaskColor(static_cast<uint32_t>(Color), b16Bits);
    const PixelView view{slot->m_pPixels, slot->m_Width, slot->m_Height};
    const uint64_t found = CountColor(view, c, ShadeVariation, f.cpu);
    const int32_t count = found > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(found);
    f.tracer.Trace(TRACE_RESULT,
                   "ColorCount(color:%06X, SnapShot:%d, ShadeVariation:%d) : %d pixels Found in %s.", c,
                   NoSnapShot, ShadeVariation, count, f.ProcessChrono.GetText(false));
    return count;
}

}  // namespace vx
