/*
 * Runs two exports on the picture search's rules. ImageSearchAll collects every accepted placement
 * with imageScanAll, gives each a distance from the centre-shifted reference, reduces overlaps
 * with keepApart and writes (left, top, value) records. ImageMisses counts the misses of one
 * placement with placementMisses. Both share makeQuery, which fills an ImageQuery as ImageSearch
 * does but leaves the reference at 0, and checkImageArgs, which checks the picture slot, then the
 * snapshot slot, then signs. Each returns -1 after a traced refusal.
 */
#include "search/image_search_all.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "search/image_scan.h"
#include "search/image_search.h"
#include "search/placements.h"
#include "snapshot/result_records.h"

namespace vx {

namespace {

// The query of a picture against a slot with ImageSearch's rules (the shade and misses already
// checked); `blocked` holds the slot's excluded pixels.
ImageQuery makeQuery(const MatchState& match, CpuLevel cpu, const CSnapShot& image, const uint8_t* blocked,
                     int32_t ShadeVariation, int32_t TransColor, int32_t MaxMisses) {
    // m_RefX and m_RefY stay 0: ImageSearchAll measures distances itself after the scan, and
    // ImageMisses needs none.
    ImageQuery q;
    q.m_Picture = PixelView{image.m_pPixels, image.m_Width, image.m_Height};
    q.m_Blocked = blocked;
    q.m_Shade = static_cast<uint32_t>(std::min(ShadeVariation, 255));  // channels differ by 255 at most
    q.m_MaxMisses = MaxMisses;
    q.m_IgnoresColor = TransColor != -1;
    q.m_TransColor = static_cast<uint32_t>(TransColor);
    q.m_Isometric = match.bDofusDistanceMode;
    q.m_Cpu = cpu;
    q.m_RowsAsUnits = match.m_Hooks->m_ImageRowsAsUnits;
    q.m_Tables = &match.m_ImageTables;
    return q;
}

// The slot checks shared by both exports: the picture, then the snapshot, then a shade (and misses)
// that must not be negative. False after a traced refusal.
bool checkImageArgs(CTracer& tracer, SlotTable& slots, const char* label, int32_t NoImage, int32_t NoSnapShot,
                    int32_t ShadeVariation, int32_t MaxMisses, const CSnapShot** image,
                    const CSnapShot** slot) {
    char imageLabel[64];
    // A label too long for the buffer is cut at 63 characters rather than running past it.
    std::snprintf(imageLabel, sizeof imageLabel, "%s (image)", label);
    *image = CheckSnapShot(tracer, slots, NoImage, imageLabel);
    if (!*image) return false;
    *slot = CheckSnapShot(tracer, slots, NoSnapShot, label);
    if (!*slot) return false;
    if (ShadeVariation < 0 || MaxMisses < 0) {
        tracer.Trace(TRACE_ERROR, "%s : ShadeVariation (%d) and MaxMisses (%d) must not be negative\n", label,
                     ShadeVariation, MaxMisses);
        return false;
    }
    return true;
}

}  // namespace

int searchEveryPicture(Frame f, SlotTable& slots, const MatchState& match, int32_t NoImage, int32_t XRef,
                       int32_t YRef, int32_t ShadeVariation, int32_t TransColor, int32_t MaxMisses,
                       int32_t NoSnapShot, int32_t MaxResults, int32_t* Results) {
    CTracer& tracer = f.m_Tracer;
    f.ProcessChrono.Restart();
    tracer.Trace(
        TRACE_INFO,
        "ImageSearchAll(NoImage:%d, XRef:%d, YRef:%d, ShadeVariation:%d, TransColor:%08X, MaxMisses:%d, "
        "N\xB0SS:%d, MaxResults:%d) - %d Excluded areas\n",
        NoImage, XRef, YRef, ShadeVariation, static_cast<unsigned>(TransColor), MaxMisses, NoSnapShot,
        MaxResults, match.ExcludedAreaList.m_Count);
    if (!checkRecordArray(tracer, "ImageSearchAll", MaxResults, Results)) return -1;
    const CSnapShot *image = nullptr, *slot = nullptr;
    // checkImageArgs fills image and slot only on success; both start null.
    if (!checkImageArgs(tracer, slots, "ImageSearchAll", NoImage, NoSnapShot, ShadeVariation, MaxMisses,
                        &image, &slot))
        return -1;
    const int32_t w = image->m_Width, h = image->m_Height, W = slot->m_Width, H = slot->m_Height;
    // A picture wider or taller than the snapshot has no placement, so it is refused here rather
    // than scanned.
    if (w > W || h > H) {
        tracer.Trace(TRACE_ERROR,
                     "ImageSearchAll : the image N\xB0%d (%dx%d) is larger than the SnapShot N\xB0%d (%dx%d)\n",
                     NoImage, w, h, NoSnapShot, W, H);
        return -1;
    }
    // The braces free the blocked map, the raw matches and the unreduced list before records are
    // written, so only kept survives.
    Vector<Placement> kept;
    {
        const Buffer<uint8_t> blocked = blockedPixels(match, *slot, f.m_Cpu);
        const ImageQuery q =
            makeQuery(match, f.m_Cpu, *image, blocked.get(), ShadeVariation, TransColor, MaxMisses);
        Vector<MatchedPlacement> matches;
        imageScanAll(PixelView{slot->m_pPixels, W, H}, q, &matches);
        // A placement's centre is its top-left corner plus (w / 2, h / 2); in 64 bits, nothing wraps.
        const int64_t refX = int64_t{XRef} - slot->m_Left - w / 2, refY = int64_t{YRef} - slot->m_Top - h / 2;
        Vector<Placement> all;
        all.reserve(matches.size());
        // Each distance is PointDistance from the shifted reference; with refX 87 and m_X 80 the
        // horizontal offset is 7.
        for (const MatchedPlacement& m : matches)
            all.push_back(Placement{PointDistance(refX - m.m_X, refY - m.m_Y, match.bDofusDistanceMode),
                                    m.m_X, m.m_Y, m.m_Misses, m.m_Misses});
        // Assigns an empty vector so the scan's results need not stay alongside the list keepApart
        // builds.
        matches = Vector<MatchedPlacement>();
        kept = keepApart(all, w, h, W, H);
    }
    // recordsToWrite bounds the writes by MaxResults, while the return value stays the full count,
    // so a caller can tell the records were cut short.
    const size_t written = recordsToWrite(kept.size(), MaxResults);
    for (size_t i = 0; i < written; ++i) {
        // Inside the slot, so within its window rectangle: no overflow.
        Results[3 * i] = slot->m_Left + kept[i].m_X;
        Results[3 * i + 1] = slot->m_Top + kept[i].m_Y;
        Results[3 * i + 2] = kept[i].m_Value;
    }
    // Drawing reads back the written records, already in window coordinates, so only the written
    // matches are outlined.
    if (tracer.m_bDebugGraphique)
        for (size_t i = 0; i < written; ++i)
            drawMatch(f, *slot, Results[3 * i], Results[3 * i + 1], w, h, XRef, YRef);
    tracer.Trace(TRACE_RESULT, "ImageSearchAll : %d matches found, %d written\n\nTotal processing time: %s\n",
                 recordCount(kept.size()), recordCount(written), f.ProcessChrono.GetText(false));
    // The count is of kept placements, after overlaps are reduced, not of every raw match.
    return recordCount(kept.size());
}

int countPictureMisses(Frame f, SlotTable& slots, const MatchState& match, int32_t NoImage, int32_t X,
                       int32_t Y, int32_t ShadeVariation, int32_t TransColor, int32_t NoSnapShot) {
    CTracer& tracer = f.m_Tracer;
    f.ProcessChrono.Restart();
    tracer.Trace(
        TRACE_INFO,
        "ImageMisses(NoImage:%d, X:%d, Y:%d, ShadeVariation:%d, TransColor:%08X, N\xB0SS:%d) - %d Excluded "
        "areas\n",
        NoImage, X, Y, ShadeVariation, static_cast<unsigned>(TransColor), NoSnapShot,
        match.ExcludedAreaList.m_Count);
    const CSnapShot *image = nullptr, *slot = nullptr;
    // MaxMisses is passed as 0 so that only the shade's sign is tested; ImageMisses takes no
    // limit.
    if (!checkImageArgs(tracer, slots, "ImageMisses", NoImage, NoSnapShot, ShadeVariation, 0, &image, &slot))
        return -1;
    // In 64 bits: a placement far outside must not wrap into the slot.
    const int64_t x = int64_t{X} - slot->m_Left, y = int64_t{Y} - slot->m_Top;
    // With m_Left 50 and X 40, x is -10 and refused; the right and bottom checks let the picture
    // end exactly on the snapshot's far edge.
    if (x < 0 || y < 0 || x + image->m_Width > slot->m_Width || y + image->m_Height > slot->m_Height) {
        tracer.Trace(TRACE_ERROR,
                     "ImageMisses : the image N\xB0%d (%dx%d) at (%d,%d) does not fit inside the SnapShot N\xB0%d "
                     "[%d, %d, %d, %d]\n",
                     NoImage, image->m_Width, image->m_Height, X, Y, NoSnapShot, slot->m_Left, slot->m_Top,
                     slot->m_Right, slot->m_Bottom);
        return -1;
    }
    const Buffer<uint8_t> blocked = blockedPixels(match, *slot, f.m_Cpu);
    // The query's MaxMisses of 0 does not bound placementMisses, which counts every miss of the
    // placement.
    const ImageQuery q = makeQuery(match, f.m_Cpu, *image, blocked.get(), ShadeVariation, TransColor, 0);
    const int64_t misses = placementMisses(PixelView{slot->m_pPixels, slot->m_Width, slot->m_Height}, q,
                                           static_cast<int32_t>(x), static_cast<int32_t>(y));
    tracer.Trace(TRACE_RESULT, "ImageMisses : %d misses at (%d,%d)\n\nTotal processing time: %s\n",
                 recordCount(static_cast<size_t>(misses)), X, Y, f.ProcessChrono.GetText(false));
    return recordCount(static_cast<size_t>(misses));
}

}  // namespace vx
