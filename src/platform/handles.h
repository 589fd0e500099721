// Opaque handle and record types shared by the platform interfaces.
#pragma once

#include <cstdint>

namespace vx {

// Handles are pointer-sized and opaque to the core; traces print their low 32 bits.
struct WindowTag;
struct DcTag;
struct GdiObjectTag;
using Hwnd = WindowTag*;
using Hdc = DcTag*;
using GdiObject = GdiObjectTag*;

// Low 32 bits of a handle, as "%8X" shows it.
template <class H>
inline unsigned handleBits(H h) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(h));
}

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct Point {
    int32_t x = 0, y = 0;
};

// Same layout as the Windows BITMAPINFOHEADER.
struct BitmapInfoHeader {
    uint32_t biSize = 0;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 0;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

// A BITMAPINFO with room for a full 256-entry colour table (RGBQUAD as 0x00RRGGBB).
struct BitmapInfo {
    BitmapInfoHeader bmiHeader;
    uint32_t bmiColors[256] = {};
};

// A PALETTEENTRY.
struct PaletteEntry {
    uint8_t red = 0, green = 0, blue = 0, flags = 0;
};

enum class StockObject { DcPen, DcBrush, NullBrush };

}  // namespace vx
