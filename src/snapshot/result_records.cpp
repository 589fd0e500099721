/*
 * Turns found regions into caller records: keepAndWriteRegions filters by MinPixels, sorts, cuts
 * to MaxResults, writes five int32 values per region shifted into the slot's window coordinates
 * and, with debug graphics on, outlines only those written. Results must hold 5 * MaxResults
 * values, because writeRegionRecords does no bounds check of its own.
 */
#include "snapshot/result_records.h"

#include <algorithm>

#include "frame/overlay.h"

namespace vx {

void sortRegions(Vector<Region>& regions) {
    std::sort(regions.begin(), regions.end(), [](const Region& a, const Region& b) {
        // Equal counts fall back to the first pixel's row, then its column: two 50-pixel regions
        // first seen at (row 2, col 9) and (row 2, col 3) sort the second first.
        if (a.m_Pixels != b.m_Pixels) return a.m_Pixels > b.m_Pixels;
        if (a.m_FirstRow != b.m_FirstRow) return a.m_FirstRow < b.m_FirstRow;
        return a.m_FirstColumn < b.m_FirstColumn;
    });
}

void writeRegionRecords(const Vector<Region>& regions, size_t n, const CSnapShot& slot, int32_t* Results) {
    for (size_t i = 0; i < n; ++i) {
        const Region& r = regions[i];
        // Inside the slot, hence inside its window rectangle: no sum overflows.
        int32_t* out = Results + 5 * i;
        out[0] = slot.m_Left + r.m_Left;
        out[1] = slot.m_Top + r.m_Top;
        out[2] = slot.m_Left + r.m_Right;
        out[3] = slot.m_Top + r.m_Bottom;
        // The 64-bit pixel count is clamped to INT32_MAX.
        out[4] = recordCount(static_cast<size_t>(r.m_Pixels));
    }
}

void drawRegions(Frame& f, const Vector<Region>& regions, size_t n, const CSnapShot& slot) {
    if (n == 0) return;
    Vector<Shape> shapes;
    shapes.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const Region& r = regions[i];
        shapes.push_back(outlineShape(Shape::kRectangle, kOverlayBlue, slot.m_Left + r.m_Left,
                                      slot.m_Top + r.m_Top, slot.m_Left + r.m_Right,
                                      slot.m_Top + r.m_Bottom));
    }
    // Drawn on the slot's own window with its client-only choice, not on the current target.
    f.m_Os.m_Screen.outline(slot.m_hWnd, slot.m_bClientOnly, shapes.data(), shapes.size());
}

size_t keepAndWriteRegions(Frame& f, Vector<Region>& regions, int32_t MinPixels, const CSnapShot& slot,
                           int32_t MaxResults, int32_t* Results) {
    // Regions below MinPixels do not count; at 1 or below every region does.
    size_t kept = 0;
    // Compacts in place and keeps order: kept never passes the index being read.
    for (const Region& r : regions)
        if (r.m_Pixels >= MinPixels) regions[kept++] = r;
    regions.resize(kept);
    sortRegions(regions);
    const size_t written = recordsToWrite(regions.size(), MaxResults);
    writeRegionRecords(regions, written, slot, Results);
    if (f.m_Tracer.m_bDebugGraphique) drawRegions(f, regions, written, slot);
    return written;
}

bool checkRecordArray(CTracer& tracer, const char* label, int32_t MaxResults, const int32_t* Results) {
    if (MaxResults < 0) {
        tracer.Trace(TRACE_ERROR, "%s : MaxResults (%d) must not be negative\n", label, MaxResults);
        return false;
    }
    // A null Results passes when MaxResults is 0, since nothing is written then.
    if (!Results && MaxResults > 0) {
        tracer.Trace(TRACE_ERROR, "%s : Results is a null pointer but MaxResults is %d\n", label, MaxResults);
        return false;
    }
    return true;
}

}  // namespace vx
