#include "compare/changed_regions.h"

#include <algorithm>
#include <new>
#include <vector>

#include "compare/compare_kernels.h"
#include "match/regions.h"
#include "snapshot/result_records.h"

namespace vx {

namespace {

struct Run {
    int32_t m_A, m_B;
};

// Groups the changed runs of each row. Two changed pixels are within Chebyshev distance g exactly
// when the g x g squares that start at them (extending right and down) touch or overlap, so the
// regions are the 8-connected regions of the union of those squares, each counting only its
// changed pixels. Two squares that touch do so in a row and a column no later than both of their
// starts, so the union is needed only up to the last changed row, and within the snapshot.
class GapGrouping {
  public:
    GapGrouping(int32_t width, int64_t g) : m_Width(width), m_G(g), m_LastRow(g > 1 ? static_cast<size_t>(width) : 0, kNever) {}

    // Row y with its changed runs (possibly none); rows come in increasing order.
    void row(int32_t y, const Vector<Run>& changed) {
        if (m_G == 1) {  // 8-connectivity of the changed pixels themselves
            if (changed.empty()) return;
            m_Labels.beginRow(y);
            for (const Run& r : changed) m_Labels.count(m_Labels.addRun(r.m_A, r.m_B), r.m_A, r.m_B);
            return;
        }
        for (const Run& r : changed)
            std::fill(m_LastRow.begin() + r.m_A, m_LastRow.begin() + r.m_B + 1, int64_t{y});
        if (!changed.empty()) m_LastChanged = y;
        if (int64_t{y} - m_LastChanged >= m_G) return;  // no square reaches this row
        // The squares' columns on this row: each column whose square reaches it covers g columns.
        const int64_t since = int64_t{y} - m_G + 1;
        m_Squares.clear();
        int64_t reach = -1, start = 0;
        for (int32_t x = 0; x < m_Width; ++x) {
            if (m_LastRow[static_cast<size_t>(x)] < since) continue;
            if (x > reach + 1) {
                if (reach >= 0) m_Squares.push_back(Run{static_cast<int32_t>(start), static_cast<int32_t>(reach)});
                start = x;
            }
            reach = std::min<int64_t>(std::max<int64_t>(reach, x + m_G - 1), m_Width - 1);
        }
        if (reach >= 0) m_Squares.push_back(Run{static_cast<int32_t>(start), static_cast<int32_t>(reach)});
        m_Labels.beginRow(y);
        size_t k = 0;
        for (const Run& s : m_Squares) {
            const int32_t region = m_Labels.addRun(s.m_A, s.m_B);
            // Every changed pixel lies in its own square: each changed run lies in one run of squares.
            for (; k < changed.size() && changed[k].m_B <= s.m_B; ++k)
                m_Labels.count(region, changed[k].m_A, changed[k].m_B);
        }
    }
    // True when no later row can matter but changed ones.
    int64_t reachesUntil() const { return m_LastChanged + m_G - 1; }
    Vector<Region> regions() { return m_Labels.regions(); }

  private:
    static constexpr int64_t kNever = INT64_MIN / 4;
    int32_t m_Width;
    int64_t m_G;
    Vector<int64_t> m_LastRow;  // per column, the last row with a change there
    int64_t m_LastChanged = kNever;
    Vector<Run> m_Squares;
    RegionLabeler m_Labels;
};

}  // namespace

int findChangedRegions(Frame f, SlotTable& table, const ExcludedAreaTable& excluded, int32_t NoSnapShot1,
                       int32_t NoSnapShot2, int32_t Gap, int32_t MinPixels, int32_t MaxResults,
                       int32_t* Results) {
    CTracer& tracer = f.m_Tracer;
    f.ProcessChrono.Restart();
    tracer.Trace(TRACE_INFO, "ChangedRegions(%d, %d, Gap:%d, MinPixels:%d, MaxResults:%d)\n", NoSnapShot1,
                 NoSnapShot2, Gap, MinPixels, MaxResults);
    if (!checkRecordArray(tracer, "ChangedRegions", MaxResults, Results)) return -1;
    if (Gap < 0) {
        tracer.Trace(TRACE_ERROR, "ChangedRegions : Gap (%d) must not be negative\n", Gap);
        return -1;
    }
    const CSnapShot* s1 = CheckSnapShot(tracer, table, NoSnapShot1, "ChangedRegions (1)");
    if (!s1) return -1;
    const CSnapShot* s2 = CheckSnapShot(tracer, table, NoSnapShot2, "ChangedRegions (2)");
    if (!s2) return -1;
    // The rule of LocalizeChanges: the same rectangle (and so the same size) of the same window.
    if (s1->m_Left != s2->m_Left || s1->m_Top != s2->m_Top || s1->m_Right != s2->m_Right ||
        s1->m_Bottom != s2->m_Bottom || s1->m_Width != s2->m_Width || s1->m_Height != s2->m_Height ||
        s1->m_hWnd != s2->m_hWnd) {
        tracer.Trace(TRACE_ERROR, "ChangedRegions : The two SnapShots are not on the same area or Window\n");
        return -1;
    }

    const int32_t W = s1->m_Width, H = s1->m_Height;
    Vector<Region> regions;
    {
        // Areas of other windows never exclude a pixel of this one.
        bool checkAreas = false;
        for (int32_t k = 0; k < excluded.m_Count && !checkAreas; ++k)
            checkAreas = excluded.m_Areas[k].m_Wnd == s1->m_hWnd;
        ExcludedRows areas;
        if (checkAreas) areas.init(excluded, *s1, 0, W - 1, 0, H - 1, f.m_Cpu);
        GapGrouping grouping(W, int64_t{Gap} + 1);
        const CompareKernels& K = compareKernelsFor(f.m_Cpu);
        const size_t n = s1->pixelCount(), blocks = (n + kDiffBlock - 1) / kDiffBlock,
                     width = static_cast<size_t>(W);
        Vector<Run> changed;
        int64_t row = -1;  // the row whose changed runs are being gathered
        int64_t done = -1;  // the rows up to here have been handed to the grouping
        // Hands over the gathered row, after the rows between that a square may still reach.
        auto flush = [&](int64_t upTo) {
            for (int64_t y = done + 1; y < upTo && y <= grouping.reachesUntil(); ++y)
                grouping.row(static_cast<int32_t>(y), {});
            if (upTo > done) done = upTo - 1;
        };
        for (size_t block = 0; block < blocks;) {
            uint64_t mask = 0;
            block = K.m_NextDifferenceBlock(s1->m_pPixels, s2->m_pPixels, n, block, &mask);
            if (block >= blocks) break;
            const size_t base = block++ * kDiffBlock;
            while (mask) {
                const size_t i = base + static_cast<size_t>(__builtin_ctzll(mask));
                mask &= mask - 1;
                const int64_t y = static_cast<int64_t>(i / width);
                const int32_t x = static_cast<int32_t>(i - static_cast<size_t>(y) * width);
                if (!areas.empty() && areas.covers(static_cast<int32_t>(y), x)) continue;
                if (y != row) {
                    if (row >= 0) {
                        flush(row);
                        grouping.row(static_cast<int32_t>(row), changed);
                        done = row;
                    }
                    changed.clear();
                    row = y;
                }
                if (!changed.empty() && changed.back().m_B + 1 == x)
                    changed.back().m_B = x;
                else
                    changed.push_back(Run{x, x});
            }
        }
        if (row >= 0) {
            flush(row);
            grouping.row(static_cast<int32_t>(row), changed);
        }
        regions = grouping.regions();
    }
    const size_t written = keepAndWriteRegions(f, regions, MinPixels, *s1, MaxResults, Results);
    tracer.Trace(TRACE_RESULT, "ChangedRegions : %d regions found, %d written\n\nProcessing time : %s\n",
                 recordCount(regions.size()), recordCount(written), f.ProcessChrono.GetText(false));
    return recordCount(regions.size());
}

}  // namespace vx
