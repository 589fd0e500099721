// Picture files of a few hundred bytes whose headers declare huge sizes: what LoadSnapShot must refuse
// from the header, before a decoder takes memory for the pixels. Header-only, so that the unit tests
// and the DLL hosts (which share nothing else of support/) build the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vxtest {

inline void appendBigEndian32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

inline uint32_t pngCrc(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// One PNG chunk: length, type, data, CRC over type and data.
inline void appendPngChunk(std::string& out, const char* type, const std::string& data) {
    appendBigEndian32(out, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    appendBigEndian32(out, pngCrc(body));
}

// A valid PNG header declaring width x height 8-bit RGBA pixels, then one deflated empty row and the
// end: every chunk's CRC is right, so a codec believes the size.
inline std::string PngDeclaring(uint32_t width, uint32_t height) {
    std::string png("\x89PNG\r\n\x1A\n", 8);
    std::string ihdr;
    appendBigEndian32(ihdr, width);
    appendBigEndian32(ihdr, height);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    appendPngChunk(png, "IHDR", ihdr);
    // zlib: one stored-free deflate block holding a single zero byte (the first row's filter type).
    appendPngChunk(png, "IDAT", std::string("\x78\x9C\x63\x00\x00\x00\x01\x00\x01", 9));
    appendPngChunk(png, "IEND", std::string());
    return png;
}

// A GIF89a of `totalBytes` bytes (at least 60) whose logical screen and only frame are width x
// height, two colours, with LZW data of zero codes up to the size asked for: decoders that believe the
// header take width x height pixels (or bytes) before they find the data runs out.
inline std::string GifDeclaring(uint16_t width, uint16_t height, size_t totalBytes = 438) {
    auto le16 = [](uint16_t v) {
        return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    };
    std::string gif = "GIF89a" + le16(width) + le16(height);
    gif += std::string("\x80\x00\x00", 3);              // a global table of 2 colours
    gif += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);  // black, white
    gif += std::string("\x2C", 1) + le16(0) + le16(0) + le16(width) + le16(height) + std::string(1, '\0');
    gif += std::string("\x02", 1);  // LZW minimum code size
    // Sub-blocks of zero bytes (runs of the first colour), then the terminator and the trailer.
    const size_t fixed = gif.size() + 2;
    size_t room = totalBytes > fixed ? totalBytes - fixed : 0;
    while (room >= 2) {
        const size_t block = room - 1 > 255 ? 255 : room - 1;
        gif.push_back(static_cast<char>(block));
        gif += std::string(block, '\0');
        room -= block + 1;
    }
    gif += std::string("\x00\x3B", 2);
    return gif;
}

// A baseline JPEG header declaring width x height colour pixels (SOI, an APP0 to skip, SOF0), cut
// before any table or scan.
inline std::string JpegDeclaring(uint16_t width, uint16_t height) {
    std::string jpg("\xFF\xD8", 2);
    jpg += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    jpg += std::string("\xFF\xC0\x00\x11\x08", 5);
    jpg.push_back(static_cast<char>(height >> 8));
    jpg.push_back(static_cast<char>(height & 0xFF));
    jpg.push_back(static_cast<char>(width >> 8));
    jpg.push_back(static_cast<char>(width & 0xFF));
    jpg += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
    return jpg;
}

}  // namespace vxtest
