#include "search/placements.h"

#include <algorithm>
#include <cstddef>
#include <memory>

namespace vx {

namespace {

// Sorts by `key` (at most 64 bits), keeping the order of equal keys: least significant byte first,
// skipping the bytes in which no two keys differ. Linear in the number of placements, where a
// comparison sort is not: every placement of a uniform snapshot is one.
template <class Key>
void stableRadixSort(Vector<Placement>& v, Key key) {
    if (v.size() < 2) return;
    uint64_t differ = 0;
    const uint64_t first = key(v[0]);
    for (const Placement& p : v) differ |= key(p) ^ first;
    if (differ == 0) return;
    // Not value-initialised: every element is written before it is read.
    std::unique_ptr<Placement[]> spare(new Placement[v.size()]);
    Placement* from = v.data();
    Placement* to = spare.get();
    for (int shift = 0; shift < 64; shift += 8) {
        if ((differ >> shift & 0xFF) == 0) continue;
        size_t start[257] = {};
        for (size_t i = 0; i < v.size(); ++i) ++start[(key(from[i]) >> shift & 0xFF) + 1];
        for (int b = 0; b < 256; ++b) start[b + 1] += start[b];
        for (size_t i = 0; i < v.size(); ++i) to[start[key(from[i]) >> shift & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != v.data()) std::copy(from, from + v.size(), v.data());
}

}  // namespace

Vector<Placement> keepApart(Vector<Placement>& all, int32_t w, int32_t h, int32_t W, int32_t H) {
    // Rank, then distance, then row order: the placements come in row order, and both sorts keep the
    // order of equals.
    stableRadixSort(all, [](const Placement& p) { return static_cast<uint64_t>(p.m_Distance); });
    stableRadixSort(all, [](const Placement& p) {
        return static_cast<uint64_t>(static_cast<uint32_t>(p.m_Rank) ^ 0x80000000u);  // signed order
    });
    // Kept rectangles never overlap, so a grid of w x h cells holds at most one kept corner per
    // cell, and a rectangle can only overlap those kept in the 3 x 3 cells around its own.
    const int64_t cols = W / w + 1, rows = H / h + 1;
    Vector<int32_t> cell(static_cast<size_t>(cols * rows), -1);
    Vector<Placement> kept;
    for (const Placement& p : all) {
        const int64_t cx = p.m_X / w, cy = p.m_Y / h;
        bool overlaps = false;
        for (int64_t j = std::max<int64_t>(cy - 1, 0); j <= std::min(cy + 1, rows - 1) && !overlaps; ++j)
            for (int64_t i = std::max<int64_t>(cx - 1, 0); i <= std::min(cx + 1, cols - 1) && !overlaps; ++i) {
                const int32_t k = cell[static_cast<size_t>(j * cols + i)];
                if (k < 0) continue;
                const Placement& q = kept[static_cast<size_t>(k)];
                overlaps = int64_t{p.m_X} - q.m_X < w && int64_t{q.m_X} - p.m_X < w &&
                           int64_t{p.m_Y} - q.m_Y < h && int64_t{q.m_Y} - p.m_Y < h;
            }
        if (overlaps) continue;
        cell[static_cast<size_t>(cy * cols + cx)] = static_cast<int32_t>(kept.size());
        kept.push_back(p);
    }
    std::sort(kept.begin(), kept.end(), [](const Placement& a, const Placement& b) {
        if (a.m_Distance != b.m_Distance) return a.m_Distance < b.m_Distance;
        if (a.m_Y != b.m_Y) return a.m_Y < b.m_Y;
        return a.m_X < b.m_X;
    });
    return kept;
}

}  // namespace vx
