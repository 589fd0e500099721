// The nearest match of the picture search: the candidate pass row by row, from the rows nearest the
// reference's distance down, handing over to the rows-as-units scan when checking grows costly.
#include "search/image_scan.h"

#include <algorithm>

#include "search/image_candidates.h"
#include "search/row_hash_scan.h"

namespace vx {

namespace {

// Narrows [lo, hi] (given as the whole row) to the columns of row y nearer than `best`; false when
// none is. The distance does not grow towards the reference's column and does not shrink away from
// it, so both ends are found by bisection.
bool nearColumns(const Distance& d, int64_t y, int64_t best, int64_t& lo, int64_t& hi) {
    const int64_t xc = std::clamp(d.m_RefX, lo, hi);
    if (d(xc, y) >= best) return false;
    int64_t a = lo, b = xc;
    while (a < b) {
        const int64_t m = a + (b - a) / 2;
        if (d(m, y) < best)
            b = m;
        else
            a = m + 1;
    }
    lo = a;
    a = xc;
    b = hi;
    while (a < b) {
        const int64_t m = a + (b - a + 1) / 2;
        if (d(m, y) < best)
            a = m;
        else
            b = m - 1;
    }
    hi = a;
    return true;
}

// The first column of [lo, hi] at the row's smallest distance.
int64_t firstNearest(const Distance& d, int64_t y, int64_t lo, int64_t hi) {
    const int64_t xc = std::clamp(d.m_RefX, lo, hi), dc = d(xc, y);
    int64_t a = lo, b = xc;
    while (a < b) {
        const int64_t m = a + (b - a) / 2;
        if (d(m, y) <= dc)
            b = m;
        else
            a = m + 1;
    }
    return a;
}

}  // namespace

void imageScan(const PixelView& snapshot, const ImageQuery& q, ImageMatch* out) {
    *out = ImageMatch{};
    CandidatePass pass(snapshot, q);
    const Distance distance{q.m_RefX, q.m_RefY, q.m_Isometric};
    const int64_t lastX = pass.lastX(), lastY = pass.lastY();
    auto take = [&](int64_t x, int64_t y) {
        *out = ImageMatch{true, static_cast<int32_t>(x), static_cast<int32_t>(y)};
    };
    int64_t best = kNoDistance;
    for (int64_t y = 0; y <= lastY; ++y) {
        // Rows are scanned top to bottom and columns left to right, and only a strictly nearer
        // placement replaces the best: among equals the first in row order stays.
        if (out->m_Found && PointDistance(0, q.m_RefY - y, q.m_Isometric) >= best) {
            if (q.m_RefY - y < 0) break;  // every later row lies farther still
            continue;
        }
        int64_t lo = 0, hi = lastX;
        if (out->m_Found && !nearColumns(distance, y, best, lo, hi)) continue;
        if (pass.everyPlacement()) {
            const int64_t x = firstNearest(distance, y, lo, hi);
            if (distance(x, y) < best) {
                best = distance(x, y);
                take(x, y);
            }
            continue;
        }
        const size_t n = static_cast<size_t>(hi - lo + 1);
        const size_t candidates = pass.candidates(y, lo, n);
        if (pass.handsOverAtRow(y)) return rowHashNearest(snapshot, q, pass.kernels(), pass.care(), out);
        for (size_t i = 0; i < candidates; ++i) {
            const int64_t x = pass.column(lo, i);
            if (distance(x, y) < best && pass.missesOf(x, y, q.m_MaxMisses) <= q.m_MaxMisses) {
                best = distance(x, y);
                take(x, y);
            }
            // Checked after every verification, so that no row of candidates can run past the bound.
            if (pass.handsOverAfter(i)) return rowHashNearest(snapshot, q, pass.kernels(), pass.care(), out);
        }
        pass.endRow(n);
    }
}

int64_t placementMisses(const PixelView& snapshot, const ImageQuery& q, int32_t x, int32_t y) {
    const PixelView& pic = q.m_Picture;
    const ImageKernels& kernels = imageKernelsFor(q.m_Cpu);
    const size_t w = static_cast<size_t>(pic.m_Width);
    Vector<uint32_t> care(w);
    int64_t missed = 0;
    for (int32_t r = 0; r < pic.m_Height; ++r) {
        for (size_t c = 0; c < w; ++c) care[c] = pictureCares(q, pic.row(r)[c]) ? 0xFFFFFFFFu : 0;
        const size_t at =
            static_cast<size_t>(y + r) * static_cast<size_t>(snapshot.m_Width) + static_cast<size_t>(x);
        missed += kernels.m_RowMisses(snapshot.m_Pixels + at, q.m_Blocked ? q.m_Blocked + at : nullptr,
                                      pic.row(r), care.data(), w, q.m_Shade);
    }
    return missed;
}

}  // namespace vx
