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
bool NearColumns(const Distance& d, int64_t y, int64_t best, int64_t& lo, int64_t& hi) {
    const int64_t xc = std::clamp(d.refX, lo, hi);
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
int64_t FirstNearest(const Distance& d, int64_t y, int64_t lo, int64_t hi) {
    const int64_t xc = std::clamp(d.refX, lo, hi), dc = d(xc, y);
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

void ImageScan(const PixelView& snapshot, const ImageQuery& q, ImageMatch* out) {
    *out = ImageMatch{};
    CandidatePass pass(snapshot, q);
    const Distance distance{q.refX, q.refY, q.isometric};
    const int64_t lastX = pass.lastX(), lastY = pass.lastY();
    auto take = [&](int64_t x, int64_t y) {
        *out = ImageMatch{true, static_cast<int32_t>(x), static_cast<int32_t>(y)};
    };
    int64_t best = kNoDistance;
    for (int64_t y = 0; y <= lastY; ++y) {
        // Rows are scanned top to bottom and columns left to right, and only a strictly nearer
        // placement replaces the best: among equals the first in row order stays.
        if (out->found && PointDistance(0, q.refY - y, q.isometric) >= best) {
            if (q.refY - y < 0) break;  // every later row lies farther still
            continue;
        }
        int64_t lo = 0, hi = lastX;
        if (out->found && !NearColumns(distance, y, best, lo, hi)) continue;
        if (pass.everyPlacement()) {
            const int64_t x = FirstNearest(distance, y, lo, hi);
            if (distance(x, y) < best) {
                best = distance(x, y);
                take(x, y);
            }
            continue;
        }
        const size_t n = static_cast<size_t>(hi - lo + 1);
        const size_t candidates = pass.candidates(y, lo, n);
        if (pass.handsOverAtRow(y)) return RowHashNearest(snapshot, q, pass.kernels(), pass.care(), out);
        for (size_t i = 0; i < candidates; ++i) {
            const int64_t x = pass.column(lo, i);
            if (distance(x, y) < best && pass.missesOf(x, y, q.maxMisses) <= q.maxMisses) {
                best = distance(x, y);
                take(x, y);
            }
            // Checked after every verification, so that no row of candidates can run past the bound.
            if (pass.handsOverAfter(i)) return RowHashNearest(snapshot, q, pass.kernels(), pass.care(), out);
        }
        pass.endRow(n);
    }
}

int64_t PlacementMisses(const PixelView& snapshot, const ImageQuery& q, int32_t x, int32_t y) {
    const PixelView& pic = q.picture;
    const ImageKernels& kernels = ImageKernelsFor(q.cpu);
    const size_t w = static_cast<size_t>(pic.width);
    Vector<uint32_t> care(w);
    int64_t missed = 0;
    for (int32_t r = 0; r < pic.height; ++r) {
        for (size_t c = 0; c < w; ++c) care[c] = PictureCares(q, pic.row(r)[c]) ? 0xFFFFFFFFu : 0;
        const size_t at =
            static_cast<size_t>(y + r) * static_cast<size_t>(snapshot.width) + static_cast<size_t>(x);
        missed += kernels.rowMisses(snapshot.pixels + at, q.blocked ? q.blocked + at : nullptr, pic.row(r),
                                    care.data(), w, q.shade);
    }
    return missed;
}

}  // namespace vx
