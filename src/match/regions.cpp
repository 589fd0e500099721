#include "match/regions.h"

namespace vx {

void RegionLabeler::beginRow(int32_t y) {
    // The runs of the row just finished become the row above, their nodes resolved to roots so that
    // the next row's unions start from current regions.
    for (Run& r : current_) r.node = find(r.node);
    above_.swap(current_);
    current_.clear();
    adjacent_ = row_ >= 0 && int64_t{y} == int64_t{row_} + 1;
    if (!adjacent_) above_.clear();
    row_ = y;
    next_ = 0;
}

int32_t RegionLabeler::addRun(int32_t a, int32_t b) {
    // Runs of the row above that end left of a - 1 can touch no later run either.
    while (next_ < above_.size() && int64_t{above_[next_].b} < int64_t{a} - 1) ++next_;
    int32_t node = -1;
    for (size_t i = next_; i < above_.size() && int64_t{above_[i].a} <= int64_t{b} + 1; ++i)
        node = node < 0 ? find(above_[i].node) : unite(node, above_[i].node);
    if (node < 0) {
        node = static_cast<int32_t>(parent_.size());
        parent_.push_back(node);
        stats_.push_back(Region{});
    }
    current_.push_back(Run{a, b, node});
    return node;
}

void RegionLabeler::count(int32_t region, int32_t a, int32_t b) {
    Region& s = stats_[static_cast<size_t>(find(region))];
    if (s.pixels == 0) {
        s = Region{a, row_, b, row_, 0, row_, a};
    } else {
        s.left = std::min(s.left, a);
        s.right = std::max(s.right, b);
        s.top = std::min(s.top, row_);
        s.bottom = std::max(s.bottom, row_);
        if (row_ < s.firstRow || (row_ == s.firstRow && a < s.firstColumn)) {
            s.firstRow = row_;
            s.firstColumn = a;
        }
    }
    s.pixels += int64_t{b} - a + 1;
}

int32_t RegionLabeler::find(int32_t n) {
    int32_t root = n;
    while (parent_[static_cast<size_t>(root)] != root) root = parent_[static_cast<size_t>(root)];
    while (parent_[static_cast<size_t>(n)] != root) {
        const int32_t up = parent_[static_cast<size_t>(n)];
        parent_[static_cast<size_t>(n)] = root;
        n = up;
    }
    return root;
}

// Merges the regions of two nodes; the lower root stays, so that the result does not depend on
// the order of the unions.
int32_t RegionLabeler::unite(int32_t x, int32_t y) {
    x = find(x);
    y = find(y);
    if (x == y) return x;
    if (y < x) std::swap(x, y);
    parent_[static_cast<size_t>(y)] = x;
    Region& into = stats_[static_cast<size_t>(x)];
    const Region& from = stats_[static_cast<size_t>(y)];
    if (from.pixels > 0) {
        if (into.pixels == 0) {
            into = from;
        } else {
            into.left = std::min(into.left, from.left);
            into.right = std::max(into.right, from.right);
            into.top = std::min(into.top, from.top);
            into.bottom = std::max(into.bottom, from.bottom);
            if (from.firstRow < into.firstRow ||
                (from.firstRow == into.firstRow && from.firstColumn < into.firstColumn)) {
                into.firstRow = from.firstRow;
                into.firstColumn = from.firstColumn;
            }
            into.pixels += from.pixels;
        }
    }
    return x;
}

Vector<Region> RegionLabeler::regions() {
    Vector<Region> out;
    for (size_t n = 0; n < parent_.size(); ++n)
        if (parent_[n] == static_cast<int32_t>(n) && stats_[n].pixels > 0) out.push_back(stats_[n]);
    return out;
}

}  // namespace vx
