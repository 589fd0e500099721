/*
 * Checks a BMP file's headers into a BmpFormat, then turns its stored rows into 0x00RRGGBB pixels.
 * parseBmpHeaders must succeed first: it validates depth, compression, masks, palette and pixel
 * offset against the file's size, so that readBmpRows can seek once and read fixed-size rows
 * without further checks. Each row goes through convertBmpRow, which picks its path by bit count.
 * Bottom-up files fill the output from its last row upward.
 */
#include "snapshot/bmp_reader.h"

#include <vector>

namespace vx {

namespace {

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr size_t kFileHeader = 14;

// Little-endian reads byte by byte, whatever the host's byte order or the pointer's alignment.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Always false, so a caller can write `return refuse(...)`; a null `why` just drops the reason.
bool refuse(std::string* why, std::string reason) {
    if (why) *why = std::move(reason);
    return false;
}

// The channel of `mask` in `value`, scaled to 8 bits: wide channels keep their top 8 bits, narrow
// ones are stretched so that their maximum reads 255.
uint32_t channel(uint32_t value, uint32_t mask) {
    // A zero mask is handled here because the shift loop below would never end on it. Example:
    // mask 0x7C00 gives shift 10, max 31 and 5 bits, so value 0x7C00 reads (31 * 255 + 15) / 31 =
    // 255; a 10-bit channel keeps its top 8 bits (v >> 2).
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const uint32_t max = mask >> shift;
    int bits = 0;
    while (bits < 32 && ((max >> bits) & 1)) ++bits;
    const uint32_t v = (value & mask) >> shift;
    if (bits >= 8) return v >> (bits - 8);
    return (v * 255 + max / 2) / max;
}

// A mask is one run of set bits within the pixel's bits.
bool validMask(uint32_t mask, int bitCount) {
    // Zero passes, and channel then reads 0. The loop below needs m nonzero. (m & (m + 1)) == 0
    // holds only for a run of ones, e.g. 0x0F0 shifts to 0xF and passes, while 0x0B0 shifts to 0xB
    // and fails.
    if (!mask) return true;
    if (bitCount < 32 && (mask >> bitCount) != 0) return false;
    uint32_t m = mask;
    while (!(m & 1)) m >>= 1;
    return (m & (m + 1)) == 0;
}

}  // namespace

bool parseBmpHeaders(const uint8_t* head, size_t size, uint64_t fileSize, BmpFormat* f, std::string* why) {
    *f = BmpFormat{};
    // 18 bytes: the 14-byte file header plus the info header's size field.
    if (size < kFileHeader + 4 || head[0] != 'B' || head[1] != 'M')
        return refuse(why, "not a BMP file (no 'BM' signature)");
    const uint32_t offset = le32(head + 10);
    const uint32_t infoSize = le32(head + 14);
    // 40: BITMAPINFOHEADER; 52 and 56: with the masks (V2, V3); 108: V4; 124: V5.
    if (infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124)
        return refuse(why, "unsupported BMP header of " + std::to_string(infoSize) + " bytes");
    if (size < kFileHeader + infoSize) return refuse(why, "truncated BMP header");
    const uint8_t* info = head + kFileHeader;
    // Read as signed 32-bit values; a negative height marks a top-down file.
    const int64_t width = static_cast<int32_t>(le32(info + 4));
    const int64_t rawHeight = static_cast<int32_t>(le32(info + 8));
    const int planes = le16(info + 12);
    const int bits = le16(info + 14);
    const uint32_t compression = le32(info + 16);
    const uint32_t colorsUsed = le32(info + 32);
    if (planes != 1) return refuse(why, "bad BMP header (" + std::to_string(planes) + " planes)");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return refuse(why, "unsupported BMP depth of " + std::to_string(bits) + " bits per pixel");
    if (compression != kBiRgb && compression != kBiBitfields)
        return refuse(why, "unsupported BMP compression " + std::to_string(compression));
    if (compression == kBiBitfields && bits != 16 && bits != 32)
        return refuse(why, "BI_BITFIELDS with " + std::to_string(bits) + " bits per pixel");
    // Negated in 64 bits, so a height of INT32_MIN does not overflow.
    const int64_t height = rawHeight < 0 ? -rawHeight : rawHeight;
    if (width <= 0 || height <= 0)
        return refuse(why, "bad BMP size " + std::to_string(width) + " x " + std::to_string(rawHeight));
    if (width > kMaxPictureSide || height > kMaxPictureSide)
        return refuse(why, "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                               " pixels, above the limit of " + std::to_string(kMaxPictureSide));
    f->m_Width = static_cast<int>(width);
    f->m_Height = static_cast<int>(height);
    f->m_TopDown = rawHeight < 0;
    f->m_BitCount = bits;

    size_t tableAt = kFileHeader + infoSize;
    if (bits == 16 || bits == 32) {
        if (compression == kBiBitfields) {
            // The 40-byte header is followed by three masks; the larger ones hold them (V3 on: alpha too).
            const uint8_t* masks = info + 40;
            // With the 40-byte header the masks follow it in the file, so the colour table
            // position moves past them. From 52 bytes on they lie inside the info header, already
            // covered by the earlier size check.
            if (infoSize == 40) {
                if (size < tableAt + 12) return refuse(why, "truncated BMP bit masks");
                tableAt += 12;
            }
            f->m_Masks[0] = le32(masks);
            f->m_Masks[1] = le32(masks + 4);
            f->m_Masks[2] = le32(masks + 8);
            f->m_Masks[3] = infoSize >= 56 ? le32(masks + 12) : 0;
            for (uint32_t m : f->m_Masks)
                if (!validMask(m, bits)) return refuse(why, "bad BMP bit mask");
            f->m_HasAlpha = f->m_Masks[3] != 0;
        } else if (bits == 16) {
            f->m_Masks[0] = 0x7C00;
            f->m_Masks[1] = 0x03E0;
            f->m_Masks[2] = 0x001F;
        } else {
            f->m_Masks[0] = 0xFF0000;
            f->m_Masks[1] = 0x00FF00;
            f->m_Masks[2] = 0x0000FF;
        }
    } else if (bits <= 8) {
        // colorsUsed 0 means the full 2^bits entries.
        const uint32_t most = 1u << bits;
        if (colorsUsed > most)
            return refuse(why, "bad BMP palette: " + std::to_string(colorsUsed) + " colours for " +
                                   std::to_string(bits) + "-bit pixels");
        f->m_PaletteSize = static_cast<int>(colorsUsed ? colorsUsed : most);
        const size_t tableEnd = tableAt + static_cast<size_t>(f->m_PaletteSize) * 4;
        // The table must lie within `head` and end before the pixel data.
        if (tableEnd > size || tableEnd > offset)
            return refuse(why, "bad BMP palette: its " + std::to_string(f->m_PaletteSize) +
                                   " colours run past the pixel data or the file");
        for (int i = 0; i < f->m_PaletteSize; ++i) f->m_Palette[i] = le32(head + tableAt + 4 * i) & 0xFFFFFFu;
        tableAt = tableEnd;
    }
    // Also keeps fileSize - offset below from wrapping.
    if (offset < tableAt || offset > fileSize)
        return refuse(why, "bad BMP pixel data offset " + std::to_string(offset));
    f->m_PixelOffset = offset;
    // At most 32767 * 32 bits a row and 32767 rows: no overflow in 64 bits.
    f->m_RowBytes = static_cast<size_t>(((static_cast<uint64_t>(width) * bits + 31) / 32) * 4);
    const uint64_t data = static_cast<uint64_t>(f->m_RowBytes) * static_cast<uint64_t>(height);
    if (data > fileSize - offset)
        return refuse(why, "truncated BMP file: " + std::to_string(fileSize) +
                               " bytes where its pixels need " + std::to_string(offset + data));
    return true;
}

void convertBmpRow(const BmpFormat& f, const uint8_t* row, uint32_t* out) {
    const int w = f.m_Width;
    switch (f.m_BitCount) {
        case 1:
        case 4:
        case 8: {
            const int bits = f.m_BitCount;
            const int perByte = 8 / bits;
            const uint32_t mask = (1u << bits) - 1;
            for (int c = 0; c < w; ++c) {
                // Pixels are packed from the high bits: at 4 bits, column 0 has shift 4 and column
                // 1 shift 0. The index is at most 255, so it stays within m_Palette, whose entries
                // past m_PaletteSize are zero.
                const int shift = 8 - bits * (c % perByte + 1);
                out[c] = f.m_Palette[(row[c / perByte] >> shift) & mask];
            }
            break;
        }
        case 24:
            // Stored as blue, green, red, giving 0x00RRGGBB.
            for (int c = 0; c < w; ++c)
                out[c] =
                    uint32_t{row[3 * c]} | uint32_t{row[3 * c + 1]} << 8 | uint32_t{row[3 * c + 2]} << 16;
            break;
        case 16:
        case 32: {
            const int bytes = f.m_BitCount / 8;
            for (int c = 0; c < w; ++c) {
                const uint32_t v = bytes == 2 ? le16(row + 2 * c) : le32(row + 4 * c);
                uint32_t p =
                    channel(v, f.m_Masks[0]) << 16 | channel(v, f.m_Masks[1]) << 8 | channel(v, f.m_Masks[2]);
                // Bit 24 flags a pixel whose alpha is below half.
                if (f.m_HasAlpha && channel(v, f.m_Masks[3]) < 128) p |= 0x01000000u;
                out[c] = p;
            }
            break;
        }
        default:
            break;
    }
}

bool readBmpRows(std::FILE* file, const BmpFormat& f, uint32_t* pixels) {
    // A long is 32 bits on Windows; no file a slot can hold has its pixels that far in.
    if (f.m_PixelOffset > 0x7FFFFFFF || std::fseek(file, static_cast<long>(f.m_PixelOffset), SEEK_SET) != 0)
        return false;
    // One row buffer of m_RowBytes serves every row, padding included.
    std::vector<uint8_t> row(f.m_RowBytes);
    const size_t w = static_cast<size_t>(f.m_Width);
    for (int r = 0; r < f.m_Height; ++r) {
        if (std::fread(row.data(), 1, row.size(), file) != row.size()) return false;
        // The first stored row of a bottom-up file is the picture's last row.
        const int y = f.m_TopDown ? r : f.m_Height - 1 - r;
        convertBmpRow(f, row.data(), pixels + static_cast<size_t>(y) * w);
    }
    return true;
}

}  // namespace vx
