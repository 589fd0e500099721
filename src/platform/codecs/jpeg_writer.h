// The JPEG encoder of the Linux desktops (and of the test desktop): libjpeg-turbo over rows of 32-bit
// pixels (bytes blue, green, red, x).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vx {

// Encodes `height` rows of `width` pixels, the first (top) row at `topRow` and each next one
// `stride` bytes further (negative for bottom-up bits), at `quality` (clamped to 0..100) into
// `file`. False when the encoder gives up (sizes beyond JPEG's limits, a write error).
bool writeJpeg(std::FILE* file, const uint8_t* topRow, std::ptrdiff_t stride, int width, int height,
               int quality);
// The same, with libjpeg's words for a failure in `reason`.
bool writeJpeg(std::FILE* file, const uint8_t* topRow, std::ptrdiff_t stride, int width, int height,
               int quality, std::string* reason);

}  // namespace vx
