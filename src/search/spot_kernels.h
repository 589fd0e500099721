// The pixel loops of the colour search, kept apart from its bookkeeping (slot check, traces,
// overlay). Each pixel is tested once per search: a row's match mask is kept while the row lies in
// the spot window, and the column counts take it back when the row leaves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "search/color_tables.h"
#include "search/colors.h"
#include "search/excluded.h"
#include "search/search_kernels.h"
#include "snapshot/snapshot.h"

namespace vx {

// A slot's pixels: `width` per row, top row first, no padding.
struct PixelView {
    const uint32_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    const uint32_t* row(int32_t r) const {
        return pixels + static_cast<size_t>(r) * static_cast<size_t>(width);
    }
    uint32_t at(int32_t c, int32_t r) const { return row(r)[c]; }
};

// Which pixels count in one search. `mode` is the MatchMode 0 to 7: 4 when excluded areas exist,
// plus 2 when the shade variation is above 0, plus 1 when the colour is -1 (any listed colour).
struct MatchRule {
    int mode = 0;
    int32_t color = 0;
    int32_t shade = 0;
    const ColorTable* list = nullptr;
    const ExcludedAreaTable* areas = nullptr;
    const CSnapShot* slot = nullptr;    // where a snapshot-relative pixel lies in its window
    ColorTableCache* tables = nullptr;  // where list tables are kept between searches (may be null)
    bool excluding() const { return (mode & 4) != 0; }
};

MatchRule MakeMatchRule(const ColorTable& list, const ExcludedAreaTable& areas, const CSnapShot& slot,
                        int32_t color, int32_t shade, ColorTableCache* tables);

// Whether list searches use the colour table: when it pays (the default), always, or never.
enum class TablePolicy { Automatic, Always, Never };
// Test hook: the policy of every later search.
void UseColorTablesForTesting(TablePolicy policy);

// The colour test of a rule (excluded areas apart), decided once per search: one colour, exact or
// shade; a short list through per-channel sets of its entries; a longer one through its table, or
// entry by entry when a table does not pay or cannot be had.
class PixelMatcher {
  public:
    enum class Kind { None, All, Exact, Shade, Channels, Table, ExactList, ShadeList };

    // `pixels`: about how many pixels the search will test, to judge whether a list table pays.
    PixelMatcher(const MatchRule& rule, size_t pixels);
    // out[i] := 1 when px[i] passes, else 0; true when any did.
    bool matchRow(const uint32_t* px, size_t n, uint8_t* out) const;
    bool test(uint32_t p) const;
    Kind kind() const { return kind_; }

  private:
    Kind kind_ = Kind::None;
    const SearchKernels* kernels_;
    uint32_t color_ = 0;
    uint32_t v_ = 0;  // 1..255 for the shade kinds
    bool exactTable_ = false;
    const ColorBitTable* table_ = nullptr;
    bool denseTable_ = false;
    int32_t count_ = 0;
    uint32_t colors_[MAX_COLORS];  // the distinct list entries, sorted
    // For short lists: per value of red, green and blue, the entries within v on that channel.
    uint32_t sets_[3 * 256];
};

// The best candidate of a scan: its count, top row a and right column b (-1 when none), and
// whether it met the required count.
struct ScanResult {
    int64_t bestCount = 0;
    int32_t a = -1;
    int32_t b = -1;
    bool found = false;
};

// The nearest counting pixel to (refX, refY), rows top to bottom, columns left to right. False when
// the working memory cannot be had.
bool SinglePixelScan(const PixelView& view, const MatchRule& rule, const PixelMatcher& matcher, int64_t refX,
                     int64_t refY, bool dofus, ScanResult* out);

// The nearest S x S window holding at least `required` counting pixels, or else the first window
// with the highest count. (refX, refY) is the reference shifted by (+h, -h), so a window's distance
// is measured from (refX - k, refY - t). The view must be at least S wide and S high. False when the
// working memory cannot be had.
bool SpotScan(const PixelView& view, const MatchRule& rule, const PixelMatcher& matcher, int32_t S,
              int64_t required, int64_t refX, int64_t refY, bool dofus, ScanResult* out);

struct RecountResult {
    int64_t count = 0;
    int64_t sumColumns = 0;
    int64_t sumRows = 0;
};

// Called for each pixel the recount counts, in visiting order.
using RecountVisitor = void (*)(void* context, int32_t c, int32_t r);

// The pixels of columns c0..c1 and rows r0..r1 (inclusive) that match by ColorMatch, column by
// column, leaving out excluded pixels when the rule excludes. False when the working memory cannot
// be had.
bool RecountBox(const PixelView& view, const MatchRule& rule, const PixelMatcher& matcher, int32_t c0,
                int32_t c1, int32_t r0, int32_t r1, RecountResult* out, RecountVisitor visit = nullptr,
                void* context = nullptr);

// The pixels equal to `color` (shade 0 or less) or within `shade` of it; no list, no areas.
uint64_t CountColor(const PixelView& view, uint32_t color, int32_t shade);

}  // namespace vx
