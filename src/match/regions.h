// Connected regions of pixels given row by row as runs. Shared by the colour regions (search/) and
// the changed regions (compare/); the records they become are snapshot/result_records.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/memory.h"
#include "snapshot/result_records.h"

namespace vx {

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
        int32_t m_A, m_B, m_Node;
    };
    int32_t find(int32_t n);
    int32_t unite(int32_t x, int32_t y);

    Vector<int32_t> m_Parent;
    Vector<Region> m_Stats;  // meaningful at roots
    Vector<Run> m_Above, m_Current;
    size_t m_Next = 0;  // the first run of the row above that the next run may touch
    int32_t m_Row = -1;
    bool m_Adjacent = false;  // the row above is row_ - 1
};

// Calls f(a, b) for each run of non-zero bytes m[a..b] of a row of n bytes, left to right. Rows are
// mostly zero where runs are rare: zero bytes are stepped over eight at a time.
template <class F>
void forEachRun(const uint8_t* m, size_t n, F&& f) {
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

}  // namespace vx
