// Every match of the picture search, in row order: the candidate pass over every row, each candidate
// with its misses, handing over to the rows-as-units scan when checking grows costly.
#include <climits>

#include "search/image_candidates.h"
#include "search/image_scan.h"
#include "search/row_hash_scan.h"

namespace vx {

void imageScanAll(const PixelView& snapshot, const ImageQuery& q, Vector<MatchedPlacement>* all) {
    all->clear();
    CandidatePass pass(snapshot, q);
    const int64_t lastX = pass.lastX(), lastY = pass.lastY();
    auto keep = [&](int64_t x, int64_t y, int64_t missed) {
        all->push_back(
            MatchedPlacement{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(missed)});
    };
    for (int64_t y = 0; y <= lastY; ++y) {
        if (pass.everyPlacement()) {  // every placement, each with all of its misses
            for (int64_t x = 0; x <= lastX; ++x)
                keep(x, y, pass.counted() == 0 ? 0 : pass.missesOf(x, y, INT64_MAX));
            continue;
        }
        const size_t n = static_cast<size_t>(lastX + 1);
        const size_t candidates = pass.candidates(y, 0, n);
        if (pass.handsOverAtRow(y)) return rowHashEvery(snapshot, q, pass.kernels(), pass.care(), all);
        for (size_t i = 0; i < candidates; ++i) {
            const int64_t x = pass.column(0, i);
            const int64_t missed = pass.missesOf(x, y, q.m_MaxMisses);
            if (missed <= q.m_MaxMisses) keep(x, y, missed);
            // Checked after every verification, so that no row of candidates can run past the bound.
            if (pass.handsOverAfter(i)) return rowHashEvery(snapshot, q, pass.kernels(), pass.care(), all);
        }
        pass.endRow(n);
    }
}

}  // namespace vx
