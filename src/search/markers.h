// Red and blue circle markers: a fixed pattern of sample pixels around an anchor (a ring about 40 x 19
// pixels, optionally on black and black inside), and the search for the anchor nearest to a point.
#pragma once

#include <cstdint>

#include "frame/frame.h"
#include "snapshot/snapshot.h"

namespace vx {

enum class MarkerColor { kRed, kBlue };

inline bool isRedRingPixel(uint32_t p) {
    const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return r > g && r > b;
}
inline bool isBlueRingPixel(uint32_t p) {
    const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return b > g && b > r;
}
inline bool isBlackPixel(uint32_t p) { return (p & 0xFFFFFF) == 0; }

// The pattern at the snapshot-relative anchor (x, y), samples in their fixed order, stopping at the
// first that fails. No bounds checks: every sample must lie inside the slot.
bool IsRedCircleAt(const CSnapShot& slot, int32_t x, int32_t y, bool bStrict);
bool IsBlueCircleAt(const CSnapShot& slot, int32_t x, int32_t y, bool bStrict);

// Anchors lie in columns kMarkerLeft .. W - 1 - kMarkerRight and rows kMarkerUp .. H - 1 - kMarkerDown,
// which keeps every sample of the strict pattern inside the snapshot.
inline constexpr int32_t kMarkerLeft = 22, kMarkerRight = 23, kMarkerUp = 13, kMarkerDown = 13;

struct CircleQuery {
    MarkerColor m_Color;
    bool m_Strict;
    bool bDofusDistanceMode;
    // The reference point, snapshot-relative (64 bits: a window point minus the slot's origin).
    int64_t m_Xr, m_Yr;
};

// How the anchors are visited; every way gives the same answer. Rows: whole rows at once, classified
// by the body of the CPU level; Anchors: the pattern test anchor by anchor (also the fallback when
// the row masks cannot be allocated).
enum class MarkerScan { kRows, kAnchors };

// The anchor where the pattern holds that is nearest to the reference point; among equally near
// ones the smallest column, then the smallest row. False when there is none.
bool nearestCircle(const CSnapShot& slot, const CircleQuery& query, CpuLevel cpu, MarkerScan scan, int32_t* x,
                   int32_t* y);

// FindRedCircle / FindBlueCircle: X and Y carry the reference point in (window coordinates) and the
// anchor of the nearest marker out; they are left alone when nothing is found.
bool findCircle(Frame f, SlotTable& table, bool bDofusDistanceMode, MarkerColor color, int* X, int* Y,
                int NoSnapShot, bool bStrict);

}  // namespace vx
