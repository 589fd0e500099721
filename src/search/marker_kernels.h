// The marker kernels: each row of a snapshot classified into bit masks (ring colour, and black for the
// strict pattern), by a plain body and a vector body per target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu_level.h"
#include "search/markers.h"

namespace vx {

template <MarkerColor C>
inline bool isRing(uint32_t p) {
    return C == MarkerColor::kRed ? isRedRingPixel(p) : isBlueRingPixel(p);
}

// Classifies `width` pixels of a row: column c sets bit c + 64 of `ring` when it is a ring pixel, and
// of `black` (when not null) when it is black. The masks must be zero before.
using MarkerRowClassifier = void (*)(const uint32_t* px, int32_t width, uint64_t* ring, uint64_t* black);

// The row classifier of a colour at a CPU level.
MarkerRowClassifier markerClassifier(MarkerColor color, CpuLevel cpu);

}  // namespace vx
