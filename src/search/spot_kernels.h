// The pixel loops of the colour search, kept apart from its bookkeeping (slot check, traces,
// overlay) so that faster bodies can replace them and be compared with these plain ones.
#pragma once

#include <cstddef>
#include <cstdint>

#include "search/colors.h"
#include "search/excluded.h"
#include "snapshot/snapshot.h"

namespace vx {

// A slot's pixels: `width` per row, top row first, no padding.
struct PixelView {
    const uint32_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t at(int32_t c, int32_t r) const {
        return pixels[static_cast<size_t>(r) * static_cast<size_t>(width) + c];
    }
};

// Which pixels count in one search. `mode` is the MatchMode 0 to 7: 4 when excluded areas exist,
// plus 2 when the shade variation is above 0, plus 1 when the colour is -1 (any listed colour).
struct MatchRule {
    int mode = 0;
    int32_t color = 0;
    int32_t shade = 0;
    const ColorTable* list = nullptr;
    const ExcludedAreaTable* areas = nullptr;
    const CSnapShot* slot = nullptr;  // where a snapshot-relative pixel lies in its window
    bool excluding() const { return (mode & 4) != 0; }
};

MatchRule MakeMatchRule(const ColorTable& list, const ExcludedAreaTable& areas, const CSnapShot& slot,
                        int32_t color, int32_t shade);

// The best candidate of a scan: its count, top row a and right column b (-1 when none), and
// whether it met the required count.
struct ScanResult {
    int64_t bestCount = 0;
    int32_t a = -1;
    int32_t b = -1;
    bool found = false;
};

// The nearest counting pixel to (refX, refY), rows top to bottom, columns left to right.
ScanResult SinglePixelScan(const PixelView& view, const MatchRule& rule, int64_t refX, int64_t refY,
                           bool dofus);

// The nearest S x S window holding at least `required` counting pixels, or else the first window
// with the highest count. (refX, refY) is the reference shifted by (+h, -h), so a window's distance
// is measured from (refX - k, refY - t). `columnCounts` holds view.width entries; the view must be
// at least S wide and S high.
ScanResult SpotScan(const PixelView& view, const MatchRule& rule, int32_t S, int64_t required, int64_t refX,
                    int64_t refY, bool dofus, int32_t* columnCounts);

struct RecountResult {
    int64_t count = 0;
    int64_t sumColumns = 0;
    int64_t sumRows = 0;
};

// Called for each pixel the recount counts, in visiting order.
using RecountVisitor = void (*)(void* context, int32_t c, int32_t r);

// The pixels of columns c0..c1 and rows r0..r1 (inclusive) that match by ColorMatch, column by
// column, leaving out excluded pixels when the rule excludes.
RecountResult RecountBox(const PixelView& view, const MatchRule& rule, int32_t c0, int32_t c1, int32_t r0,
                         int32_t r1, RecountVisitor visit = nullptr, void* context = nullptr);

// The pixels equal to `color` (shade 0 or less) or within `shade` of it; no list, no areas.
uint64_t CountColor(const PixelView& view, uint32_t color, int32_t shade);

}  // namespace vx
