#include "snapshot/result_records.h"

#include <algorithm>

#include "frame/overlay.h"

namespace vx {

void SortRegions(Vector<Region>& regions) {
    std::sort(regions.begin(), regions.end(), [](const Region& a, const Region& b) {
        if (a.pixels != b.pixels) return a.pixels > b.pixels;
        if (a.firstRow != b.firstRow) return a.firstRow < b.firstRow;
        return a.firstColumn < b.firstColumn;
    });
}

void WriteRegionRecords(const Vector<Region>& regions, size_t n, const CSnapShot& slot, int32_t* Results) {
    for (size_t i = 0; i < n; ++i) {
        const Region& r = regions[i];
        // Inside the slot, hence inside its window rectangle: no sum overflows.
        int32_t* out = Results + 5 * i;
        out[0] = slot.m_Left + r.left;
        out[1] = slot.m_Top + r.top;
        out[2] = slot.m_Left + r.right;
        out[3] = slot.m_Top + r.bottom;
        out[4] = RecordCount(static_cast<size_t>(r.pixels));
    }
}

void DrawRegions(Frame& f, const Vector<Region>& regions, size_t n, const CSnapShot& slot) {
    if (n == 0) return;
    Vector<Shape> shapes;
    shapes.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const Region& r = regions[i];
        shapes.push_back(OutlineShape(Shape::Rectangle, kOverlayBlue, slot.m_Left + r.left,
                                      slot.m_Top + r.top, slot.m_Left + r.right, slot.m_Top + r.bottom));
    }
    f.os.screen.outline(slot.m_hWnd, slot.m_bClientOnly, shapes.data(), shapes.size());
}

size_t KeepAndWriteRegions(Frame& f, Vector<Region>& regions, int32_t MinPixels, const CSnapShot& slot,
                           int32_t MaxResults, int32_t* Results) {
    // Regions below MinPixels do not count; at 1 or below every region does.
    size_t kept = 0;
    for (const Region& r : regions)
        if (r.pixels >= MinPixels) regions[kept++] = r;
    regions.resize(kept);
    SortRegions(regions);
    const size_t written = RecordsToWrite(regions.size(), MaxResults);
    WriteRegionRecords(regions, written, slot, Results);
    if (f.tracer.m_bDebugGraphique) DrawRegions(f, regions, written, slot);
    return written;
}

bool CheckRecordArray(CTracer& tracer, const char* label, int32_t MaxResults, const int32_t* Results) {
    if (MaxResults < 0) {
        tracer.Trace(TRACE_ERROR, "%s : MaxResults (%d) must not be negative\n", label, MaxResults);
        return false;
    }
    if (!Results && MaxResults > 0) {
        tracer.Trace(TRACE_ERROR, "%s : Results is a null pointer but MaxResults is %d\n", label, MaxResults);
        return false;
    }
    return true;
}

}  // namespace vx
