#include "platform/codecs/codec_pictures.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/codecs/jpeg_writer.h"
#include "platform/codecs/picture_codecs.h"

namespace vx {

namespace {

// The library that reads or writes a format, as failures name it.
const char* codecOf(codecs::PictureFormat format) {
    switch (format) {
        case codecs::PictureFormat::kPng:
            return "libpng";
        case codecs::PictureFormat::kJpeg:
            return "libjpeg";
        case codecs::PictureFormat::kGif:
            return "giflib";
        case codecs::PictureFormat::kUnknown:
            break;
    }
    return nullptr;
}

const char* nameOf(codecs::PictureFormat format) {
    switch (format) {
        case codecs::PictureFormat::kPng:
            return "PNG";
        case codecs::PictureFormat::kJpeg:
            return "JPEG";
        case codecs::PictureFormat::kGif:
            return "GIF";
        case codecs::PictureFormat::kUnknown:
            break;
    }
    return "picture";
}

// "<codec>: can't <step> the <format> file: <reason>", or the reason alone when no codec was reached
// (a file that can't be opened, or that is not one of the three formats).
std::string codecFailure(codecs::CodecStatus status, codecs::PictureFormat detected, const char* format,
                         const char* step, const std::string& reason) {
    const char* codec = codecOf(detected);
    if (status != codecs::CodecStatus::kMalformed || !codec) return reason;
    std::string text = std::string(codec) + ": can't " + step + " the " + (format ? format : nameOf(detected)) +
                       " file";
    if (!reason.empty()) text += ": " + reason;
    return text;
}

}  // namespace

bool CodecPictures::decode(const char* path, const char* format, PixelSink& sink, std::string* why) {
    std::string ignored;
    if (!why) why = &ignored;
    why->clear();
    if (!path) {
        *why = "no file name";
        return false;
    }
    codecs::PictureHeader header;
    std::string reason;
    codecs::CodecStatus status = codecs::readPictureHeader(path, &header, &reason);
    if (status != codecs::CodecStatus::kOk) {
        *why = codecFailure(status, header.m_Format, format, "read", reason);
        return false;
    }
    // A refused size is the sink's to tell.
    uint32_t* pixels = sink.take(header.m_Width, header.m_Height);
    if (!pixels) return false;
    status = codecs::decodePicture(path, header, pixels, &reason);
    if (status != codecs::CodecStatus::kOk) {
        *why = codecFailure(status, header.m_Format, format, "decode", reason);
        return false;
    }
    return true;
}

bool CodecPictures::encode(const uint32_t* pixels, int width, int height, PictureFormat format, int quality,
                           const char* path, std::string* why) {
    std::string ignored;
    if (!why) why = &ignored;
    why->clear();
    if (!path) {
        *why = "no file name";
        return false;
    }
    const bool jpeg = format == PictureFormat::kJpeg;
    const std::string codec = jpeg ? "libjpeg" : "libpng";
    if (!pixels || width <= 0 || height <= 0 || width > INT_MAX / 4) {
        *why = codec + ": can't encode " + path + ": no pixels of a size it can take";
        return false;
    }
    std::FILE* file = std::fopen(path, "wb");
    if (!file) {
        *why = std::string("can't open ") + path + ": " + std::strerror(errno);
        return false;
    }
    // Pixels 0xAARRGGBB are bytes blue, green, red, alpha: what both encoders read, the JPEG one
    // ignoring the fourth.
    const auto* topRow = reinterpret_cast<const uint8_t*>(pixels);
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width) * 4;
    std::string reason;
    const bool written = jpeg ? writeJpeg(file, topRow, stride, width, height, quality, &reason)
                              : codecs::writePng(file, topRow, stride, width, height, &reason);
    // The stream's buffer is written out on closing: a full disk may only show there.
    const bool closed = std::fclose(file) == 0;
    const int closeError = errno;
    if (!written) {
        *why = codec + ": can't encode " + path;
        if (!reason.empty()) *why += ": " + reason;
        return false;
    }
    if (!closed) {
        *why = std::string("can't write ") + path + ": " + std::strerror(closeError);
        return false;
    }
    return true;
}

}  // namespace vx
