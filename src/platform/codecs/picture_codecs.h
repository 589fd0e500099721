// The picture codecs of the Linux desktops (and of the test desktop): PNG through libpng, JPEG
// through libjpeg-turbo and GIF through giflib, read into and written from 32-bit pixels 0xAARRGGBB
// (bytes blue, green, red, alpha in memory). Reading is in two steps: the header first (format and
// size), so that the caller can refuse a size before any pixel memory is taken, then the pixels into
// the caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vx::codecs {

enum class PictureFormat { kUnknown, kPng, kJpeg, kGif };

// The format a file's first bytes announce (`size` of them are given; 8 are enough).
PictureFormat formatOf(const uint8_t* head, size_t size);

struct PictureHeader {
    PictureFormat m_Format = PictureFormat::kUnknown;
    int m_Width = 0;
    int m_Height = 0;
};

// What went wrong: the file can't be opened, its first bytes name no format of ours, or the codec
// refuses it.
enum class CodecStatus { kOk, kNotFound, kUnknownFormat, kMalformed };

// Reads the header of the picture file `path`.
CodecStatus readPictureHeader(const char* path, PictureHeader* header);
// The same, with what went wrong in `reason` when it fails: the codec's own words for a file it
// refuses, "the file does not exist" or "can't open the file: <system error>" for one it can't open.
CodecStatus readPictureHeader(const char* path, PictureHeader* header, std::string* reason);

// Decodes the picture `path` (a GIF's first frame) into `pixels`, which holds header.width *
// header.height values, top row first. The file must still have the header's format and size.
// Transparent GIF pixels and areas the first frame does not cover get alpha 0, JPEG pixels alpha 255.
CodecStatus decodePicture(const char* path, const PictureHeader& header, uint32_t* pixels);
// The same, with what went wrong in `reason` when it fails.
CodecStatus decodePicture(const char* path, const PictureHeader& header, uint32_t* pixels,
                          std::string* reason);

// Writes `height` rows of `width` pixels 0xAARRGGBB, the top row at `topRow` and each next one
// `stride` bytes further, as an 8-bit RGBA PNG into `file`. False when the encoder gives up.
bool writePng(std::FILE* file, const uint8_t* topRow, std::ptrdiff_t stride, int width, int height);
// The same, with libpng's words for a failure in `reason`.
bool writePng(std::FILE* file, const uint8_t* topRow, std::ptrdiff_t stride, int width, int height,
              std::string* reason);

}  // namespace vx::codecs
