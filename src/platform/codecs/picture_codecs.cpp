#include "platform/codecs/picture_codecs.h"

#include <algorithm>
#include <cerrno>
#include <climits>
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
constexpr char kSizeChanged[] = "the picture's size changed since its header was read";

// A stdio stream closed when it goes out of scope.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens `path` for reading; on failure says why in `reason`, as the user would put it.
File openForReading(const char* path, std::string* reason) {
    File file(std::fopen(path, "rb"));
    if (!file) {
        const int error = errno;
        *reason = error == ENOENT ? std::string("the file does not exist")
                                  : std::string("can't open the file: ") + std::strerror(error);
    }
    return file;
}

// ---- PNG (libpng's simplified API checks every chunk and never reads past the data) ----

// libpng's message for the failure of `image`, which is then freed.
CodecStatus pngFailure(png_image* image, std::string* reason) {
    *reason = image->message[0] ? image->message : "libpng gave up";
    png_image_free(image);
    return CodecStatus::kMalformed;
}

CodecStatus pngHeader(const char* path, PictureHeader* header, std::string* reason) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return pngFailure(&image, reason);
    header->m_Width = static_cast<int>(std::min<png_uint_32>(image.width, INT_MAX));
    header->m_Height = static_cast<int>(std::min<png_uint_32>(image.height, INT_MAX));
    png_image_free(&image);
    return CodecStatus::kOk;
}

CodecStatus pngDecode(const char* path, const PictureHeader& header, uint32_t* pixels, std::string* reason) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return pngFailure(&image, reason);
    if (image.width != static_cast<png_uint_32>(header.m_Width) ||
        image.height != static_cast<png_uint_32>(header.m_Height)) {
        png_image_free(&image);
        *reason = kSizeChanged;
        return CodecStatus::kMalformed;
    }
    // Bytes blue, green, red, alpha: 0xAARRGGBB in a little-endian 32-bit value. The caller's buffer
    // holds the pixels, so a row of them (width * 4 bytes) fits an int.
    image.format = PNG_FORMAT_BGRA;
    if (!png_image_finish_read(&image, nullptr, pixels, static_cast<png_int_32>(header.m_Width) * 4, nullptr))
        return pngFailure(&image, reason);
    png_image_free(&image);
    return CodecStatus::kOk;
}

// ---- JPEG ----

// libjpeg's default error handler ends the process; this one keeps the message and jumps back to
// the reader instead. A file that ends early is only a warning to libjpeg (it fills the rest with
// grey): here it is an error.
struct JpegErrors {
    jpeg_error_mgr m_Pub;
    std::jmp_buf m_Jump;
    bool m_Truncated;
    char* m_Message;  // JMSG_LENGTH_MAX bytes
};

[[noreturn]] void jpegError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrors*>(cinfo->err);
    err->m_Pub.format_message(cinfo, err->m_Message);
    std::longjmp(err->m_Jump, 1);
}

void jpegMessage(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<JpegErrors*>(cinfo->err);
    if (level < 0 && err->m_Pub.msg_code == JWRN_JPEG_EOF && !err->m_Truncated) {
        err->m_Truncated = true;
        err->m_Pub.format_message(cinfo, err->m_Message);
    }
}

void jpegOutput(j_common_ptr) {}

// Reads the header (into `header` when given) and, when `expected` is given, the pixels. Only plain C
// objects live in this frame, so the error handler's longjmp skips no destructor; a failure's message
// goes to `message` (JMSG_LENGTH_MAX bytes).
CodecStatus jpegRead(std::FILE* file, PictureHeader* header, const PictureHeader* expected, uint32_t* pixels,
                     char* message) {
    jpeg_decompress_struct cinfo;
    JpegErrors err;
    cinfo.err = jpeg_std_error(&err.m_Pub);
    err.m_Pub.error_exit = jpegError;
    err.m_Pub.emit_message = jpegMessage;
    err.m_Pub.output_message = jpegOutput;
    err.m_Truncated = false;
    err.m_Message = message;
    if (setjmp(err.m_Jump)) {
        jpeg_destroy_decompress(&cinfo);
        return CodecStatus::kMalformed;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    if (header) {
        header->m_Width = static_cast<int>(cinfo.image_width);
        header->m_Height = static_cast<int>(cinfo.image_height);
    }
    if (expected) {
        cinfo.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&cinfo);
        if (cinfo.output_width != static_cast<JDIMENSION>(expected->m_Width) ||
            cinfo.output_height != static_cast<JDIMENSION>(expected->m_Height) ||
            cinfo.output_components != 4) {
            jpeg_destroy_decompress(&cinfo);
            std::memcpy(message, kSizeChanged, sizeof kSizeChanged);
            return CodecStatus::kMalformed;
        }
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels + static_cast<size_t>(cinfo.output_scanline) *
                                                                   static_cast<size_t>(expected->m_Width));
            jpeg_read_scanlines(&cinfo, &row, 1);
            if (err.m_Truncated) break;
        }
        if (!err.m_Truncated) jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    return err.m_Truncated ? CodecStatus::kMalformed : CodecStatus::kOk;
}

// jpegRead with the message put into `reason`.
CodecStatus jpegRead(std::FILE* file, PictureHeader* header, const PictureHeader* expected, uint32_t* pixels,
                     std::string* reason) {
    char message[JMSG_LENGTH_MAX] = {};
    const CodecStatus status = jpegRead(file, header, expected, pixels, message);
    if (status != CodecStatus::kOk) *reason = message[0] ? message : "libjpeg gave up";
    return status;
}

// ---- GIF ----

struct GifCloser {
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using Gif = std::unique_ptr<GifFileType, GifCloser>;

// giflib's words for an error code.
std::string gifMessage(int error) {
    const char* text = GifErrorString(error);
    return text ? text : "giflib error " + std::to_string(error);
}

Gif openGif(const char* path, std::string* reason) {
    int error = 0;
    Gif gif(DGifOpenFileName(path, &error));
    // giflib leaves the code at 0 when the screen descriptor that follows the signature can't be read.
    if (!gif) *reason = error ? gifMessage(error) : "can't read the logical screen descriptor";
    return gif;
}

// The first frame drawn on a transparent canvas of the logical screen's size.
CodecStatus gifDecode(const char* path, const PictureHeader& header, uint32_t* pixels, std::string* reason) {
    Gif gif = openGif(path, reason);
    if (!gif) return CodecStatus::kMalformed;
    auto fail = [&](const std::string& why) {
        *reason = why;
        return CodecStatus::kMalformed;
    };
    auto gifFail = [&] { return fail(gifMessage(gif->Error)); };
    if (gif->SWidth != header.m_Width || gif->SHeight != header.m_Height) return fail(kSizeChanged);
    const size_t w = static_cast<size_t>(header.m_Width);
    const size_t h = static_cast<size_t>(header.m_Height);
    std::fill(pixels, pixels + w * h, 0u);
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return gifFail();
        if (type == TERMINATE_RECORD_TYPE) return fail("the file holds no image");
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return gifFail();
            // Graphics control: byte 0 is the block's length, bit 0 of byte 1 the transparency flag,
            // byte 4 the transparent index.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
                transparent = (block[1] & 1) ? block[4] : -1;
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return gifFail();
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return gifFail();
        const GifImageDesc& desc = gif->Image;
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!map || !map->Colors || map->ColorCount <= 0) return fail("the first image has no colour table");
        if (desc.Width <= 0 || desc.Height <= 0) return fail("the first image is empty");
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
                if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) return gifFail();
                // The frame may reach past the screen: what lies outside is not drawn.
                const int64_t y = int64_t{desc.Top} + r;
                if (y < 0 || y >= header.m_Height) continue;
                uint32_t* out = pixels + static_cast<size_t>(y) * w;
                for (int c = 0; c < desc.Width; ++c) {
                    const int64_t x = int64_t{desc.Left} + c;
                    if (x >= 0 && x < header.m_Width) out[x] = colors[line[static_cast<size_t>(c)]];
                }
            }
        }
        return CodecStatus::kOk;
    }
}

}  // namespace

PictureFormat formatOf(const uint8_t* head, size_t size) {
    if (size >= 8 && std::memcmp(head, kPngSignature, 8) == 0) return PictureFormat::kPng;
    if (size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return PictureFormat::kJpeg;
    if (size >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0))
        return PictureFormat::kGif;
    return PictureFormat::kUnknown;
}

CodecStatus readPictureHeader(const char* path, PictureHeader* header) {
    std::string reason;
    return readPictureHeader(path, header, &reason);
}

CodecStatus readPictureHeader(const char* path, PictureHeader* header, std::string* reason) {
    *header = PictureHeader{};
    File file = openForReading(path, reason);
    if (!file) return CodecStatus::kNotFound;
    uint8_t head[8] = {};
    const size_t got = std::fread(head, 1, sizeof head, file.get());
    header->m_Format = formatOf(head, got);
    CodecStatus status = CodecStatus::kUnknownFormat;
    switch (header->m_Format) {
        case PictureFormat::kPng:
            file.reset();
            status = pngHeader(path, header, reason);
            break;
        case PictureFormat::kJpeg:
            std::rewind(file.get());
            status = jpegRead(file.get(), header, nullptr, nullptr, reason);
            break;
        case PictureFormat::kGif: {
            file.reset();
            Gif gif = openGif(path, reason);
            status = gif ? CodecStatus::kOk : CodecStatus::kMalformed;
            if (gif) {
                header->m_Width = gif->SWidth;
                header->m_Height = gif->SHeight;
            }
            break;
        }
        case PictureFormat::kUnknown:
            *reason = got == 0 ? "the file is empty" : "unknown picture format";
            break;
    }
    if (status == CodecStatus::kOk && (header->m_Width <= 0 || header->m_Height <= 0)) {
        *reason =
            "bad picture size " + std::to_string(header->m_Width) + " x " + std::to_string(header->m_Height);
        status = CodecStatus::kMalformed;
    }
    return status;
}

CodecStatus decodePicture(const char* path, const PictureHeader& header, uint32_t* pixels) {
    std::string reason;
    return decodePicture(path, header, pixels, &reason);
}

CodecStatus decodePicture(const char* path, const PictureHeader& header, uint32_t* pixels,
                          std::string* reason) {
    if (header.m_Width <= 0 || header.m_Height <= 0 || !pixels) {
        *reason = "no pixels to decode into";
        return CodecStatus::kMalformed;
    }
    switch (header.m_Format) {
        case PictureFormat::kPng:
            return pngDecode(path, header, pixels, reason);
        case PictureFormat::kJpeg: {
            File file = openForReading(path, reason);
            if (!file) return CodecStatus::kNotFound;
            return jpegRead(file.get(), nullptr, &header, pixels, reason);
        }
        case PictureFormat::kGif:
            return gifDecode(path, header, pixels, reason);
        case PictureFormat::kUnknown:
            break;
    }
    *reason = "unknown picture format";
    return CodecStatus::kUnknownFormat;
}

bool writePng(std::FILE* file, const uint8_t* topRow, std::ptrdiff_t stride, int width, int height) {
    std::string reason;
    return writePng(file, topRow, stride, width, height, &reason);
}

bool writePng(std::FILE* file, const uint8_t* topRow, std::ptrdiff_t stride, int width, int height,
              std::string* reason) {
    std::string ignored;
    if (!reason) reason = &ignored;
    if (!file || !topRow || width <= 0 || height <= 0) {
        *reason = "no pixels to encode";
        return false;
    }
    // The stride counts components, one byte each at 8 bits; a negative one walks rows upwards.
    if (stride > INT32_MAX || stride < -INT32_MAX) {
        *reason = "rows too long for libpng";
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_BGRA;
    const bool ok =
        png_image_write_to_stdio(&image, file, 0, topRow, static_cast<png_int_32>(stride), nullptr) != 0;
    if (!ok) *reason = image.message[0] ? image.message : "libpng gave up";
    png_image_free(&image);
    return ok;
}

}  // namespace vx::codecs
