// The records that the exports answering with many places write into a caller's array: the array's
// checks, how many fit, the regions as records of (left, top, right, bottom, pixels) and their outlines.
// Shared by the searches (search/) and the comparisons (compare/).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/frame.h"
#include "frame/memory.h"
#include "frame/tracer.h"
#include "snapshot/snapshot.h"

namespace vx {

// One region: its inclusive bounding box and pixel count, and its first pixel in row order.
struct Region {
    int32_t m_Left = 0, m_Top = 0, m_Right = 0, m_Bottom = 0;
    int64_t m_Pixels = 0;
    int32_t m_FirstRow = 0, m_FirstColumn = 0;
};

// Largest first, then by the row order of the first pixel: the order of region records.
void sortRegions(Vector<Region>& regions);

// The checks of a caller's record array: MaxResults below 0, or a null Results with room asked for.
// Traces "<label> : ..." and returns false on a refusal.
bool checkRecordArray(CTracer& tracer, const char* label, int32_t MaxResults, const int32_t* Results);

// How many of `total` records fit in the caller's array.
inline size_t recordsToWrite(size_t total, int32_t MaxResults) {
    return MaxResults <= 0                           ? 0
           : total < static_cast<size_t>(MaxResults) ? total
                                                     : static_cast<size_t>(MaxResults);
}

// Keeps the regions of at least MinPixels pixels, largest first, writes the first MaxResults of them
// as records and outlines those when debug graphics are on. Returns how many were written.
size_t keepAndWriteRegions(Frame& f, Vector<Region>& regions, int32_t MinPixels, const CSnapShot& slot,
                           int32_t MaxResults, int32_t* Results);

// Writes the first `n` regions as records (left, top, right, bottom, pixels) in the window
// coordinates of `slot`.
void writeRegionRecords(const Vector<Region>& regions, size_t n, const CSnapShot& slot, int32_t* Results);

// Outlines the first `n` regions in blue on the slot's window, as LocalizeChanges outlines its
// rectangle; nothing when no device context can be had.
void drawRegions(Frame& f, const Vector<Region>& regions, size_t n, const CSnapShot& slot);

// A count of records as the int result.
inline int32_t recordCount(size_t n) {
    return n > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
}

}  // namespace vx
