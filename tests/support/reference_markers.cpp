/*
 * Reference circle-marker detection in a snapshot's pixels. IsCircleAt tests one anchor against
 * fixed ring offsets and then, when strict, fixed black offsets, stopping at the first failure.
 * FindCircle visits every anchor whose offsets stay inside the slot, column by column, and keeps
 * the one nearest the reference point.
 */
#include "support/reference_markers.h"

#include <cstdint>

#include "support/reference_search.h"

namespace vxref {
namespace markers {
namespace {

// A ring pixel is dominated by red, or by blue when red is false: that channel is strictly greater
// than both others.
bool Ring(uint32_t p, bool red) {
    const uint32_t R = (p >> 16) & 0xFF, G = (p >> 8) & 0xFF, B = p & 0xFF;
    return red ? (R > G && R > B) : (B > G && B > R);
}

bool Black(uint32_t p) { return (p & 0x00FFFFFF) == 0; }

}  // namespace

bool IsCircleAt(const vx::CSnapShot& slot, bool red, int32_t x, int32_t y, bool bStrict) {
    // No bounds check: callers must keep x - 22 to x + 23 and y - 13 to y + 13 inside the slot, as
    // FindCircle's ranges do.
    auto px = [&](int32_t c, int32_t r) {
        return slot.m_pPixels[static_cast<int64_t>(r) * slot.m_Width + c];
    };
    // Steps 1 to 9.
    if (!Ring(px(x - 19, y), red)) return false;
    if (!Ring(px(x + 20, y), red)) return false;
    if (!Ring(px(x - 18, y), red)) return false;
    if (!Ring(px(x + 19, y), red)) return false;
    if (!Ring(px(x - 17, y), red)) return false;
    if (!Ring(px(x + 18, y), red)) return false;
    if (!Ring(px(x, y - 9), red)) return false;
    if (!Ring(px(x, y + 9), red)) return false;
    if (!Ring(px(x, y + 8), red)) return false;
    if (!bStrict) return true;
    // Steps 10 to 15.
    if (!Black(px(x, y - 13))) return false;
    if (!Black(px(x, y + 13))) return false;
    if (!Black(px(x - 22, y))) return false;
    if (!Black(px(x + 23, y))) return false;
    for (int32_t c = x - 13; c <= x + 14; ++c)
        if (!Black(px(c, y))) return false;
    for (int32_t r = y - 5; r <= y + 4; ++r)
        if (!Black(px(x, r))) return false;
    return true;
}

Found FindCircle(const vx::CSnapShot& slot, bool red, int32_t X, int32_t Y, bool bStrict, bool isometric) {
    const int64_t Xr = static_cast<int64_t>(X) - slot.m_Left, Yr = static_cast<int64_t>(Y) - slot.m_Top;
    // Any distance, however far the reference point: the nearest marker is the answer.
    int64_t bestX = Xr, bestY = Yr, best = INT64_MAX;
    bool found = false;
    const int32_t W = slot.m_Right - slot.m_Left + 1, H = slot.m_Bottom - slot.m_Top + 1;
    // With W 46 and H 27 only the anchor (22, 13) is tried; smaller slots try none and report the
    // caller's point.
    if (W > 45 && H > 26) {
        for (int32_t x = 22; x <= W - 24; ++x) {
            for (int32_t y = 13; y <= H - 14; ++y) {
                if (!IsCircleAt(slot, red, x, y, bStrict)) continue;
                found = true;
                const int64_t d = RefPointDistance(Xr - x, Yr - y, isometric);
                // The strict < keeps the first anchor in column order on ties; distances stop at
                // INT64_MAX - 1, so the first marker found always replaces the start.
                if (d < best) {
                    best = d;
                    bestX = x;
                    bestY = y;
                }
            }
        }
    }
    Found out;
    out.found = found;
    out.X = static_cast<int32_t>(bestX + slot.m_Left);
    out.Y = static_cast<int32_t>(bestY + slot.m_Top);
    return out;
}

}  // namespace markers
}  // namespace vxref
