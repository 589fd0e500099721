// The pixel loops of the colour match, kept apart from its bookkeeping (slot check, traces,
// overlay). Each pixel is tested once per search: a row's match mask is kept while the row lies in
// the spot window, and the column counts take it back when the row leaves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu_level.h"
#include "match/pixel_matcher.h"

namespace vx {

// The best candidate of a scan: its count, the top row and right column of its window (of the pixel
// itself in the single-pixel scan; -1 when none), and whether it met the required count.
struct ScanResult {
    int64_t m_BestCount = 0;
    int32_t m_TopRow = -1;
    int32_t m_RightColumn = -1;
    bool m_Found = false;
};

// The nearest counting pixel to (refX, refY), rows top to bottom, columns left to right. False when
// the working memory cannot be had.
bool singlePixelScan(const PixelView& view, const MatchRule& rule, const PixelMatcher& matcher, int64_t refX,
                     int64_t refY, bool isometric, ScanResult* out);

// The nearest S x S window holding at least `required` counting pixels, or else the first window
// with the highest count. (refX, refY) is the reference shifted by (+h, -h), so a window's distance
// is measured from (refX - k, refY - t). The view must be at least S wide and S high. False when the
// working memory cannot be had.
bool spotScan(const PixelView& view, const MatchRule& rule, const PixelMatcher& matcher, int32_t S,
              int64_t required, int64_t refX, int64_t refY, bool isometric, ScanResult* out);

struct RecountResult {
    int64_t m_Count = 0;
    int64_t m_SumColumns = 0;
    int64_t m_SumRows = 0;
};

// Called for each pixel the recount counts, in visiting order.
using RecountVisitor = void (*)(void* context, int32_t c, int32_t r);

// The pixels of columns c0..c1 and rows r0..r1 (inclusive) that match by ColorMatch, column by
// column, leaving out excluded pixels when the rule excludes. False when the working memory cannot
// be had.
bool recountBox(const PixelView& view, const MatchRule& rule, const PixelMatcher& matcher, int32_t c0,
                int32_t c1, int32_t r0, int32_t r1, RecountResult* out, RecountVisitor visit = nullptr,
                void* context = nullptr);

// The pixels equal to `color` (shade 0 or less) or within `shade` of it; no list, no areas.
uint64_t countColor(const PixelView& view, uint32_t color, int32_t shade, CpuLevel cpu);

}  // namespace vx
