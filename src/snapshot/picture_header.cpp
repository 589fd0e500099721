#include "snapshot/picture_header.h"

#include <cstring>

namespace vx {

namespace {

uint32_t bigEndian16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
uint32_t bigEndian32(const uint8_t* p) { return bigEndian16(p) << 16 | bigEndian16(p + 2); }
uint32_t littleEndian16(const uint8_t* p) { return uint32_t{p[1]} << 8 | p[0]; }

// Walks the JPEG markers from just after SOI to the first frame header (SOF0 to SOF15, which are
// not DHT, JPG or DAC). Segments are skipped by their length, so a large EXIF block costs a seek.
bool jpegSize(std::FILE* file, DeclaredSize* size) {
    if (std::fseek(file, 2, SEEK_SET) != 0) return false;
    for (;;) {
        int c = std::fgetc(file);
        if (c != 0xFF) return false;
        // Any number of fill bytes may stand before a marker.
        while (c == 0xFF) c = std::fgetc(file);
        if (c == EOF) return false;
        const int marker = c;
        // Markers without a segment: TEM and the restart markers.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        // The scan or the end before any frame header: no size to tell.
        if (marker == 0xDA || marker == 0xD9) return false;
        uint8_t length[2];
        if (std::fread(length, 1, 2, file) != 2) return false;
        const long bytes = static_cast<long>(bigEndian16(length));
        if (bytes < 2) return false;
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (!frame) {
            if (std::fseek(file, bytes - 2, SEEK_CUR) != 0) return false;
            continue;
        }
        // Precision, then height and width.
        uint8_t header[5];
        if (bytes < 7 || std::fread(header, 1, 5, file) != 5) return false;
        size->m_Height = bigEndian16(header + 1);
        size->m_Width = bigEndian16(header + 3);
        // A height of 0 is given later by a DNL marker: the decoder tells then.
        return size->m_Height > 0 && size->m_Width > 0;
    }
}

}  // namespace

bool readDeclaredSize(std::FILE* file, const uint8_t* head, size_t headSize, const char* format,
                      DeclaredSize* size) {
    *size = DeclaredSize{};
    if (std::strcmp(format, "PNG") == 0) {
        // The signature, then the first chunk, which must be IHDR: its length, type, width, height.
        if (headSize < 24 || std::memcmp(head + 12, "IHDR", 4) != 0) return false;
        size->m_Width = bigEndian32(head + 16);
        size->m_Height = bigEndian32(head + 20);
        return true;
    }
    if (std::strcmp(format, "GIF") == 0) {
        if (headSize < 10) return false;
        size->m_Width = littleEndian16(head + 6);
        size->m_Height = littleEndian16(head + 8);
        return true;
    }
    if (std::strcmp(format, "JPEG") == 0) return jpegSize(file, size);
    return false;
}

}  // namespace vx
