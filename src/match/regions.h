// Connected regions of pixels given row by row as runs, and the record lists the searches that
// answer with many places write into a caller's array. Shared by the colour regions (search/) and
// the changed regions (compare/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <cstring>

#include "frame/frame.h"
#include "frame/memory.h"
#include "frame/tracer.h"
#include "snapshot/snapshot.h"

namespace vx {

// One region: its inclusive bounding box and pixel count, and its first pixel in row order.
struct Region {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int64_t pixels = 0;
    int32_t firstRow = 0, firstColumn = 0;
};

// Groups runs into 8-connected regions: a run joins every run of the row above that it touches,
// diagonals included. Only the runs of the row above are kept, and a region gets a node only when
// a run starts one, so the memory follows the number of regions, not the number of pixels. Memory
// failures surface as std::bad_alloc.
class RegionLabeler {
  public:
    // Starts row y; rows come in increasing order, and a row left out separates the rows around it.
    void beginRow(int32_t y);
    // A run of columns a..b (a <= b) of the current row; runs come left to right without touching.
    // Returns the run's region, for count().
    int32_t addRun(int32_t a, int32_t b);
    // Counts the pixels a..b of the current row in the region of a run of this row. The box and the
    // first pixel follow the counted pixels only, which may be fewer than the runs' pixels.
    void count(int32_t region, int32_t a, int32_t b);
    // The regions holding at least one counted pixel, in no particular order.
    Vector<Region> regions();

  private:
    struct Run {
        int32_t a, b, node;
    };
    int32_t find(int32_t n);
    int32_t unite(int32_t x, int32_t y);

    Vector<int32_t> parent_;
    Vector<Region> stats_;  // meaningful at roots
    Vector<Run> above_, current_;
    size_t next_ = 0;  // the first run of the row above that the next run may touch
    int32_t row_ = -1;
    bool adjacent_ = false;  // the row above is row_ - 1
};

// Calls f(a, b) for each run of non-zero bytes m[a..b] of a row of n bytes, left to right. Rows are
// mostly zero where runs are rare: zero bytes are stepped over eight at a time.
template <class F>
void ForEachRun(const uint8_t* m, size_t n, F&& f) {
    size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, m + i, 8);
            if (word == 0) {
                i += 8;
                continue;
            }
        }
        if (!m[i]) {
            ++i;
            continue;
        }
        const size_t a = i;
        while (i < n && m[i]) ++i;
        f(static_cast<int32_t>(a), static_cast<int32_t>(i - 1));
    }
}

// Largest first, then by the row order of the first pixel: the order of region records.
void SortRegions(Vector<Region>& regions);

// The checks of a caller's record array: MaxResults below 0, or a null Results with room asked for.
// Traces "<label> : ..." and returns false on a refusal.
bool CheckRecordArray(CTracer& tracer, const char* label, int32_t MaxResults, const int32_t* Results);

// How many of `total` records fit in the caller's array.
inline size_t RecordsToWrite(size_t total, int32_t MaxResults) {
    return MaxResults <= 0 ? 0 : total < static_cast<size_t>(MaxResults) ? total : static_cast<size_t>(MaxResults);
}

// Keeps the regions of at least MinPixels pixels, largest first, writes the first MaxResults of them
// as records and outlines those when debug graphics are on. Returns how many were written.
size_t KeepAndWriteRegions(Frame& f, Vector<Region>& regions, int32_t MinPixels, const CSnapShot& slot,
                           int32_t MaxResults, int32_t* Results);

// Writes the first `n` regions as records (left, top, right, bottom, pixels) in the window
// coordinates of `slot`.
void WriteRegionRecords(const Vector<Region>& regions, size_t n, const CSnapShot& slot, int32_t* Results);

// Outlines the first `n` regions in blue on the slot's window, as LocalizeChanges outlines its
// rectangle; nothing when no device context can be had.
void DrawRegions(Frame& f, const Vector<Region>& regions, size_t n, const CSnapShot& slot);

// A count of records as the int result.
inline int32_t RecordCount(size_t n) { return n > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n); }

}  // namespace vx
