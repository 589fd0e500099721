// The colour list, the matching predicates and the distance measure every search uses.
#pragma once

#include <cstdint>

#include "frame/tracer.h"

namespace vx {

inline constexpr int MAX_COLORS = 1024;

// Colours keep the order of addition; a removal moves the last entry into the freed place.
struct ListedColors {
    uint32_t m_Colors[MAX_COLORS] = {};
    int32_t m_Count = 0;
};

// The caller's colour as AddColor, RemoveColor and ColorCount use it.
inline uint32_t MaskColor(uint32_t color, bool b16Bits) { return color & (b16Bits ? 0xF8F8F8u : 0xFFFFFFu); }

// Each of red, green and blue differs by at most v (signed, inclusive); the top bytes are ignored.
inline bool ShadeMatch(uint32_t a, uint32_t b, int32_t v) {
    for (int shift = 16; shift >= 0; shift -= 8) {
        const int32_t d =
            static_cast<int32_t>((a >> shift) & 0xFF) - static_cast<int32_t>((b >> shift) & 0xFF);
        if ((d < 0 ? -d : d) > v) return false;
    }
    return true;
}

// AddColor, RemoveColor and ResetColors on a list, with their traces. b16Bits masks the colour as
// a 16-bit display shows it.
int addListedColor(CTracer& tracer, ListedColors& list, int Color, bool b16Bits);
int removeListedColor(CTracer& tracer, ListedColors& list, int Color, bool b16Bits);
void clearListedColors(CTracer& tracer, ListedColors& list);

bool ColorInList(const ListedColors& list, uint32_t p);
bool ShadeInList(const ListedColors& list, uint32_t p, int32_t v);

// The single-pixel test: Color -1 means any listed colour; v 0 means exact (all 32 bits), any
// other v a shade test (so a negative v matches nothing).
inline bool ColorMatch(const ListedColors& list, uint32_t p, int32_t color, int32_t v) {
    if (color == -1) return v == 0 ? ColorInList(list, p) : ShadeInList(list, p, v);
    return v == 0 ? p == static_cast<uint32_t>(color) : ShadeMatch(p, static_cast<uint32_t>(color), v);
}

// The distance every search gives a candidate too far to measure: beyond it all candidates tie
// (the first in scan order is kept), and it stays below kNoDistance so they are still found.
inline constexpr int64_t kFarDistance = INT64_MAX - 1;

// Smaller is nearer. Ordinary: dx * dx + dy * dy. Dofus (isometric): |2dy - dx| + |2dy + dx|.
// Offsets are taken in 64 bits, because the difference of two 32-bit window coordinates does not
// fit in 32: every distance that fits in 32 bits is exactly the 32-bit one, larger ones are exact
// up to kFarDistance (a reference about three billion pixels away) and capped there; nothing wraps.
inline int64_t PointDistance(int64_t dx, int64_t dy, bool isometric) {
    const uint64_t ax = dx < 0 ? 0 - static_cast<uint64_t>(dx) : static_cast<uint64_t>(dx);
    const uint64_t ay = dy < 0 ? 0 - static_cast<uint64_t>(dy) : static_cast<uint64_t>(dy);
    const uint64_t cap = static_cast<uint64_t>(kFarDistance);
    if (isometric) {
        // |2dy - dx| + |2dy + dx| equals 2 * max(|dx|, 2|dy|), which is computed without overflow.
        const uint64_t m = ay > cap / 4 ? cap : (ax > 2 * ay ? ax : 2 * ay);
        return m > cap / 2 ? kFarDistance : static_cast<int64_t>(2 * m);
    }
    if (ax > 0xFFFFFFFFu || ay > 0xFFFFFFFFu) return kFarDistance;  // a square of 2^64 or more
    const uint64_t sx = ax * ax, sy = ay * ay;
    if (sx >= cap || sy >= cap - sx) return kFarDistance;
    return static_cast<int64_t>(sx + sy);
}

// The best distance every search starts from. No distance equals 2147483647 (it is neither a sum of
// two squares nor even), so starting above it selects exactly what starting at it would, and far
// candidates are still found.
inline constexpr int64_t kNoDistance = INT64_MAX;

}  // namespace vx
