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
ImageQuery MakeQuery(const MatchState& match, CpuLevel cpu, const CSnapShot& image, const uint8_t* blocked,
                     int32_t ShadeVariation, int32_t TransColor, int32_t MaxMisses) {
    ImageQuery q;
    q.picture = PixelView{image.m_pPixels, image.m_Width, image.m_Height};
    q.blocked = blocked;
    q.shade = static_cast<uint32_t>(std::min(ShadeVariation, 255));  // channels differ by 255 at most
    q.maxMisses = MaxMisses;
    q.ignoresColor = TransColor != -1;
    q.transColor = static_cast<uint32_t>(TransColor);
    q.isometric = match.bDofusDistanceMode;
    q.cpu = cpu;
    q.rowsAsUnits = match.hooks->imageRowsAsUnits;
    q.tables = &match.imageTables;
    return q;
}

// The slot checks shared by both exports: the picture, then the snapshot, then a shade (and misses)
// that must not be negative. False after a traced refusal.
bool CheckImageArgs(CTracer& tracer, SlotTable& slots, const char* label, int32_t NoImage, int32_t NoSnapShot,
                    int32_t ShadeVariation, int32_t MaxMisses, const CSnapShot** image, const CSnapShot** slot) {
    char imageLabel[64];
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

int ImageSearchAll(Frame f, SlotTable& slots, const MatchState& match, int32_t NoImage, int32_t XRef,
                   int32_t YRef, int32_t ShadeVariation, int32_t TransColor, int32_t MaxMisses, int32_t NoSnapShot,
                   int32_t MaxResults, int32_t* Results) {
    CTracer& tracer = f.tracer;
    f.ProcessChrono.Restart();
    tracer.Trace(TRACE_INFO,
                 "ImageSearchAll(NoImage:%d, XRef:%d, YRef:%d, ShadeVariation:%d, TransColor:%08X, MaxMisses:%d, "
                 "N\xB0SS:%d, MaxResults:%d) - %d Excluded areas\n",
                 NoImage, XRef, YRef, ShadeVariation, static_cast<unsigned>(TransColor), MaxMisses, NoSnapShot,
                 MaxResults, match.ExcludedAreaList.count);
    if (!CheckRecordArray(tracer, "ImageSearchAll", MaxResults, Results)) return -1;
    const CSnapShot *image = nullptr, *slot = nullptr;
    if (!CheckImageArgs(tracer, slots, "ImageSearchAll", NoImage, NoSnapShot, ShadeVariation, MaxMisses, &image,
                        &slot))
        return -1;
    const int32_t w = image->m_Width, h = image->m_Height, W = slot->m_Width, H = slot->m_Height;
    if (w > W || h > H) {
        tracer.Trace(TRACE_ERROR,
                     "ImageSearchAll : the image N\xB0%d (%dx%d) is larger than the SnapShot N\xB0%d (%dx%d)\n",
                     NoImage, w, h, NoSnapShot, W, H);
        return -1;
    }
    Vector<Placement> kept;
    {
        const Buffer<uint8_t> blocked = BlockedPixels(match, *slot, f.cpu);
        const ImageQuery q = MakeQuery(match, f.cpu, *image, blocked.get(), ShadeVariation, TransColor, MaxMisses);
        Vector<MatchedPlacement> matches;
        ImageScanAll(PixelView{slot->m_pPixels, W, H}, q, &matches);
        // A placement's centre is its top-left corner plus (w / 2, h / 2); in 64 bits, nothing wraps.
        const int64_t refX = int64_t{XRef} - slot->m_Left - w / 2, refY = int64_t{YRef} - slot->m_Top - h / 2;
        Vector<Placement> all;
        all.reserve(matches.size());
        for (const MatchedPlacement& m : matches)
            all.push_back(Placement{PointDistance(refX - m.x, refY - m.y, match.bDofusDistanceMode), m.x, m.y,
                                    m.misses, m.misses});
        matches = Vector<MatchedPlacement>();
        kept = KeepApart(all, w, h, W, H);
    }
    const size_t written = RecordsToWrite(kept.size(), MaxResults);
    for (size_t i = 0; i < written; ++i) {
        // Inside the slot, so within its window rectangle: no overflow.
        Results[3 * i] = slot->m_Left + kept[i].x;
        Results[3 * i + 1] = slot->m_Top + kept[i].y;
        Results[3 * i + 2] = kept[i].value;
    }
    if (tracer.m_bDebugGraphique)
        for (size_t i = 0; i < written; ++i)
            DrawMatch(f, *slot, Results[3 * i], Results[3 * i + 1], w, h, XRef, YRef);
    tracer.Trace(TRACE_RESULT, "ImageSearchAll : %d matches found, %d written\n\nTotal processing time: %s\n",
                 RecordCount(kept.size()), RecordCount(written), f.ProcessChrono.GetText(false));
    return RecordCount(kept.size());
}

int ImageMisses(Frame f, SlotTable& slots, const MatchState& match, int32_t NoImage, int32_t X, int32_t Y,
                int32_t ShadeVariation, int32_t TransColor, int32_t NoSnapShot) {
    CTracer& tracer = f.tracer;
    f.ProcessChrono.Restart();
    tracer.Trace(TRACE_INFO,
                 "ImageMisses(NoImage:%d, X:%d, Y:%d, ShadeVariation:%d, TransColor:%08X, N\xB0SS:%d) - %d Excluded "
                 "areas\n",
                 NoImage, X, Y, ShadeVariation, static_cast<unsigned>(TransColor), NoSnapShot,
                 match.ExcludedAreaList.count);
    const CSnapShot *image = nullptr, *slot = nullptr;
    if (!CheckImageArgs(tracer, slots, "ImageMisses", NoImage, NoSnapShot, ShadeVariation, 0, &image, &slot))
        return -1;
    // In 64 bits: a placement far outside must not wrap into the slot.
    const int64_t x = int64_t{X} - slot->m_Left, y = int64_t{Y} - slot->m_Top;
    if (x < 0 || y < 0 || x + image->m_Width > slot->m_Width || y + image->m_Height > slot->m_Height) {
        tracer.Trace(TRACE_ERROR,
                     "ImageMisses : the image N\xB0%d (%dx%d) at (%d,%d) does not fit inside the SnapShot N\xB0%d "
                     "[%d, %d, %d, %d]\n",
                     NoImage, image->m_Width, image->m_Height, X, Y, NoSnapShot, slot->m_Left, slot->m_Top,
                     slot->m_Right, slot->m_Bottom);
        return -1;
    }
    const Buffer<uint8_t> blocked = BlockedPixels(match, *slot, f.cpu);
    const ImageQuery q = MakeQuery(match, f.cpu, *image, blocked.get(), ShadeVariation, TransColor, 0);
    const int64_t misses = PlacementMisses(PixelView{slot->m_pPixels, slot->m_Width, slot->m_Height}, q,
                                           static_cast<int32_t>(x), static_cast<int32_t>(y));
    tracer.Trace(TRACE_RESULT, "ImageMisses : %d misses at (%d,%d)\n\nTotal processing time: %s\n",
                 RecordCount(static_cast<size_t>(misses)), X, Y, f.ProcessChrono.GetText(false));
    return RecordCount(static_cast<size_t>(misses));
}

}  // namespace vx
