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
    PixelView picture;
    // One byte per snapshot pixel, 1 where the pixel is excluded (it matches nothing), or null.
    const uint8_t* blocked = nullptr;
    uint32_t shade = 0;         // 0: exact in all 32 bits; 1..255: within that on each colour channel
    int64_t maxMisses = 0;      // at least 0
    bool ignoresColor = false;  // picture pixels equal to transColor in all 32 bits are ignored
    uint32_t transColor = 0;
    // The reference as seen from a placement's top-left corner: a placement (x, y) is at distance
    // PointDistance(refX - x, refY - y).
    int64_t refX = 0, refY = 0;
    bool isometric = false;
    CpuLevel cpu = CpuLevel::Plain;
    ColorTableCache* tables = nullptr;  // where the table of rare colours is kept between calls (may be null)
    // Tests: an exact search with every pixel counting takes the rows-as-units scan after the first row.
    bool rowsAsUnits = false;
};

struct ImageMatch {
    bool found = false;
    int32_t x = -1, y = -1;  // the placement's top-left corner, snapshot-relative
};

// A matching placement (snapshot-relative top-left corner) and its misses.
struct MatchedPlacement {
    int32_t x, y;
    int32_t misses;
};

// True when a picture pixel counts: not transparent (top byte 1) and not of the ignored colour.
inline bool PictureCares(const ImageQuery& q, uint32_t p) {
    return (p >> 24) != 1 && !(q.ignoresColor && p == q.transColor);
}

// The distance of placement (x, y) from the query's reference.
struct Distance {
    int64_t refX, refY;
    bool isometric;
    int64_t operator()(int64_t x, int64_t y) const { return PointDistance(refX - x, refY - y, isometric); }
};

// The nearest matching placement of the picture (no larger than the snapshot) in `snapshot`, the
// first in row order among equals.
void ImageScan(const PixelView& snapshot, const ImageQuery& query, ImageMatch* out);

// Every matching placement with its misses, in row order.
void ImageScanAll(const PixelView& snapshot, const ImageQuery& query, Vector<MatchedPlacement>* all);

// The misses of the placement at (x, y), which lies inside the snapshot (no limit on their number).
int64_t PlacementMisses(const PixelView& snapshot, const ImageQuery& query, int32_t x, int32_t y);

}  // namespace vx
