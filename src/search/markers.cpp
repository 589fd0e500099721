#include "search/markers.h"

#include <cstring>
#include <memory>
#include <new>

#include "frame/int_math.h"
#include "frame/overlay.h"
#include "match/colors.h"
#include "search/marker_kernels.h"

namespace vx {
namespace {

template <MarkerColor C>
bool isCircleAt(const CSnapShot& slot, int32_t x, int32_t y, bool bStrict) {
    const uint32_t* pixels = slot.m_pPixels;
    const size_t width = static_cast<size_t>(slot.m_Width);
    auto at = [&](int32_t c, int32_t r) {
        return pixels[static_cast<size_t>(r) * width + static_cast<size_t>(c)];
    };
    // The samples in their fixed order; most anchors fail on the first one.
    static constexpr int8_t kRing[9][2] = {{-19, 0}, {20, 0}, {-18, 0}, {19, 0}, {-17, 0},
                                           {18, 0},  {0, -9}, {0, 9},   {0, 8}};
    for (const auto& s : kRing)
        if (!isRing<C>(at(x + s[0], y + s[1]))) return false;
    if (!bStrict) return true;
    static constexpr int8_t kBlack[4][2] = {{0, -13}, {0, 13}, {-22, 0}, {23, 0}};
    for (const auto& s : kBlack)
        if (!isBlackPixel(at(x + s[0], y + s[1]))) return false;
    for (int32_t c = x - 13; c <= x + 14; ++c)
        if (!isBlackPixel(at(c, y))) return false;
    for (int32_t r = y - 5; r <= y + 4; ++r)
        if (!isBlackPixel(at(x, r))) return false;
    return true;
}

// The nearest anchor so far, kept as the column-by-column visit keeps it: a strictly nearer anchor
// wins, and so does an equally near one that this visit order meets earlier (smaller column, then
// smaller row).
struct Nearest {
    const CircleQuery& m_Query;
    int64_t m_Distance = kNoDistance;
    int32_t m_X = 0, m_Y = 0;
    bool m_Found = false;

    void offer(int32_t ax, int32_t ay) {
        const int64_t d = PointDistance(m_Query.m_Xr - ax, m_Query.m_Yr - ay, m_Query.bDofusDistanceMode);
        if (d < m_Distance || (m_Found && d == m_Distance && (ax < m_X || (ax == m_X && ay < m_Y)))) {
            m_Distance = d;
            m_X = ax;
            m_Y = ay;
        }
        m_Found = true;
    }
};

// Anchor by anchor, column by column: the pattern test as it stands.
template <MarkerColor C>
void scanAnchors(const CSnapShot& slot, Nearest& nearest) {
    const int32_t lastX = slot.m_Width - 1 - kMarkerRight, lastY = slot.m_Height - 1 - kMarkerDown;
    for (int32_t x = kMarkerLeft; x <= lastX; ++x)
        for (int32_t y = kMarkerUp; y <= lastY; ++y)
            if (isCircleAt<C>(slot, x, y, nearest.m_Query.m_Strict)) nearest.offer(x, y);
}

// Whole rows at once. Each row is classified once into bit masks (ring colour, and black for the
// strict test); the pattern is then an AND of shifted masks, 64 anchors per step. The masks of the
// last 32 rows are kept, enough for the 27 rows one anchor row looks at.
constexpr int32_t kMaskRows = 32;

// Bits of the columns col .. col + 63 of a row mask; column c is stored at bit c + 64, so columns
// down to -64 read as padding.
inline uint64_t bits(const uint64_t* row, int64_t col) {
    const uint64_t pos = static_cast<uint64_t>(col + 64);
    const uint64_t* w = row + (pos >> 6);
    const unsigned shift = pos & 63;
    return shift ? (w[0] >> shift) | (w[1] << (64 - shift)) : w[0];
}

// False when the masks cannot be allocated (nothing is searched then).
template <MarkerColor C>
bool scanRows(const CSnapShot& slot, CpuLevel cpu, Nearest& nearest) {
    const MarkerRowClassifier classify = markerClassifier(C, cpu);
    const int32_t width = slot.m_Width, height = slot.m_Height;
    const bool strict = nearest.m_Query.m_Strict;
    const size_t stride = static_cast<size_t>(width + 63) / 64 + 3;  // padding for columns -64 .. width + 127
    const size_t maskWords = stride * kMaskRows;
    auto masks = tryAllocate<uint64_t>(strict ? 2 * maskWords : maskWords);
    if (!masks) return false;
    auto ringRow = [&](int32_t r) { return masks.get() + static_cast<size_t>(r % kMaskRows) * stride; };
    auto blackRow = [&](int32_t r) {
        return masks.get() + maskWords + static_cast<size_t>(r % kMaskRows) * stride;
    };

    const int32_t lastX = width - 1 - kMarkerRight, lastY = height - 1 - kMarkerDown;
    const size_t words = static_cast<size_t>(lastX) / 64 + 1;
    int32_t classified = 0;
    for (int32_t y = kMarkerUp; y <= lastY; ++y) {
        for (; classified <= y + kMarkerDown; ++classified) {
            uint64_t* ring = ringRow(classified);
            uint64_t* black = strict ? blackRow(classified) : nullptr;
            std::memset(ring, 0, stride * sizeof *ring);
            if (black) std::memset(black, 0, stride * sizeof *black);
            classify(slot.m_pPixels + static_cast<size_t>(classified) * static_cast<size_t>(width), width,
                     ring, black);
        }
        const uint64_t* ring = ringRow(y);
        for (size_t k = 0; k < words; ++k) {
            const int64_t x0 = static_cast<int64_t>(k) * 64;
            uint64_t hit = bits(ring, x0 - 19) & bits(ring, x0 + 20);
            if (!hit) continue;
            hit &= bits(ring, x0 - 18) & bits(ring, x0 + 19) & bits(ring, x0 - 17) & bits(ring, x0 + 18);
            if (!hit) continue;
            hit &= bits(ringRow(y - 9), x0) & bits(ringRow(y + 9), x0) & bits(ringRow(y + 8), x0);
            // Only anchors kMarkerLeft .. lastX of this word.
            const int64_t lo = x0 < kMarkerLeft ? kMarkerLeft - x0 : 0;
            const int64_t hi = lastX - x0 < 63 ? lastX - x0 : 63;
            hit &= (~uint64_t{0} >> (63 - hi)) & (~uint64_t{0} << lo);
            if (hit && strict) {
                const uint64_t* black = blackRow(y);
                hit &= bits(blackRow(y - 13), x0) & bits(blackRow(y + 13), x0) & bits(black, x0 - 22) &
                       bits(black, x0 + 23);
                for (int64_t d = -13; hit && d <= 14; ++d) hit &= bits(black, x0 + d);
                for (int32_t d = -5; hit && d <= 4; ++d) hit &= bits(blackRow(y + d), x0);
            }
            for (; hit; hit &= hit - 1) nearest.offer(static_cast<int32_t>(x0 + __builtin_ctzll(hit)), y);
        }
    }
    return true;
}

template <MarkerColor C>
void scanFor(const CSnapShot& slot, CpuLevel cpu, MarkerScan scan, Nearest& nearest) {
    if (scan == MarkerScan::kAnchors || !scanRows<C>(slot, cpu, nearest)) scanAnchors<C>(slot, nearest);
}

}  // namespace

bool IsRedCircleAt(const CSnapShot& slot, int32_t x, int32_t y, bool bStrict) {
    return isCircleAt<MarkerColor::kRed>(slot, x, y, bStrict);
}

bool IsBlueCircleAt(const CSnapShot& slot, int32_t x, int32_t y, bool bStrict) {
    return isCircleAt<MarkerColor::kBlue>(slot, x, y, bStrict);
}

bool nearestCircle(const CSnapShot& slot, const CircleQuery& query, CpuLevel cpu, MarkerScan scan, int32_t* x,
                   int32_t* y) {
    // Too small to hold one anchor: 46 columns and 27 rows at least.
    if (slot.m_Width <= kMarkerLeft + kMarkerRight || slot.m_Height <= kMarkerUp + kMarkerDown) return false;
    Nearest nearest{query};
    if (query.m_Color == MarkerColor::kRed)
        scanFor<MarkerColor::kRed>(slot, cpu, scan, nearest);
    else
        scanFor<MarkerColor::kBlue>(slot, cpu, scan, nearest);
    if (!nearest.m_Found) return false;
    *x = nearest.m_X;
    *y = nearest.m_Y;
    return true;
}

bool findCircle(Frame f, SlotTable& table, bool bDofusDistanceMode, MarkerColor color, int* X, int* Y,
                int NoSnapShot, bool bStrict) {
    const bool red = color == MarkerColor::kRed;
    const char* label = red ? "FindRedCircle" : "FindBlueCircle";
    const CSnapShot* slot = CheckSnapShot(f.m_Tracer, table, NoSnapShot, label);
    if (!slot) return false;
    if (!X || !Y) {
        f.m_Tracer.Trace(TRACE_ERROR, "%s : X and Y must both point to an int\n", label);
        return false;
    }
    const CircleQuery query{color, bStrict, bDofusDistanceMode, static_cast<int64_t>(*X) - slot->m_Left,
                            static_cast<int64_t>(*Y) - slot->m_Top};
    int32_t x = 0, y = 0;
    if (!nearestCircle(*slot, query, f.m_Cpu, MarkerScan::kRows, &x, &y)) return false;
    const int foundX = slot->m_Left + x, foundY = slot->m_Top + y;
    *X = foundX;
    *Y = foundY;
    if (f.m_Tracer.m_bDebugGraphique) {
        // A filled 20 x 20 square: Rectangle leaves out the right and bottom edges.
        const Shape square = outlineShape(Shape::kFilledRectangle, red ? kOverlayRed : kOverlayBlue,
                                          foundX - 10, foundY - 10, foundX + 10, foundY + 10);
        f.m_Os.m_Screen.outline(slot->m_hWnd, slot->m_bClientOnly, &square, 1);
    }
    return true;
}

}  // namespace vx
