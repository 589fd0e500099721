#include "search/search_entry_points.h"

#include "search/spot_kernels.h"
#include "search/spot_search.h"

namespace vx {

namespace {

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

int PixelSearch(Frame f, SlotTable& slots, const SearchState& search, const char* label, int32_t* X,
                int32_t* Y, int32_t Color, int32_t NoSnapShot) {
    if (!CheckPointers(f.tracer, label, {{"X", X}, {"Y", Y}})) return 0;
    if (!CheckSnapShot(f.tracer, slots, NoSnapShot, label)) return 0;
    int32_t count = 1;  // what the search reports is not passed on
    return GenericColorSearch(f, slots, search, 1, &count, X, Y, Color, 0, NoSnapShot) == SearchOutcome::Found
               ? 1
               : 0;
}

int ProgressiveSearch(Frame f, SlotTable& slots, const SearchState& search, int32_t SpotSize,
                      int32_t* MinPixels, int32_t OptPixels, int32_t* XRef, int32_t* YRef, int32_t Color,
                      int32_t ShadeVariation, int32_t NoSnapShot) {
    if (!CheckPointers(f.tracer, "ProgressiveSearch",
                       {{"MinPixels", MinPixels}, {"XRef", XRef}, {"YRef", YRef}}))
        return 0;
    const int32_t X0 = *XRef, Y0 = *YRef;
    const int32_t listCount = search.ColorList.count;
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
        if (GenericColorSearch(f, slots, search, SpotSize, &n, XRef, YRef, Color, 0, NoSnapShot) ==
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

    if (GenericColorSearch(f, slots, search, SpotSize, &n, XRef, YRef, Color, ShadeVariation, NoSnapShot) ==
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
    const uint64_t found = CountColor(view, c, ShadeVariation);
    const int32_t count = found > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(found);
    f.tracer.Trace(TRACE_RESULT,
                   "ColorCount(color:%06X, SnapShot:%d, ShadeVariation:%d) : %d pixels Found in %s.", c,
                   NoSnapShot, ShadeVariation, count, f.ProcessChrono.GetText(false));
    return count;
}

}  // namespace vx
