#include "match/regions.h"

namespace vx {

void RegionLabeler::beginRow(int32_t y) {
    // The runs of the row just finished become the row above, their nodes resolved to roots so that
    // the next row's unions start from current regions.
    for (Run& r : m_Current) r.m_Node = find(r.m_Node);
    m_Above.swap(m_Current);
    m_Current.clear();
    m_Adjacent = m_Row >= 0 && int64_t{y} == int64_t{m_Row} + 1;
    if (!m_Adjacent) m_Above.clear();
    m_Row = y;
    m_Next = 0;
}

int32_t RegionLabeler::addRun(int32_t a, int32_t b) {
    // Runs of the row above that end left of a - 1 can touch no later run either.
    while (m_Next < m_Above.size() && int64_t{m_Above[m_Next].m_B} < int64_t{a} - 1) ++m_Next;
    int32_t node = -1;
    for (size_t i = m_Next; i < m_Above.size() && int64_t{m_Above[i].m_A} <= int64_t{b} + 1; ++i)
        node = node < 0 ? find(m_Above[i].m_Node) : unite(node, m_Above[i].m_Node);
    if (node < 0) {
        node = static_cast<int32_t>(m_Parent.size());
        m_Parent.push_back(node);
        m_Stats.push_back(Region{});
    }
    m_Current.push_back(Run{a, b, node});
    return node;
}

void RegionLabeler::count(int32_t region, int32_t a, int32_t b) {
    Region& s = m_Stats[static_cast<size_t>(find(region))];
    if (s.m_Pixels == 0) {
        s = Region{a, m_Row, b, m_Row, 0, m_Row, a};
    } else {
        s.m_Left = std::min(s.m_Left, a);
        s.m_Right = std::max(s.m_Right, b);
        s.m_Top = std::min(s.m_Top, m_Row);
        s.m_Bottom = std::max(s.m_Bottom, m_Row);
        if (m_Row < s.m_FirstRow || (m_Row == s.m_FirstRow && a < s.m_FirstColumn)) {
            s.m_FirstRow = m_Row;
            s.m_FirstColumn = a;
        }
    }
    s.m_Pixels += int64_t{b} - a + 1;
}

int32_t RegionLabeler::find(int32_t n) {
    int32_t root = n;
    while (m_Parent[static_cast<size_t>(root)] != root) root = m_Parent[static_cast<size_t>(root)];
    while (m_Parent[static_cast<size_t>(n)] != root) {
        const int32_t up = m_Parent[static_cast<size_t>(n)];
        m_Parent[static_cast<size_t>(n)] = root;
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
    m_Parent[static_cast<size_t>(y)] = x;
    Region& into = m_Stats[static_cast<size_t>(x)];
    const Region& from = m_Stats[static_cast<size_t>(y)];
    if (from.m_Pixels > 0) {
        if (into.m_Pixels == 0) {
            into = from;
        } else {
            into.m_Left = std::min(into.m_Left, from.m_Left);
            into.m_Right = std::max(into.m_Right, from.m_Right);
            into.m_Top = std::min(into.m_Top, from.m_Top);
            into.m_Bottom = std::max(into.m_Bottom, from.m_Bottom);
            if (from.m_FirstRow < into.m_FirstRow ||
                (from.m_FirstRow == into.m_FirstRow && from.m_FirstColumn < into.m_FirstColumn)) {
                into.m_FirstRow = from.m_FirstRow;
                into.m_FirstColumn = from.m_FirstColumn;
            }
            into.m_Pixels += from.m_Pixels;
        }
    }
    return x;
}

Vector<Region> RegionLabeler::regions() {
    Vector<Region> out;
    for (size_t n = 0; n < m_Parent.size(); ++n)
        if (m_Parent[n] == static_cast<int32_t>(n) && m_Stats[n].m_Pixels > 0) out.push_back(m_Stats[n]);
    return out;
}

}  // namespace vx
