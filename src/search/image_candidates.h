// What the nearest and the every-match picture scans share: which picture pixels count, the anchors
// and votes that narrow each row of placements to candidates, the check of a candidate's misses, and
// the bound past which the rows-as-units scan takes over.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/memory.h"
#include "search/image_anchors.h"
#include "search/image_kernels.h"
#include "search/image_scan.h"

namespace vx {

class CandidatePass {
  public:
    CandidatePass(const PixelView& snapshot, const ImageQuery& q);

    const ImageKernels& kernels() const { return m_Kernels; }
    // The picture's lanes, one per pixel: all ones where the pixel counts.
    const uint32_t* care() const { return m_Care.get(); }
    // How many picture pixels count.
    int64_t counted() const { return m_Counted; }
    // Allowing as many misses as there are pixels that count, every placement matches.
    bool everyPlacement() const { return m_EveryPlacement; }
    int64_t lastX() const { return m_LastX; }
    int64_t lastY() const { return m_LastY; }

    // Narrows the placements of row y at columns lo .. lo + n - 1 to candidates; their number. The
    // i-th is at column(lo, i).
    size_t candidates(int64_t y, int64_t lo, size_t n);
    int64_t column(int64_t lo, size_t i) const {
        return lo + (m_Anchored ? m_Index[i] : static_cast<int64_t>(i));
    }

    // The misses of placement (x, y), counted row by row until there are more than `limit`.
    int64_t missesOf(int64_t x, int64_t y, int64_t limit);

    // Whether the rows-as-units scan should take over now, before the i-th candidate of the row is
    // checked (after the first row when a test asks for it), or after it has been (once checking has
    // cost more than a few pixels per placement).
    bool handsOverAtRow(int64_t y) const { return m_Bounded && m_Query.m_RowsAsUnits && y > 0; }
    bool handsOverAfter(size_t i) const { return m_Bounded && m_Verified > 8 * (m_Placements + i) + m_Slack; }
    // Counts the n placements of a finished row.
    void endRow(size_t n) { m_Placements += n; }

  private:
    const uint8_t* blockedAt(int64_t c, int64_t r) const {
        return m_Query.m_Blocked
                   ? m_Query.m_Blocked + static_cast<size_t>(r) * static_cast<size_t>(m_Snapshot.m_Width) +
                         static_cast<size_t>(c)
                   : nullptr;
    }

    const PixelView& m_Snapshot;
    const ImageQuery& m_Query;
    const ImageKernels& m_Kernels;
    Buffer<uint32_t> m_Care;
    int64_t m_Counted = 0;
    bool m_EveryPlacement = false;
    bool m_Anchored = false;
    Vector<Anchor> m_Anchors;
    int64_t m_LastX = 0, m_LastY = 0;
    size_t m_Columns = 0;
    Buffer<uint8_t> m_Misses;
    Buffer<uint32_t> m_Index;
    Buffer<uint8_t> m_Votes;
    // The exact search with every pixel counting has a bound: the rows-as-units scan's cost does not
    // depend on the content.
    bool m_Bounded = false;
    uint64_t m_Verified = 0, m_Placements = 0, m_Slack = 0;
};

}  // namespace vx
