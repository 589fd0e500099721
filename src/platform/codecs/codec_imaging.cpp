/*
 * Answers GDI+-style imaging calls with GDI+ status codes, keeping sessions, images and graphics
 * as plain records identified by numbers from the one counter m_NextId, which each creation raises
 * by 0x10 and turns into a handle. startup must come first, since most calls check m_Sessions. An
 * image either wraps pixels the caller owns (a DIB or an ARGB scan0), which can be saved as JPEG
 * or PNG or painted through a graphics record made by createFromHDC, or names a file whose header
 * is read at creation and whose pixels are decoded only between bitmapLockBits and
 * bitmapUnlockBits.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/codecs/codec_imaging.h"
#include "platform/codecs/jpeg_writer.h"
#include "platform/codecs/picture_codecs.h"
#include "platform/memory/memory_handles.h"

namespace vx {

namespace {

using memory::handle;
using memory::id;

// The format ids of GDI+'s built-in JPEG and PNG codecs (their class ids are in imaging.h).
constexpr Guid kJpegFormat = {0xb96b3cae, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
constexpr Guid kPngFormat = {0xb96b3caf, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
constexpr char16_t kCodecName[] = u"Built-in JPEG Codec";
constexpr char16_t kMimeType[] = u"image/jpeg";
constexpr char16_t kPngCodecName[] = u"Built-in PNG Codec";
constexpr char16_t kPngMimeType[] = u"image/png";
// The encoder list: two records, then their strings.
constexpr uint32_t kEncodersSize = 2 * sizeof(ImageCodecInfo) + sizeof kCodecName + sizeof kMimeType +
                                   sizeof kPngCodecName + sizeof kPngMimeType;
// The longest file name saved, in UTF-16 units without the terminator.
constexpr int kMaxPath = 1023;

// The JPEG quality among the encoder parameters; GDI+ uses 75 when none is given.
int32_t qualityOf(const EncoderParameters* params) {
    // A later matching parameter overrides an earlier one, and one of another type or with several
    // values is ignored: with qualities 50 then 90, 90 is used.
    int32_t quality = 75;
    for (uint32_t i = 0; params && i < params->Count; ++i) {
        const EncoderParameter& p = params->Parameter[i];
        if (p.Guid == kEncoderQuality && p.Type == kEncoderValueTypeLong && p.NumberOfValues == 1 && p.Value)
            std::memcpy(&quality, p.Value, sizeof quality);
    }
    return quality;
}

}  // namespace

// The pointer points into m_Images, so it must not be kept across a call that adds or removes an
// image.
CodecImaging::Image* CodecImaging::findImage(GpImage image) {
    auto it =
        std::find_if(m_Images.begin(), m_Images.end(), [&](const Image& i) { return i.id == id(image); });
    return it == m_Images.end() ? nullptr : &*it;
}

// Only version 1 is accepted. The token comes from the same counter as image and graphics ids, so
// it never equals one of them: from 0, the token is 0x10 and the next image gets 0x20.
int CodecImaging::startup(uintptr_t* token, const ImagingStartupInput* input) {
    if (!token || !input || input->GdiplusVersion != 1) return kImagingInvalidParameter;
    ++m_Sessions;
    *token = (m_NextId += 0x10);
    return kImagingOk;
}

// The token is not checked; the count stops at zero, and calls report NotInitialized again only
// once every startup has been matched.
void CodecImaging::shutdown(uintptr_t) {
    if (m_Sessions > 0) --m_Sessions;
}

int CodecImaging::imageEncodersSize(uint32_t* count, uint32_t* size) {
    if (!count || !size) return kImagingInvalidParameter;
    // The figures never change, so a caller can size its buffer once and pass them back to
    // imageEncoders.
    if (m_Sessions == 0) return kImagingNotInitialized;
    *count = 2;
    *size = kEncodersSize;
    return kImagingOk;
}

int CodecImaging::imageEncoders(uint32_t count, uint32_t size, ImageCodecInfo* encoders) {
    if (!encoders) return kImagingInvalidParameter;
    if (m_Sessions == 0) return kImagingNotInitialized;
    // GDI+ insists on the exact figures that imageEncodersSize gave.
    if (count != 2 || size != kEncodersSize) return kImagingGenericError;
    // The strings follow the two records in the order name, type, PNG name, PNG type, each with
    // its terminator, since sizeof of a char16_t array counts it: "Built-in JPEG Codec" takes 20
    // units, 40 bytes, and together they fill kEncodersSize exactly.
    auto* name = reinterpret_cast<char16_t*>(encoders + 2);
    auto* mime = name + sizeof kCodecName / sizeof(char16_t);
    auto* pngName = mime + sizeof kMimeType / sizeof(char16_t);
    auto* pngMime = pngName + sizeof kPngCodecName / sizeof(char16_t);
    std::memcpy(name, kCodecName, sizeof kCodecName);
    std::memcpy(mime, kMimeType, sizeof kMimeType);
    std::memcpy(pngName, kPngCodecName, sizeof kPngCodecName);
    std::memcpy(pngMime, kPngMimeType, sizeof kPngMimeType);
    ImageCodecInfo info{};
    info.Clsid = kJpegEncoderClsid;
    info.FormatID = kJpegFormat;
    info.CodecName = name;
    info.MimeType = mime;
    info.Flags = 0x10007;  // built in, encodes, decodes, supports bitmaps
    info.Version = 1;
    encoders[0] = info;
    // The second record keeps the Flags and Version set for the first.
    info.Clsid = kPngEncoderClsid;
    info.FormatID = kPngFormat;
    info.CodecName = pngName;
    info.MimeType = pngMime;
    encoders[1] = info;
    return kImagingOk;
}

int CodecImaging::createBitmapFromGdiDib(const BitmapInfoHeader* header, void* bits, GpImage* image) {
    if (!header || !bits || !image) return kImagingInvalidParameter;
    if (m_Sessions == 0) return kImagingNotInitialized;
    // Only an uncompressed 32-bit DIB with the 40-byte header is taken; a negative height marks a
    // top-down DIB.
    if (header->biSize != 40 || header->biPlanes != 1 || header->biBitCount != 32 ||
        header->biCompression != 0 || header->biWidth <= 0 || header->biHeight == 0)
        return kImagingInvalidParameter;
    Image img;
    img.id = (m_NextId += 0x10);
    img.width = header->biWidth;
    img.height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(img.width) * 4;
    auto* base = static_cast<const uint8_t*>(bits);
    // A positive height stores the bottom row first.
    img.topRow = header->biHeight > 0 ? base + stride * (img.height - 1) : base;
    img.stride = header->biHeight > 0 ? -stride : stride;
    m_Images.push_back(img);
    *image = handle<GpImage>(img.id);
    return kImagingOk;
}

int CodecImaging::saveImageToFile(GpImage image, const char16_t* fileName, const Guid* encoder,
                                   const EncoderParameters* params) {
    // The name is checked for length before the session check; a unit above 0xFF is not refused
    // here but reported as a Win32 error only after the session, encoder and image checks.
    const Image* img = findImage(image);
    if (!img || !fileName || !encoder) return kImagingInvalidParameter;
    // The name narrowed unit by unit, as the library widened it.
    std::string path;
    bool narrow = true;
    for (int i = 0; fileName[i]; ++i) {
        if (i == kMaxPath) return kImagingInvalidParameter;
        narrow = narrow && fileName[i] < 0x100;
        path.push_back(static_cast<char>(fileName[i]));
    }
    if (m_Sessions == 0) return kImagingNotInitialized;
    if (*encoder != kJpegEncoderClsid && *encoder != kPngEncoderClsid) return kImagingUnknownImageFormat;
    if (!img->topRow) return kImagingInvalidParameter;  // an image of a file is never saved here
    if (!narrow) return kImagingWin32Error;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return kImagingWin32Error;
    bool written;
    // JPEG takes the rows as they are; PNG keeps the alpha of an image made from ARGB pixels.
    if (*encoder == kJpegEncoderClsid) {
        written = WriteJpeg(f, img->topRow, img->stride, img->width, img->height, qualityOf(params));
    } else if (img->argb) {
        written = codecs::WritePng(f, img->topRow, img->stride, img->width, img->height);
    } else {
        // A DIB's fourth bytes are undefined: its pixels are opaque.
        std::vector<uint32_t> opaque(static_cast<size_t>(img->width) * static_cast<size_t>(img->height));
        for (int r = 0; r < img->height; ++r) {
            const uint8_t* row = img->topRow + img->stride * r;
            for (int c = 0; c < img->width; ++c) {
                uint32_t v;
                std::memcpy(&v, row + static_cast<std::ptrdiff_t>(c) * 4, 4);
                opaque[static_cast<size_t>(r) * static_cast<size_t>(img->width) + static_cast<size_t>(c)] =
                    v | 0xFF000000u;
            }
        }
        written = codecs::WritePng(f, reinterpret_cast<const uint8_t*>(opaque.data()),
                                   static_cast<std::ptrdiff_t>(img->width) * 4, img->width, img->height);
    }
    // A file whose writing or closing failed is removed, so no partial picture is left under the
    // name; either failure is a Win32 error.
    const bool closed = std::fclose(f) == 0;
    if (!(written && closed)) std::remove(path.c_str());
    return written && closed ? kImagingOk : kImagingWin32Error;
}

int CodecImaging::createFromHDC(Hdc dc, GpGraphics* graphics) {
    if (!graphics) return kImagingInvalidParameter;
    if (m_Sessions == 0) return kImagingNotInitialized;
    // Only a DC the canvas knows as the screen's is wrapped; the record keeps the DC without
    // taking it over.
    if (!m_Canvas.isScreenDc(dc)) return kImagingOutOfMemory;  // what GDI+ says of a bad DC
    const uintptr_t h = (m_NextId += 0x10);
    m_Graphics.push_back(Graphics{h, dc});
    *graphics = handle<GpGraphics>(h);
    return kImagingOk;
}

int CodecImaging::drawImageI(GpGraphics graphics, GpImage image, int x, int y) {
    auto g = std::find_if(m_Graphics.begin(), m_Graphics.end(),
                          [&](const Graphics& i) { return i.id == id(graphics); });
    const Image* img = findImage(image);
    if (g == m_Graphics.end() || !img) return kImagingInvalidParameter;
    // The DC is checked again because it may have been released since createFromHDC.
    if (!m_Canvas.isScreenDc(g->dc)) return kImagingWin32Error;  // the DC was released
    if (!m_Canvas.paintImage(g->dc, x, y, img->topRow, img->stride, img->width, img->height))
        return kImagingWin32Error;
    return kImagingOk;
}

int CodecImaging::deleteGraphics(GpGraphics graphics) {
    auto g = std::find_if(m_Graphics.begin(), m_Graphics.end(),
                          [&](const Graphics& i) { return i.id == id(graphics); });
    if (g == m_Graphics.end()) return kImagingInvalidParameter;
    // Only the record goes; its DC is not released here.
    m_Graphics.erase(g);
    return kImagingOk;
}

int CodecImaging::disposeImage(GpImage image) {
    Image* img = findImage(image);
    if (!img) return kImagingInvalidParameter;
    // The pointer is turned back into a position; any buffer still locked goes with the image, so
    // a Scan0 given out by bitmapLockBits is no longer usable.
    m_Images.erase(m_Images.begin() + (img - m_Images.data()));
    return kImagingOk;
}

int CodecImaging::createBitmapFromFile(const char16_t* fileName, GpImage* image) {
    if (!fileName || !image) return kImagingInvalidParameter;
    *image = nullptr;
    if (m_Sessions == 0) return kImagingNotInitialized;
    std::string path;
    for (int i = 0; fileName[i]; ++i) {
        if (i == kMaxPath) return kImagingInvalidParameter;
        // Unlike saving, a unit above 0xFF counts as a file that is not found.
        if (fileName[i] >= 0x100) return kImagingFileNotFound;
        path.push_back(static_cast<char>(fileName[i]));
    }
    codecs::PictureHeader header;
    // Only the header is read now; a non-zero status from its result is returned as it stands, and
    // the pixels wait for bitmapLockBits.
    if (const int status = codecs::ImagingStatusOf(codecs::ReadPictureHeader(path.c_str(), &header)))
        return status;
    Image img{};
    img.id = (m_NextId += 0x10);
    img.width = header.width;
    img.height = header.height;
    img.path = path;
    img.format = static_cast<int>(header.format);
    m_Images.push_back(std::move(img));
    *image = handle<GpImage>(m_Images.back().id);
    return kImagingOk;
}

int CodecImaging::imageWidth(GpImage image, uint32_t* width) {
    const Image* img = findImage(image);
    if (!img || !width) return kImagingInvalidParameter;
    *width = static_cast<uint32_t>(img->width);
    return kImagingOk;
}

int CodecImaging::imageHeight(GpImage image, uint32_t* height) {
    const Image* img = findImage(image);
    if (!img || !height) return kImagingInvalidParameter;
    *height = static_cast<uint32_t>(img->height);
    return kImagingOk;
}

int CodecImaging::bitmapLockBits(GpImage image, const ImagingRect* rect, uint32_t flags, int32_t format,
                                  BitmapData* data) {
    Image* img = findImage(image);
    // The library only reads a file's whole image, as 32-bit ARGB.
    if (!img || !data || img->path.empty() || flags != kImageLockModeRead || format != kPixelFormat32bppARGB)
        return kImagingInvalidParameter;
    // A rectangle, when given, must cover the whole image.
    if (rect && (rect->X != 0 || rect->Y != 0 || rect->Width != img->width || rect->Height != img->height))
        return kImagingInvalidParameter;
    // A non-empty locked buffer marks the image as locked, so a second lock fails until the
    // unlock.
    if (!img->locked.empty()) return kImagingWin32Error;  // already locked
    codecs::PictureHeader header;
    header.format = static_cast<codecs::PictureFormat>(img->format);
    header.width = img->width;
    header.height = img->height;
    // The file is decoded again at each lock into width x height ARGB pixels; any decoder failure
    // is reported as out of memory, and the buffer is given back by swapping it with an empty one.
    img->locked.resize(static_cast<size_t>(img->width) * static_cast<size_t>(img->height));
    if (codecs::DecodePicture(img->path.c_str(), header, img->locked.data()) != codecs::CodecStatus::Ok) {
        std::vector<uint32_t>().swap(img->locked);
        return kImagingOutOfMemory;
    }
    data->Width = static_cast<uint32_t>(img->width);
    data->Height = static_cast<uint32_t>(img->height);
    // The rows are tightly packed, and Scan0 stays valid until the unlock or the disposal of the
    // image.
    data->Stride = img->width * 4;
    data->PixelFormat = format;
    data->Scan0 = img->locked.data();
    data->Reserved = 0;
    return kImagingOk;
}

int CodecImaging::bitmapUnlockBits(GpImage image, BitmapData* data) {
    Image* img = findImage(image);
    // The unlock must hand back the same Scan0 that the lock gave.
    if (!img || !data || img->locked.empty() || data->Scan0 != img->locked.data())
        return kImagingInvalidParameter;
    // Swapping with an empty vector frees the memory, where clearing it would keep the capacity.
    std::vector<uint32_t>().swap(img->locked);
    return kImagingOk;
}

int CodecImaging::createBitmapFromScan0(int width, int height, int stride, int32_t format, void* scan0,
                                         GpImage* image) {
    if (!image) return kImagingInvalidParameter;
    *image = nullptr;
    if (m_Sessions == 0) return kImagingNotInitialized;
    // The stride is compared in 64 bits, so width * 4 cannot overflow an int; a negative stride is
    // refused, so these rows always run top-down.
    if (width <= 0 || height <= 0 || !scan0 || format != kPixelFormat32bppARGB ||
        stride < static_cast<int64_t>(width) * 4)
        return kImagingInvalidParameter;
    Image img{};
    img.id = (m_NextId += 0x10);
    img.width = width;
    img.height = height;
    img.topRow = static_cast<const uint8_t*>(scan0);
    img.stride = stride;
    // The pixels are not copied, and argb makes saveImageToFile keep their alpha in a PNG.
    img.argb = true;
    m_Images.push_back(std::move(img));
    *image = handle<GpImage>(m_Images.back().id);
    return kImagingOk;
}

}  // namespace vx
