// A frame of a screen cast as the capture reads it: width x height pixels 0x00RRGGBB, top row first,
// rows packed. Converted once when PipeWire delivers it, so that a capture is a plain copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/types.h"

namespace vx {

// The byte orders of the 32-bit formats the stream accepts, named as SPA names them (memory order).
enum class CastFormat { kBgrx, kBgra, kRgbx, kRgba, kXrgb, kXbgr };

struct CastFrame {
    int m_Width = 0, m_Height = 0;
    std::vector<uint32_t> m_Pixels;
};

// Converts the `crop` rectangle of a buffer of `format` whose rows are `stride` bytes apart (its
// first row at `data`) into `out`, each pixel 0x00RRGGBB with the top byte cleared. The caller has
// checked that the crop lies inside the buffer.
void convertCastFrame(const uint8_t* data, size_t stride, CastFormat format, const Rect& crop, CastFrame* out);

}  // namespace vx
