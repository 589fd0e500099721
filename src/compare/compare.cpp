#include "compare/compare.h"
#include "frame/int_math.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

#include "compare/compare_kernels.h"
#include "frame/overlay.h"
#include "match/pixel_matcher.h"

namespace vx {
namespace {

// Same rectangle. The sizes follow from it in a filled slot; they are compared as well so that a
// slot whose members disagree can never make a scan read past the shorter buffer.
bool sameRectangle(const CSnapShot& a, const CSnapShot& b) {
    return a.m_Left == b.m_Left && a.m_Top == b.m_Top && a.m_Right == b.m_Right && a.m_Bottom == b.m_Bottom &&
           a.m_Width == b.m_Width && a.m_Height == b.m_Height;
}

// Differing pixels of one row, met together: the first one's index and position, the last one's
// column and how many there are.
struct DifferenceRun {
    size_t m_Index;
    int32_t m_X, m_Y, m_LastX;
    int32_t m_Count;
};

// Walks the pixels where two snapshots differ, in index order, skipping those in an excluded area
// of the first snapshot's window. Positions come from the row reached so far: a division is needed
// only when the walk jumps more than one row, and only for differing pixels. The areas are swept
// down the rows as the walk goes, so a differing pixel costs one look at its column's cover. When no
// area can apply, the differences of one row within one 64-pixel block come as one run.
class DifferenceScan {
  public:
    DifferenceScan(const CSnapShot& s1, const CSnapShot& s2, const ExcludedAreaTable& excluded, CpuLevel cpu)
        : m_Kernels(compareKernelsFor(cpu)),
          m_Slot(s1),
          m_Other(s2),
          m_Excluded(excluded),
          m_Count(s1.pixelCount()),
          m_Blocks((m_Count + kDiffBlock - 1) / kDiffBlock),
          m_Width(static_cast<size_t>(s1.m_Width)) {
        // Areas of other windows can never exclude a pixel of this one: skip the test for them.
        for (int32_t k = 0; k < excluded.m_Count && !m_CheckExcluded; ++k)
            m_CheckExcluded = excluded.m_Areas[k].m_Wnd == s1.m_hWnd;
        if (m_CheckExcluded && m_Count > 0) {
            m_Rows.init(excluded, s1, 0, s1.m_Width - 1, 0, s1.m_Height - 1, cpu);
            m_Swept = true;
        }
    }

    // The next run of counted differences; false at the end.
    bool next(DifferenceRun* run) {
        for (;;) {
            while (m_Mask == 0) {
                if (m_Block >= m_Blocks) return false;
                m_Block = m_Kernels.m_NextDifferenceBlock(m_Slot.m_pPixels, m_Other.m_pPixels, m_Count,
                                                          m_Block, &m_Mask);
                if (m_Block >= m_Blocks) return false;
                m_Base = m_Block++ * kDiffBlock;
            }
            const size_t i = m_Base + static_cast<size_t>(__builtin_ctzll(m_Mask));
            if (i - m_RowStart >= m_Width) {
                if (i - m_RowStart < 2 * m_Width) {
                    m_RowStart += m_Width;
                    ++m_Row;
                } else {
                    m_Row = i / m_Width;
                    m_RowStart = m_Row * m_Width;
                }
            }
            uint64_t part = m_Mask & (0 - m_Mask);  // the first difference alone
            if (!m_CheckExcluded) {
                const size_t nextRow = m_RowStart + m_Width - m_Base;  // bit where the next row begins
                part = nextRow >= kDiffBlock ? m_Mask : m_Mask & ((uint64_t{1} << nextRow) - 1);
            }
            m_Mask ^= part;
            const int32_t x = static_cast<int32_t>(i - m_RowStart), y = static_cast<int32_t>(m_Row);
            if (m_CheckExcluded &&
                (m_Swept ? m_Rows.covers(y, x) : IsExcludedInSnapShot(m_Excluded, m_Slot, x, y)))
                continue;
            *run =
                DifferenceRun{i, x, y, static_cast<int32_t>(m_Base + 63 - __builtin_clzll(part) - m_RowStart),
                              __builtin_popcountll(part)};
            return true;
        }
    }

  private:
    const CompareKernels& m_Kernels;
    const CSnapShot& m_Slot;
    const CSnapShot& m_Other;
    const ExcludedAreaTable& m_Excluded;
    const size_t m_Count;
    const size_t m_Blocks;
    const size_t m_Width;
    bool m_CheckExcluded = false;
    bool m_Swept = false;
    ExcludedRows m_Rows;
    size_t m_Block = 0;
    size_t m_Base = 0;
    uint64_t m_Mask = 0;
    size_t m_Row = 0;
    size_t m_RowStart = 0;
};

}  // namespace

int detectChange(Frame f, SlotTable& table, const ExcludedAreaTable& excluded, int NoSnapShot1,
                 int NoSnapShot2) {
    CTracer& tracer = f.m_Tracer;
    const CSnapShot* s1 = CheckSnapShot(tracer, table, NoSnapShot1, "HasChanged (1)");
    if (!s1) return 0;
    const CSnapShot* s2 = CheckSnapShot(tracer, table, NoSnapShot2, "HasChanged (2)");
    if (!s2) return 0;
    // The windows are not compared here, unlike the other two comparisons; hosts may rely on it.
    if (!sameRectangle(*s1, *s2)) {
        tracer.Trace(TRACE_ERROR, "HasChanged : Position or size of the two SnapShots is not the same\n");
        return 0;
    }
    f.ProcessChrono.Restart();
    tracer.Trace(TRACE_INFO, "HasChanged(%d, %d) %ld pixels \xE0 traiter\n", NoSnapShot1, NoSnapShot2,
                 static_cast<long>(clampToInt(s1->pixelCount())));

    DifferenceScan scan(*s1, *s2, excluded, f.m_Cpu);
    DifferenceRun first;
    if (!scan.next(&first)) {
        tracer.Trace(TRACE_RESULT, "HasChanged : NO Change detected\n\nProcessing time: %s\n",
                     f.ProcessChrono.GetText(false));
        return 0;
    }
    if (tracer.m_bDebugGraphique) {
        const int X = s1->m_Left + first.m_X, Y = s1->m_Top + first.m_Y;
        const Shape circle = outlineShape(Shape::kEllipse, kOverlayRed, X - 6, Y - 6, X + 6, Y + 6);
        f.m_Os.m_Screen.outline(s1->m_hWnd, s1->m_bClientOnly, &circle, 1);
    }
    // The position is snapshot-relative here, whereas LocalizeChanges reports window coordinates.
    tracer.Trace(
        TRACE_RESULT,
        "HasChanged : Some changes detected\nFirst difference in %d,%d\n\tIts color changed from %6x to "
        "%6x\n\nProcessing time: %s\n",
        first.m_X, first.m_Y, s1->m_pPixels[first.m_Index], s2->m_pPixels[first.m_Index],
        f.ProcessChrono.GetText(false));
    return 1;
}

int boundChanges(Frame f, SlotTable& table, const ExcludedAreaTable& excluded, int NoSnapShot1,
                 int NoSnapShot2, int* left, int* top, int* right, int* bottom, int* NbChangedPixels) {
    CTracer& tracer = f.m_Tracer;
    const CSnapShot* s1 = CheckSnapShot(tracer, table, NoSnapShot1, "DetectChanges (1)");
    if (!s1) return 0;
    const CSnapShot* s2 = CheckSnapShot(tracer, table, NoSnapShot2, "DetectChanges (2)");
    if (!s2) return 0;
    if (!sameRectangle(*s1, *s2) || s1->m_hWnd != s2->m_hWnd) {
        tracer.Trace(TRACE_ERROR, "LocalizeChanges : The two SnapShots are not on the same area or Window\n");
        return 0;
    }
    if (!left || !top || !right || !bottom || !NbChangedPixels) {
        tracer.Trace(
            TRACE_ERROR,
            "LocalizeChanges(%d, %d) : left, top, right, bottom and NbChangedPixels must all point to an "
            "int\n",
            NoSnapShot1, NoSnapShot2);
        return 0;
    }
    f.ProcessChrono.Restart();
    tracer.Trace(TRACE_INFO, "LocalizeChanges(%d, %d) %ld pixels to process\n", NoSnapShot1, NoSnapShot2,
                 static_cast<long>(clampToInt(s1->pixelCount())));

    // Rows come in increasing order, so the first counted pixel gives the top and the last the bottom.
    DifferenceScan scan(*s1, *s2, excluded, f.m_Cpu);
    DifferenceRun run;
    size_t count = 0;
    int32_t l = 0, t = 0, r = 0, b = 0;
    if (scan.next(&run)) {
        l = run.m_X;
        r = run.m_LastX;
        t = b = run.m_Y;
        count = static_cast<size_t>(run.m_Count);
        while (scan.next(&run)) {
            if (run.m_X < l) l = run.m_X;
            if (run.m_LastX > r) r = run.m_LastX;
            b = run.m_Y;
            count += static_cast<size_t>(run.m_Count);
        }
        l += s1->m_Left;
        r += s1->m_Left;
        t += s1->m_Top;
        b += s1->m_Top;
    }
    *left = l;
    *top = t;
    *right = r;
    *bottom = b;
    *NbChangedPixels = clampToInt(count);

    if (tracer.m_bDebugGraphique && count) {
        const Shape box = outlineShape(Shape::kRectangle, kOverlayBlue, l, t, r, b);
        if (!f.m_Os.m_Screen.outline(s1->m_hWnd, s1->m_bClientOnly, &box, 1))
            tracer.Trace(TRACE_INFO, "LocalizeChanges(%d, %d) : GetDC(%8X) failed\n", NoSnapShot1,
                         NoSnapShot2, handleBits(s1->m_hWnd));
    }
    if (!count) {
        tracer.Trace(TRACE_RESULT, "LocalizeChanges : No changes detected\n");
        return 0;
    }
    tracer.Trace(TRACE_RESULT,
                 "LocalizeChanges : %d pixels have changed in the rectangle [%d, %d, %d, %d]\n\nProcessing "
                 "time : %s\n",
                 *NbChangedPixels, l, t, r, b, f.ProcessChrono.GetText(false));
    return 1;
}

int keepOnlyChanges(Frame f, SlotTable& table, int NoSnapShot1, int NoSnapShot2) {
    CTracer& tracer = f.m_Tracer;
    CSnapShot* s1 = CheckSnapShot(tracer, table, NoSnapShot1, "KeepChanges (1)");
    if (!s1) return 0;
    const CSnapShot* s2 = CheckSnapShot(tracer, table, NoSnapShot2, "KeepChanges (2)");
    if (!s2) return 0;
    if (!sameRectangle(*s1, *s2) || s1->m_hWnd != s2->m_hWnd) {
        tracer.Trace(TRACE_ERROR, "KeepChanges : The two SnapShots are not on the same area or Window\n");
        return 0;
    }
    f.ProcessChrono.Restart();
    tracer.Trace(TRACE_INFO, "KeepChanges(%d, %d) %ld pixels to process\n", NoSnapShot1, NoSnapShot2,
                 static_cast<long>(clampToInt(s1->pixelCount())));
    return clampToInt(
        compareKernelsFor(f.m_Cpu).m_KeepChanges(s1->m_pPixels, s2->m_pPixels, s1->pixelCount()));
}

int keepOnlyColor(Frame f, SlotTable& table, const MatchState& match, int NoSnapShot, int Color,
                  int ShadeVariation) {
    CSnapShot* s = CheckSnapShot(f.m_Tracer, table, NoSnapShot, "KeepColor");
    if (!s) return 0;
    uint32_t* p = s->m_pPixels;
    const size_t n = s->pixelCount();
    const CompareKernels& kernels = compareKernelsFor(f.m_Cpu);
    if (ShadeVariation < 0) {  // a negative tolerance matches nothing
        std::fill(p, p + n, 0u);
        return 0;
    }
    // One colour: the cases of ColorMatch, each as one vector pass. Color is used as given (no
    // 16-bit mask).
    if (Color != -1) {
        const uint32_t color = static_cast<uint32_t>(Color);
        if (ShadeVariation == 0) return clampToInt(kernels.m_KeepExact(p, n, color));
        if (ShadeVariation >= 255) return clampToInt(n);  // every channel is within 255
        return clampToInt(kernels.m_KeepShade(p, n, color, ShadeVariation));
    }
    // The colour list: match masks row by row, as the searches make them. A row is written once the
    // row below it is matched, so that the matcher still sees its pixels (and copies their bytes
    // where the row below repeats them).
    const PixelMatcher matcher(makeMatchRule(match, Color, ShadeVariation, f.m_Cpu, nullptr), n);
    // Exact byte tables keep the pixels in the pass that matches them.
    if (matcher.keepsInPlace()) return clampToInt(matcher.keepInPlace(p, n));
    const size_t W = static_cast<size_t>(s->m_Width);
    auto masks = tryAllocate<uint8_t>(2 * W);
    size_t kept = 0;
    if (!masks || W == 0 || n % W != 0) {  // no room for two rows: blocks without reuse
        constexpr size_t kBlock = 4096;
        uint8_t keep[kBlock];
        for (size_t i = 0; i < n; i += kBlock) {
            const size_t m = std::min(kBlock, n - i);
            matcher.matchRow(p + i, m, keep);
            kept += kernels.m_KeepMatched(p + i, keep, m);
        }
        return clampToInt(kept);
    }
    const size_t H = n / W;
    for (size_t r = 0; r < H; ++r) {
        uint8_t* mask = masks.get() + (r & 1) * W;
        uint8_t* above = masks.get() + ((r + 1) & 1) * W;
        matcher.matchRow(p + r * W, W, mask, r > 0 ? p + (r - 1) * W : nullptr, r > 0 ? above : nullptr);
        if (r > 0) kept += kernels.m_KeepMatched(p + (r - 1) * W, above, W);
    }
    if (H > 0) kept += kernels.m_KeepMatched(p + (H - 1) * W, masks.get() + ((H - 1) & 1) * W, W);
    return clampToInt(kept);
}

}  // namespace vx
