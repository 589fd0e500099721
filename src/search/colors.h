// The colour list, the matching predicates and the distance measure every search uses.
#pragma once

#include <cstdint>

namespace vx {

inline constexpr int MAX_COLORS = 1024;

// Colours keep the order of addition; a removal moves the last entry into the freed place.
struct ColorTable {
    uint32_t colors[MAX_COLORS] = {};
    int32_t count = 0;
};

// The caller's colour as AddColor, RemoveColor and ColorCount use it.
inline uint32_t MaskColor(uint32_t color, bool b16Bits) { return color & (b16Bits ? 0xF8F8F8u : 0xFFFFFFu); }

// Each of red, green and blue differs by at most v (signed, inclusive); the top bytes are ignored.
inline bool ShadeMatch(uint32_t a, uint32_t b, int32_t v) {
    for (int shift = 16; shift >= 0; shift -= 8) {
        const int32_t d = static_cast<int32_t>((a >> shift) & 0xFF) - static_cast<int32_t>((b >> shift) & 0xFF);
        if ((d < 0 ? -d : d) > v) return false;
    }
    return true;
}

bool ColorInList(const ColorTable& list, uint32_t p);
bool ShadeInList(const ColorTable& list, uint32_t p, int32_t v);

// The single-pixel test: Color -1 means any listed colour; v 0 means exact (all 32 bits), any
// other v a shade test (so a negative v matches nothing).
inline bool ColorMatch(const ColorTable& list, uint32_t p, int32_t color, int32_t v) {
    if (color == -1) return v == 0 ? ColorInList(list, p) : ShadeInList(list, p, v);
    return v == 0 ? p == static_cast<uint32_t>(color) : ShadeMatch(p, static_cast<uint32_t>(color), v);
}

// Smaller is nearer. Ordinary: dx * dx + dy * dy. Dofus (isometric): |2dy - dx| + |2dy + dx|.
// Computed in 64 bits so far reference points neither overflow nor wrap: every distance that fits
// in 32 bits is exactly the 32-bit one, and larger ones keep their true order.
inline int64_t PointDistance(int32_t dx, int32_t dy, bool dofus) {
    const int64_t x = dx, y = dy;
    if (dofus) {
        const int64_t a = 2 * y - x, b = 2 * y + x;
        return (a < 0 ? -a : a) + (b < 0 ? -b : b);
    }
    return x * x + y * y;
}

// The best distance every search starts from. No distance equals 2147483647 (it is neither a sum of
// two squares nor even), so starting above it selects exactly what starting at it would, and far
// candidates are still found.
inline constexpr int64_t kNoDistance = INT64_MAX;

}  // namespace vx
