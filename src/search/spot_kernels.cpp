#include "search/spot_kernels.h"

#include <type_traits>

namespace vx {

namespace {

// The test of one MatchMode, resolved at compile time so the loops never re-decide it per pixel.
// The colour test comes first because it is cheaper than the walk over the areas.
template <int Mode>
inline bool Counts(const MatchRule& m, uint32_t p, int32_t c, int32_t r) {
    bool hit;
    if constexpr ((Mode & 3) == 0)
        hit = p == static_cast<uint32_t>(m.color);
    else if constexpr ((Mode & 3) == 1)
        hit = ColorInList(*m.list, p);
    else if constexpr ((Mode & 3) == 2)
        hit = ShadeMatch(p, static_cast<uint32_t>(m.color), m.shade);
    else
        hit = ShadeInList(*m.list, p, m.shade);
    if constexpr ((Mode & 4) != 0) return hit && !IsExcludedInSnapShot(*m.areas, *m.slot, c, r);
    return hit;
}

// Calls f with the MatchMode as a compile-time constant.
template <class F>
decltype(auto) WithMode(int mode, F&& f) {
    switch (mode & 7) {
        case 0:
            return f(std::integral_constant<int, 0>{});
        case 1:
            return f(std::integral_constant<int, 1>{});
        case 2:
            return f(std::integral_constant<int, 2>{});
        case 3:
            return f(std::integral_constant<int, 3>{});
        case 4:
            return f(std::integral_constant<int, 4>{});
        case 5:
            return f(std::integral_constant<int, 5>{});
        case 6:
            return f(std::integral_constant<int, 6>{});
        default:
            return f(std::integral_constant<int, 7>{});
    }
}

template <int Mode>
ScanResult SinglePixelScanT(const PixelView& v, const MatchRule& m, int64_t refX, int64_t refY, bool dofus) {
    ScanResult best;
    int64_t bestDistance = kNoDistance;
    for (int32_t t = 0; t < v.height; ++t) {
        for (int32_t k = 0; k < v.width; ++k) {
            if (!Counts<Mode>(m, v.at(k, t), k, t)) continue;
            const int64_t d = PointDistance(refX - k, refY - t, dofus);
            if (d < bestDistance) {
                bestDistance = d;
                best.a = t;
                best.b = k;
                best.bestCount = 1;
                best.found = true;
            }
        }
    }
    return best;
}

template <int Mode>
ScanResult SpotScanT(const PixelView& v, const MatchRule& m, int32_t S, int64_t R, int64_t refX, int64_t refY,
                     bool dofus, int32_t* counts) {
    ScanResult best;
    int64_t bestDistance = kNoDistance;
    const int32_t W = v.width, H = v.height;
    for (int32_t c = 0; c < W; ++c) counts[c] = 0;
    for (int32_t r = 0; r < S; ++r)
        for (int32_t c = 0; c < W; ++c) counts[c] += Counts<Mode>(m, v.at(c, r), c, r) ? 1 : 0;

    for (int32_t t = 0; t <= H - S; ++t) {
        int64_t sum = 0;
        for (int32_t c = 0; c < S - 1; ++c) sum += counts[c];
        for (int32_t k = S - 1; k < W; ++k) {
            sum += counts[k];
            if (sum > best.bestCount && best.bestCount < R) {
                best.bestCount = sum;
                best.a = t;
                best.b = k;
            }
            if (sum >= R) {
                const int64_t d = PointDistance(refX - k, refY - t, dofus);
                if (d < bestDistance) {
                    bestDistance = d;
                    best.bestCount = sum;
                    best.a = t;
                    best.b = k;
                    best.found = true;
                }
            }
            sum -= counts[k - S + 1];
        }
        if (t < H - S) {
            for (int32_t c = 0; c < W; ++c) {
                if (Counts<Mode>(m, v.at(c, t), c, t)) --counts[c];
                if (Counts<Mode>(m, v.at(c, t + S), c, t + S)) ++counts[c];
            }
        }
    }
    return best;
}

}  // namespace

MatchRule MakeMatchRule(const ColorTable& list, const ExcludedAreaTable& areas, const CSnapShot& slot,
                        int32_t color, int32_t shade) {
    MatchRule m;
    m.mode = (areas.count > 0 ? 4 : 0) + (shade > 0 ? 2 : 0) + (color == -1 ? 1 : 0);
    m.color = color;
    m.shade = shade;
    m.list = &list;
    m.areas = &areas;
    m.slot = &slot;
    return m;
}

ScanResult SinglePixelScan(const PixelView& view, const MatchRule& rule, int64_t refX, int64_t refY,
                           bool dofus) {
    return WithMode(rule.mode, [&](auto mode) {
        return SinglePixelScanT<decltype(mode)::value>(view, rule, refX, refY, dofus);
    });
}

ScanResult SpotScan(const PixelView& view, const MatchRule& rule, int32_t S, int64_t required, int64_t refX,
                    int64_t refY, bool dofus, int32_t* columnCounts) {
    return WithMode(rule.mode, [&](auto mode) {
        return SpotScanT<decltype(mode)::value>(view, rule, S, required, refX, refY, dofus, columnCounts);
    });
}

RecountResult RecountBox(const PixelView& view, const MatchRule& rule, int32_t c0, int32_t c1, int32_t r0,
                         int32_t r1, RecountVisitor visit, void* context) {
    RecountResult out;
    for (int32_t c = c0; c <= c1; ++c) {
        for (int32_t r = r0; r <= r1; ++r) {
            if (rule.excluding() && IsExcludedInSnapShot(*rule.areas, *rule.slot, c, r)) continue;
            if (!ColorMatch(*rule.list, view.at(c, r), rule.color, rule.shade)) continue;
            if (visit) visit(context, c, r);
            ++out.count;
            out.sumColumns += c;
            out.sumRows += r;
        }
    }
    return out;
}

uint64_t CountColor(const PixelView& view, uint32_t color, int32_t shade) {
    const size_t n = static_cast<size_t>(view.width) * static_cast<size_t>(view.height);
    uint64_t count = 0;
    if (shade <= 0) {
        for (size_t i = 0; i < n; ++i) count += view.pixels[i] == color ? 1 : 0;
    } else {
        for (size_t i = 0; i < n; ++i) count += ShadeMatch(view.pixels[i], color, shade) ? 1 : 0;
    }
    return count;
}

}  // namespace vx
