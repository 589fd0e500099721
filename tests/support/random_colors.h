// Seeded random numbers and colours shared by the differential and kernel tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>

namespace vxtest {

using Rng = std::mt19937;

// A whole number in [lo, hi].
inline int uniform(Rng& g, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); }

// True with probability p.
inline bool chance(Rng& g, double p) { return std::uniform_real_distribution<double>(0, 1)(g) < p; }

// A colour whose channels lie within `amount` of c's, clamped to 0..255; the top byte is clear.
inline uint32_t jitter(Rng& g, uint32_t c, int amount) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int v = std::clamp(static_cast<int>((c >> shift) & 0xFF) + uniform(g, -amount, amount), 0, 255);
        out |= static_cast<uint32_t>(v) << shift;
    }
    return out;
}

}  // namespace vxtest
