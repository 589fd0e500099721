#include "platform/codecs/picture_codecs.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <gif_lib.h>
#include <jpeglib.h>
// jerror.h after jpeglib.h: the message codes, JWRN_JPEG_EOF among them.
#include <jerror.h>
#include <png.h>

namespace vx::codecs {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A stdio stream closed when it goes out of scope.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// ---- PNG (libpng's simplified API checks every chunk and never reads past the data) ----

CodecStatus pngHeader(const char* path, PictureHeader* header) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        png_image_free(&image);
        return CodecStatus::Malformed;
    }
    header->width = static_cast<int>(image.width);
    header->height = static_cast<int>(image.height);
    png_image_free(&image);
    return CodecStatus::Ok;
}

CodecStatus pngDecode(const char* path, const PictureHeader& header, uint32_t* pixels) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        png_image_free(&image);
        return CodecStatus::Malformed;
    }
    if (image.width != static_cast<png_uint_32>(header.width) ||
        image.height != static_cast<png_uint_32>(header.height)) {
        png_image_free(&image);
        return CodecStatus::Malformed;
    }
    // Bytes blue, green, red, alpha: 0xAARRGGBB in a little-endian 32-bit value.
    image.format = PNG_FORMAT_BGRA;
    const bool ok = png_image_finish_read(&image, nullptr, pixels, static_cast<png_int_32>(header.width) * 4,
                                          nullptr) != 0;
    png_image_free(&image);
    return ok ? CodecStatus::Ok : CodecStatus::Malformed;
}

// ---- JPEG ----

// libjpeg's default error handler ends the process; this one jumps back to the reader instead. A
// file that ends early is only a warning to libjpeg (it fills the rest with grey): here it is an error.
struct JpegErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool truncated;
};

[[noreturn]] void jpegError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

void jpegMessage(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<JpegErrors*>(cinfo->err);
    if (level < 0 && err->pub.msg_code == JWRN_JPEG_EOF) err->truncated = true;
}

void jpegOutput(j_common_ptr) {}

// Only plain C objects live in the frames of these two functions, so the error handler's longjmp
// skips no destructor.
CodecStatus jpegRead(std::FILE* file, PictureHeader* header, const PictureHeader* expected,
                     uint32_t* pixels) {
    jpeg_decompress_struct cinfo;
    JpegErrors err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegError;
    err.pub.emit_message = jpegMessage;
    err.pub.output_message = jpegOutput;
    err.truncated = false;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return CodecStatus::Malformed;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    if (header) {
        header->width = static_cast<int>(cinfo.image_width);
        header->height = static_cast<int>(cinfo.image_height);
    }
    if (expected) {
        cinfo.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&cinfo);
        if (cinfo.output_width != static_cast<JDIMENSION>(expected->width) ||
            cinfo.output_height != static_cast<JDIMENSION>(expected->height) ||
            cinfo.output_components != 4) {
            jpeg_destroy_decompress(&cinfo);
            return CodecStatus::Malformed;
        }
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels + static_cast<size_t>(cinfo.output_scanline) *
                                                                   static_cast<size_t>(expected->width));
            jpeg_read_scanlines(&cinfo, &row, 1);
            if (err.truncated) break;
        }
        if (!err.truncated) jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    return err.truncated ? CodecStatus::Malformed : CodecStatus::Ok;
}

// ---- GIF ----

struct GifCloser {
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using Gif = std::unique_ptr<GifFileType, GifCloser>;

Gif openGif(const char* path) {
    int error = 0;
    return Gif(DGifOpenFileName(path, &error));
}

// The first frame drawn on a transparent canvas of the logical screen's size.
CodecStatus gifDecode(const char* path, const PictureHeader& header, uint32_t* pixels) {
    Gif gif = openGif(path);
    if (!gif) return CodecStatus::Malformed;
    if (gif->SWidth != header.width || gif->SHeight != header.height) return CodecStatus::Malformed;
    const size_t w = static_cast<size_t>(header.width);
    const size_t h = static_cast<size_t>(header.height);
    std::fill(pixels, pixels + w * h, 0u);
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return CodecStatus::Malformed;
        if (type == TERMINATE_RECORD_TYPE) return CodecStatus::Malformed;  // no frame at all
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return CodecStatus::Malformed;
            // Graphics control: byte 0 is the block's length, bit 0 of byte 1 the transparency flag,
            // byte 4 the transparent index.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
                transparent = (block[1] & 1) ? block[4] : -1;
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return CodecStatus::Malformed;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return CodecStatus::Malformed;
        const GifImageDesc& desc = gif->Image;
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!map || !map->Colors || map->ColorCount <= 0) return CodecStatus::Malformed;
        if (desc.Width <= 0 || desc.Height <= 0) return CodecStatus::Malformed;
        uint32_t colors[256];
        for (int i = 0; i < 256; ++i) {
            // Indexes beyond the table read black; the transparent one has alpha 0.
            const GifColorType c = i < map->ColorCount ? map->Colors[i] : GifColorType{0, 0, 0};
            colors[i] = (i == transparent ? 0u : 0xFF000000u) | uint32_t{c.Red} << 16 |
                        uint32_t{c.Green} << 8 | c.Blue;
        }
        std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
        // Interlaced rows come in four passes: every 8th from 0, every 8th from 4, every 4th from 2,
        // every 2nd from 1.
        static constexpr int kStart[4] = {0, 4, 2, 1};
        static constexpr int kStep[4] = {8, 8, 4, 2};
        const int passes = desc.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const int start = desc.Interlace ? kStart[pass] : 0;
            const int step = desc.Interlace ? kStep[pass] : 1;
            for (int r = start; r < desc.Height; r += step) {
                if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR)
                    return CodecStatus::Malformed;
                // The frame may reach past the screen: what lies outside is not drawn.
                const int64_t y = int64_t{desc.Top} + r;
                if (y < 0 || y >= header.height) continue;
                uint32_t* out = pixels + static_cast<size_t>(y) * w;
                for (int c = 0; c < desc.Width; ++c) {
                    const int64_t x = int64_t{desc.Left} + c;
                    if (x >= 0 && x < header.width) out[x] = colors[line[static_cast<size_t>(c)]];
                }
            }
        }
        return CodecStatus::Ok;
    }
}

}  // namespace

PictureFormat FormatOf(const uint8_t* head, size_t size) {
    if (size >= 8 && std::memcmp(head, kPngSignature, 8) == 0) return PictureFormat::Png;
    if (size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return PictureFormat::Jpeg;
    if (size >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0))
        return PictureFormat::Gif;
    return PictureFormat::Unknown;
}

CodecStatus ReadPictureHeader(const char* path, PictureHeader* header) {
    *header = PictureHeader{};
    File file(std::fopen(path, "rb"));
    if (!file) return CodecStatus::NotFound;
    uint8_t head[8] = {};
    const size_t got = std::fread(head, 1, sizeof head, file.get());
    header->format = FormatOf(head, got);
    CodecStatus status = CodecStatus::UnknownFormat;
    switch (header->format) {
        case PictureFormat::Png:
            file.reset();
            status = pngHeader(path, header);
            break;
        case PictureFormat::Jpeg:
            std::rewind(file.get());
            status = jpegRead(file.get(), header, nullptr, nullptr);
            break;
        case PictureFormat::Gif: {
            file.reset();
            Gif gif = openGif(path);
            status = gif ? CodecStatus::Ok : CodecStatus::Malformed;
            if (gif) {
                header->width = gif->SWidth;
                header->height = gif->SHeight;
            }
            break;
        }
        case PictureFormat::Unknown:
            break;
    }
    if (status == CodecStatus::Ok && (header->width <= 0 || header->height <= 0))
        status = CodecStatus::Malformed;
    return status;
}

CodecStatus DecodePicture(const char* path, const PictureHeader& header, uint32_t* pixels) {
    if (header.width <= 0 || header.height <= 0 || !pixels) return CodecStatus::Malformed;
    switch (header.format) {
        case PictureFormat::Png:
            return pngDecode(path, header, pixels);
        case PictureFormat::Jpeg: {
            File file(std::fopen(path, "rb"));
            if (!file) return CodecStatus::NotFound;
            return jpegRead(file.get(), nullptr, &header, pixels);
        }
        case PictureFormat::Gif:
            return gifDecode(path, header, pixels);
        case PictureFormat::Unknown:
            break;
    }
    return CodecStatus::UnknownFormat;
}

bool WritePng(std::FILE* file, const uint8_t* topRow, std::ptrdiff_t stride, int width, int height) {
    if (!file || !topRow || width <= 0 || height <= 0) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_BGRA;
    // The stride counts components, one byte each at 8 bits; a negative one walks rows upwards.
    const bool ok =
        png_image_write_to_stdio(&image, file, 0, topRow, static_cast<png_int_32>(stride), nullptr) != 0;
    png_image_free(&image);
    return ok;
}

}  // namespace vx::codecs
