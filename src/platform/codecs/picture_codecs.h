// The picture codecs of the native desktops (and of the test desktop): PNG through libpng, JPEG
// through libjpeg-turbo and GIF through giflib, read into and written from 32-bit pixels 0xAARRGGBB
// (GDI+'s PixelFormat32bppARGB), the form the imaging services hand to the core. Reading is in two
// steps, as GDI+ does it: the header first (format and size), so that the caller can refuse a size
// before any pixel memory is taken, then the pixels into the caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/imaging.h"

namespace vx::codecs {

enum class PictureFormat { Unknown, Png, Jpeg, Gif };

// The format a file's first bytes announce (`size` of them are given; 8 are enough).
PictureFormat FormatOf(const uint8_t* head, size_t size);

struct PictureHeader {
    PictureFormat format = PictureFormat::Unknown;
    int width = 0;
    int height = 0;
};

// What went wrong, as the imaging services report it.
enum class CodecStatus { Ok, NotFound, UnknownFormat, Malformed };

// Reads the header of the picture file `path`.
CodecStatus ReadPictureHeader(const char* path, PictureHeader* header);

// The GDI+ status the imaging services give for a header read: the code GDI+ itself returns for a
// missing file, an unknown format, or a file it cannot decode.
inline int ImagingStatusOf(CodecStatus status) {
    switch (status) {
        case CodecStatus::Ok:
            return kImagingOk;
        case CodecStatus::NotFound:
            return kImagingFileNotFound;
        case CodecStatus::UnknownFormat:
            return kImagingUnknownImageFormat;
        default:
            return kImagingOutOfMemory;
    }
}

// Decodes the picture `path` (a GIF's first frame) into `pixels`, which holds header.width *
// header.height values, top row first. The file must still have the header's format and size.
// Transparent GIF pixels and areas the first frame does not cover get alpha 0, JPEG pixels alpha 255.
CodecStatus DecodePicture(const char* path, const PictureHeader& header, uint32_t* pixels);

// Writes `height` rows of `width` pixels 0xAARRGGBB, the top row at `topRow` and each next one
// `stride` bytes further, as an 8-bit RGBA PNG into `file`. False when the encoder gives up.
bool WritePng(std::FILE* file, const uint8_t* topRow, std::ptrdiff_t stride, int width, int height);

}  // namespace vx::codecs
