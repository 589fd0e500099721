#include "search/placements.h"

#include <algorithm>

namespace vx {

std::vector<Placement> KeepApart(std::vector<Placement>& all, int32_t w, int32_t h, int32_t W, int32_t H) {
    std::sort(all.begin(), all.end(), [](const Placement& a, const Placement& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.distance != b.distance) return a.distance < b.distance;
        if (a.y != b.y) return a.y < b.y;
        return a.x < b.x;
    });
    // Kept rectangles never overlap, so a grid of w x h cells holds at most one kept corner per
    // cell, and a rectangle can only overlap those kept in the 3 x 3 cells around its own.
    const int64_t cols = W / w + 1, rows = H / h + 1;
    std::vector<int32_t> cell(static_cast<size_t>(cols * rows), -1);
    std::vector<Placement> kept;
    for (const Placement& p : all) {
        const int64_t cx = p.x / w, cy = p.y / h;
        bool overlaps = false;
        for (int64_t j = std::max<int64_t>(cy - 1, 0); j <= std::min(cy + 1, rows - 1) && !overlaps; ++j)
            for (int64_t i = std::max<int64_t>(cx - 1, 0); i <= std::min(cx + 1, cols - 1) && !overlaps; ++i) {
                const int32_t k = cell[static_cast<size_t>(j * cols + i)];
                if (k < 0) continue;
                const Placement& q = kept[static_cast<size_t>(k)];
                overlaps = int64_t{p.x} - q.x < w && int64_t{q.x} - p.x < w && int64_t{p.y} - q.y < h &&
                           int64_t{q.y} - p.y < h;
            }
        if (overlaps) continue;
        cell[static_cast<size_t>(cy * cols + cx)] = static_cast<int32_t>(kept.size());
        kept.push_back(p);
    }
    std::sort(kept.begin(), kept.end(), [](const Placement& a, const Placement& b) {
        if (a.distance != b.distance) return a.distance < b.distance;
        if (a.y != b.y) return a.y < b.y;
        return a.x < b.x;
    });
    return kept;
}

}  // namespace vx
