/*
 * Stands in for GDI+ imaging on the in-memory desktop. startup and shutdown count sessions, and
 * most other calls answer kImagingNotInitialized while none is open. One counter, m_NextId stepped
 * by 0x10, numbers session tokens, images and graphics alike. Images wrap the caller's 32-bit DIB
 * bits without copying them, so those bits must outlive the image until disposeImage. Graphics
 * bind a screen DC of m_Desktop, and drawImageI paints an image's rows through it.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/jpeg/jpeg_writer.h"
#include "platform/memory/memory_desktop.h"
#include "platform/memory/memory_handles.h"

namespace vx {

namespace {

using memory::handle;
using memory::id;

// The format id of GDI+'s built-in JPEG codec (its class id is in imaging.h).
constexpr Guid kJpegFormat = {0xb96b3cae, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
constexpr char16_t kCodecName[] = u"Built-in JPEG Codec";
constexpr char16_t kMimeType[] = u"image/jpeg";
// The encoder list: one record, then its two strings.
constexpr uint32_t kEncodersSize = sizeof(ImageCodecInfo) + sizeof kCodecName + sizeof kMimeType;
// The longest file name saved, in UTF-16 units without the terminator.
constexpr int kMaxPath = 1023;

// The JPEG quality among the encoder parameters; GDI+ uses 75 when none is given.
int32_t qualityOf(const EncoderParameters* params) {
    // There is no break, so the last valid quality parameter wins; with none, 75 is returned
    // unchanged.
    int32_t quality = 75;
    for (uint32_t i = 0; params && i < params->Count; ++i) {
        const EncoderParameter& p = params->Parameter[i];
        // Only a single long value counts; a quality given as another type or as several values is
        // skipped.
        if (p.Guid == kEncoderQuality && p.Type == kEncoderValueTypeLong && p.NumberOfValues == 1 && p.Value)
            std::memcpy(&quality, p.Value, sizeof quality);
    }
    return quality;
}

}  // namespace

// A linear search by id. The pointer it returns is invalidated by any later push_back or erase on
// m_Images.
MemoryImaging::Image* MemoryImaging::findImage(GpImage image) {
    auto it =
        std::find_if(m_Images.begin(), m_Images.end(), [&](const Image& i) { return i.id == id(image); });
    return it == m_Images.end() ? nullptr : &*it;
}

int MemoryImaging::startup(uintptr_t* token, const ImagingStartupInput* input) {
    if (!token || !input || input->GdiplusVersion != 1) return kImagingInvalidParameter;
    // The token is only a number: shutdown ignores it and just counts sessions down.
    ++m_Sessions;
    *token = (m_NextId += 0x10);
    return kImagingOk;
}

void MemoryImaging::shutdown(uintptr_t) {
    // The guard keeps an extra shutdown from wrapping the count below zero.
    if (m_Sessions > 0) --m_Sessions;
}

int MemoryImaging::imageEncodersSize(uint32_t* count, uint32_t* size) {
    if (!count || !size) return kImagingInvalidParameter;
    if (m_Sessions == 0) return kImagingNotInitialized;
    *count = 1;
    *size = kEncodersSize;
    return kImagingOk;
}

int MemoryImaging::imageEncoders(uint32_t count, uint32_t size, ImageCodecInfo* encoders) {
    if (!encoders) return kImagingInvalidParameter;
    if (m_Sessions == 0) return kImagingNotInitialized;
    // GDI+ insists on the exact figures that imageEncodersSize gave.
    if (count != 1 || size != kEncodersSize) return kImagingGenericError;
    // The caller's buffer holds the record, then the name right after it, then the MIME type;
    // CodecName and MimeType point into that same buffer.
    auto* name = reinterpret_cast<char16_t*>(encoders + 1);
    auto* mime = name + sizeof kCodecName / sizeof(char16_t);
    std::memcpy(name, kCodecName, sizeof kCodecName);
    std::memcpy(mime, kMimeType, sizeof kMimeType);
    ImageCodecInfo info{};
    info.Clsid = kJpegEncoderClsid;
    info.FormatID = kJpegFormat;
    info.CodecName = name;
    info.MimeType = mime;
    info.Flags = 0x10007;  // built in, encodes, decodes, supports bitmaps
    info.Version = 1;
    encoders[0] = info;
    return kImagingOk;
}

int MemoryImaging::createBitmapFromGdiDib(const BitmapInfoHeader* header, void* bits, GpImage* image) {
    if (!header || !bits || !image) return kImagingInvalidParameter;
    if (m_Sessions == 0) return kImagingNotInitialized;
    // Only an uncompressed 32-bit DIB with a 40-byte header and nonzero height is taken.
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

int MemoryImaging::saveImageToFile(GpImage image, const char16_t* fileName, const Guid* encoder,
                                   const EncoderParameters* params) {
    const Image* img = findImage(image);
    if (!img || !fileName || !encoder) return kImagingInvalidParameter;
    // The name narrowed unit by unit, as the library widened it.
    std::string path;
    bool narrow = true;
    // A name of 1023 units passes, because the loop stops at its terminator; a name of 1024 units
    // fails before the session is checked.
    for (int i = 0; fileName[i]; ++i) {
        if (i == kMaxPath) return kImagingInvalidParameter;
        narrow = narrow && fileName[i] < 0x100;
        path.push_back(static_cast<char>(fileName[i]));
    }
    if (m_Sessions == 0) return kImagingNotInitialized;
    if (*encoder != kJpegEncoderClsid) return kImagingUnknownImageFormat;
    // A unit above 0xFF cannot be narrowed, so the save fails instead of opening a mangled name.
    if (!narrow) return kImagingWin32Error;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return kImagingWin32Error;
    const bool written = WriteJpeg(f, img->topRow, img->stride, img->width, img->height, qualityOf(params));
    // fclose is checked as well, so a failed final flush still reports an error.
    const bool closed = std::fclose(f) == 0;
    return written && closed ? kImagingOk : kImagingWin32Error;
}

int MemoryImaging::createFromHDC(Hdc dc, GpGraphics* graphics) {
    if (!graphics) return kImagingInvalidParameter;
    if (m_Sessions == 0) return kImagingNotInitialized;
    // The DC must be one of the desktop's live screen DCs.
    if (!m_Desktop.isScreenDc(dc)) return kImagingOutOfMemory;  // what GDI+ says of a bad DC
    const uintptr_t h = (m_NextId += 0x10);
    m_Graphics.push_back(Graphics{h, dc});
    *graphics = handle<GpGraphics>(h);
    return kImagingOk;
}

int MemoryImaging::drawImageI(GpGraphics graphics, GpImage image, int x, int y) {
    auto g = std::find_if(m_Graphics.begin(), m_Graphics.end(),
                          [&](const Graphics& i) { return i.id == id(graphics); });
    const Image* img = findImage(image);
    if (g == m_Graphics.end() || !img) return kImagingInvalidParameter;
    // A graphics can outlive the DC it was made on, so the DC is checked again at each draw.
    if (!m_Desktop.isScreenDc(g->dc)) return kImagingWin32Error;  // the DC was released
    // Every screen DC of this desktop covers the whole screen, which clips the drawing.
    for (int r = 0; r < img->height; ++r)
        m_Desktop.paintRow(x, int64_t{y} + r, img->topRow + img->stride * r, img->width);
    return kImagingOk;
}

int MemoryImaging::deleteGraphics(GpGraphics graphics) {
    auto g = std::find_if(m_Graphics.begin(), m_Graphics.end(),
                          [&](const Graphics& i) { return i.id == id(graphics); });
    if (g == m_Graphics.end()) return kImagingInvalidParameter;
    m_Graphics.erase(g);
    return kImagingOk;
}

int MemoryImaging::disposeImage(GpImage image) {
    Image* img = findImage(image);
    if (!img) return kImagingInvalidParameter;
    // The index is recovered from the pointer, because findImage returns an element pointer, not
    // an iterator.
    m_Images.erase(m_Images.begin() + (img - m_Images.data()));
    return kImagingOk;
}

}  // namespace vx
