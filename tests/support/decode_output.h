// Helpers of the image output tests: hand written files to the independent decoder check
// (tests/decode_check.py), and folders deep enough for file names of a given length.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vxtest {

// When VX_DECODE_DIR is set, copies `file` there with a description of what a decoder must see:
// its format ("BMP", "JPEG" or "PNG"), width x height pixels 0x00RRGGBB from `expected(x, y)` (top
// row first; kAnyPixel where it does not matter; for PNG, 0x01RRGGBB where alpha must be 0, every
// other pixel opaque), each channel within `tolerance`. Does nothing otherwise.
inline constexpr uint32_t kAnyPixel = 0xFFFFFFFF;

void ExportForDecoding(const std::string& file, const char* format, int width, int height,
                       const std::function<uint32_t(int, int)>& expected, int tolerance);

// Creates folders under `root` so that "<returned folder>/" followed by a name of `leafLength`
// characters is exactly `pathLength` characters long; each component stays within the file
// system's name limit. Empty when that cannot be done.
std::string MakeDeepFolder(const std::string& root, size_t pathLength, size_t leafLength);

}  // namespace vxtest
