// The BMP reader of LoadSnapShot, in both builds: 1, 4, 8, 16, 24 and 32 bits per pixel, bottom-up
// and top-down, BI_RGB and BI_BITFIELDS, with the 40-byte header and its V2 to V5 successors. The
// headers are checked whole before anything is allocated; the rows are then read one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vx {

// The largest width or height LoadSnapShot accepts, in every format.
inline constexpr int kMaxPictureSide = 32767;

// Bytes of a BMP file that hold every header, bit mask and colour table this reader accepts.
inline constexpr size_t kBmpHeadBytes = 14 + 124 + 256 * 4;

// How a BMP file stores its pixels, as its headers say; every field checked against the file's size.
struct BmpFormat {
    int m_Width = 0;
    int m_Height = 0;
    bool m_TopDown = false;
    int m_BitCount = 0;
    // Red, green, blue and alpha masks of 16- and 32-bit pixels; alpha only when the header declares
    // one with BI_BITFIELDS (a BI_RGB file's fourth byte is unused, as the format defines).
    uint32_t m_Masks[4] = {};
    bool m_HasAlpha = false;
    // The colour table of 1-, 4- and 8-bit pixels as 0x00RRGGBB; indexes past its end read black.
    uint32_t m_Palette[256] = {};
    int m_PaletteSize = 0;
    uint64_t m_PixelOffset = 0;
    size_t m_RowBytes = 0;  // a stored row, filled to a multiple of 4 bytes
};

// Reads the headers from `head`, the first `size` bytes of a file of `fileSize` bytes (size is
// min(fileSize, kBmpHeadBytes)). False with the reason in `why` when the file is not one this reader
// takes: too short, a bad header, offset, palette or mask, a compression it does not read, a size
// above kMaxPictureSide, or pixel data that would run past the end of the file.
bool parseBmpHeaders(const uint8_t* head, size_t size, uint64_t fileSize, BmpFormat* format,
                     std::string* why);

// Turns one stored row into width pixels: 0x00RRGGBB, or 0x01RRGGBB where alpha is below 128.
void convertBmpRow(const BmpFormat& format, const uint8_t* row, uint32_t* out);

// Reads every row of `file` (already checked by parseBmpHeaders) into `pixels`, top row first.
// False when a row cannot be read (the file changed or shrank since).
bool readBmpRows(std::FILE* file, const BmpFormat& format, uint32_t* pixels);

}  // namespace vx
