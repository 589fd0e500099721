/*
 * Finds the regions of matching pixels in one snapshot. After the record array and the snapshot
 * are checked, a PixelMatcher built from the match rule turns each row into match bytes, and
 * excluded pixels are cleared from them. Each run of matches is then handed to a RegionLabeler.
 * The labeler's regions go to keepAndWriteRegions, and the count is traced and returned.
 */
#include "search/color_regions.h"

#include <memory>
#include <new>
#include <vector>

#include "match/pixel_matcher.h"
#include "match/regions.h"
#include "snapshot/result_records.h"

namespace vx {

int findColorRegions(Frame f, SlotTable& slots, const MatchState& match, int32_t Color,
                     int32_t ShadeVariation, int32_t MinPixels, int32_t NoSnapShot, int32_t MaxResults,
                     int32_t* Results) {
    CTracer& tracer = f.m_Tracer;
    // Restarted before validation, so the traced time covers the whole call.
    f.ProcessChrono.Restart();
    tracer.Trace(TRACE_INFO,
                 "ColorRegions(Color:%08X, ShadeVariation:%d, MinPixels:%d, N\xB0SS:%d, MaxResults:%d) - %d "
                 "Excluded areas\n",
                 static_cast<unsigned>(Color), ShadeVariation, MinPixels, NoSnapShot, MaxResults,
                 match.ExcludedAreaList.m_Count);
    if (!checkRecordArray(tracer, "ColorRegions", MaxResults, Results)) return -1;
    const CSnapShot* slot = CheckSnapShot(tracer, slots, NoSnapShot, "ColorRegions");
    if (!slot) return -1;

    const int32_t W = slot->m_Width, H = slot->m_Height;
    Vector<Region> regions;
    {
        const MatchRule rule = makeMatchRule(match, Color, ShadeVariation, f.m_Cpu, slot);
        Owned<PixelMatcher> matcher = makeOwned<PixelMatcher>(rule, slot->pixelCount());
        ExcludedRows excluded;
        if (rule.excluding()) excluded.init(*rule.m_Areas, *slot, 0, W - 1, 0, H - 1, f.m_Cpu);
        // Two rows of match bytes, so that the matcher may copy the row above where pixels repeat
        // (only while no excluded pixel has been cleared in it).
        Vector<uint8_t> rows(2 * static_cast<size_t>(W));
        const PixelView view{slot->m_pPixels, W, H};
        RegionLabeler labels;
        for (int32_t r = 0; r < H; ++r) {
            // Rows alternate by parity: row 3 writes the second half and finds row 2's bytes in
            // the first half.
            uint8_t* m = rows.data() + static_cast<size_t>(r & 1) * static_cast<size_t>(W);
            const bool reuse = r > 0 && excluded.empty();
            const uint8_t* aboveOut = rows.data() + static_cast<size_t>((r - 1) & 1) * static_cast<size_t>(W);
            if (!matcher->matchRow(view.row(r), static_cast<size_t>(W), m, reuse ? view.row(r - 1) : nullptr,
                                   reuse ? aboveOut : nullptr))
                continue;  // an empty row separates the rows around it
            // Excluded pixels are cleared after matching, so they start no run.
            if (!excluded.empty()) excluded.apply(r, 0, static_cast<size_t>(W), m);
            labels.beginRow(r);
            forEachRun(m, static_cast<size_t>(W),
                       [&](int32_t a, int32_t b) { labels.count(labels.addRun(a, b), a, b); });
        }
        // Copied out before the labeler goes out of scope.
        regions = labels.regions();
    }
    const size_t written = keepAndWriteRegions(f, regions, MinPixels, *slot, MaxResults, Results);
    tracer.Trace(TRACE_RESULT, "ColorRegions : %d regions found, %d written\n\nTotal processing time: %s\n",
                 recordCount(regions.size()), recordCount(written), f.ProcessChrono.GetText(false));
    // The returned count is regions.size() as it stands after keepAndWriteRegions, not the number
    // of records written.
    return recordCount(regions.size());
}

}  // namespace vx
