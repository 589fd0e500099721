// The scan of the picture match, apart from its bookkeeping (slot checks, traces, overlay): which
// placements of a picture in a snapshot match, and the one nearest a reference point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/cpu_level.h"
#include "frame/memory.h"
#include "match/colors.h"
#include "match/pixel_matcher.h"

namespace vx {

// What one search asks.
struct ImageQuery {
    PixelView m_Picture;
    // One byte per snapshot pixel, 1 where the pixel is excluded (it matches nothing), or null.
    const uint8_t* m_Blocked = nullptr;
    uint32_t m_Shade = 0;         // 0: exact in all 32 bits; 1..255: within that on each colour channel
    int64_t m_MaxMisses = 0;      // at least 0
    bool m_IgnoresColor = false;  // picture pixels equal to transColor in all 32 bits are ignored
    uint32_t m_TransColor = 0;
    // The reference as seen from a placement's top-left corner: a placement (x, y) is at distance
    // PointDistance(refX - x, refY - y).
    int64_t m_RefX = 0, m_RefY = 0;
    bool m_Isometric = false;
    CpuLevel m_Cpu = CpuLevel::kPlain;
    ColorTableCache* m_Tables =
        nullptr;  // where the table of rare colours is kept between calls (may be null)
    // Tests: an exact search with every pixel counting takes the rows-as-units scan after the first row.
    bool m_RowsAsUnits = false;
};

struct ImageMatch {
    bool m_Found = false;
    int32_t m_X = -1, m_Y = -1;  // the placement's top-left corner, snapshot-relative
};

// A matching placement (snapshot-relative top-left corner) and its misses.
struct MatchedPlacement {
    int32_t m_X, m_Y;
    int32_t m_Misses;
};

// True when a picture pixel counts: not transparent (top byte 1) and not of the ignored colour.
inline bool pictureCares(const ImageQuery& q, uint32_t p) {
    return (p >> 24) != 1 && !(q.m_IgnoresColor && p == q.m_TransColor);
}

// The distance of placement (x, y) from the query's reference.
struct Distance {
    int64_t m_RefX, m_RefY;
    bool m_Isometric;
    int64_t operator()(int64_t x, int64_t y) const {
        return PointDistance(m_RefX - x, m_RefY - y, m_Isometric);
    }
};

// The nearest matching placement of the picture (no larger than the snapshot) in `snapshot`, the
// first in row order among equals.
void imageScan(const PixelView& snapshot, const ImageQuery& query, ImageMatch* out);

// Every matching placement with its misses, in row order.
void imageScanAll(const PixelView& snapshot, const ImageQuery& query, Vector<MatchedPlacement>* all);

// The misses of the placement at (x, y), which lies inside the snapshot (no limit on their number).
int64_t placementMisses(const PixelView& snapshot, const ImageQuery& query, int32_t x, int32_t y);

}  // namespace vx
