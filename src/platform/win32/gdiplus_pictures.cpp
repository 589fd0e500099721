// Picture files through GDI+: PNG, JPEG and GIF files read into pixels, JPEG and PNG files written,
// and the session they share with DrawSnapShot.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32/gdi_backend.h"

namespace vx {

namespace {

// GDI+ version 1, no debug callback, background thread and external codecs not suppressed.
constexpr ImagingStartupInput kStartupInput{};

// std::malloc behind a function of our own: MinGW resolves the address of the C runtime's malloc
// to null in a static initialiser of the DLL, so it cannot be taken directly here.
void* heapAllocate(size_t bytes) { return std::malloc(bytes); }

bool sameMime(const char16_t* mime, const char16_t* wanted) {
    if (!mime) return false;
    size_t i = 0;
    for (; wanted[i]; ++i)
        if (mime[i] != wanted[i]) return false;
    return mime[i] == 0;
}

std::string withStatus(const std::string& text, int status) {
    return text + " (status " + std::to_string(status) + ")";
}

}  // namespace

bool BottomUpCopy::build(const uint32_t* pixels, int width, int height, void* (*allocate)(size_t)) {
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    m_Bits.reset(static_cast<uint32_t*>((allocate ? allocate : heapAllocate)(w * h * 4)));
    if (!m_Bits) return false;
    for (size_t r = 0; r < h; ++r) std::memcpy(m_Bits.get() + (h - 1 - r) * w, pixels + r * w, w * 4);
    m_Header = BitmapInfoHeader{};
    m_Header.m_BiSize = 40;
    m_Header.m_BiWidth = width;
    m_Header.m_BiHeight = height;
    m_Header.m_BiPlanes = 1;
    m_Header.m_BiBitCount = 32;
    m_Header.m_BiCompression = 0;
    m_Header.m_BiSizeImage = static_cast<uint32_t>((((w * 32 + 31) / 8) & ~size_t{3}) * h);
    return true;
}

const char* GdiPlusPictures::refusal() {
    return m_GdiPlus.available() ? nullptr : "GDI+ can't be loaded from the system folder";
}

// Opens a session when none is open; the status is not examined (a failed start leaves the token 0).
void GdiPlusPictures::startSession() {
    if (!m_Token) m_GdiPlus.startup(&m_Token, &kStartupInput);
}

void GdiPlusPictures::stopSession() {
    if (m_Token) m_GdiPlus.shutdown(m_Token);
    m_Token = 0;
}

int GdiPlusPictures::findEncoder(const char16_t* mime, Guid* clsid) {
    uint32_t count = 0;
    uint32_t size = 0;
    m_GdiPlus.imageEncodersSize(&count, &size);
    if (size == 0) return -1;
    std::unique_ptr<void, void (*)(void*)> buffer((m_Allocate ? m_Allocate : heapAllocate)(size), std::free);
    if (!buffer) return -1;
    // An unfilled buffer holds no records to read, whatever the count says.
    auto* records = static_cast<ImageCodecInfo*>(buffer.get());
    if (m_GdiPlus.imageEncoders(count, size, records) != kImagingOk) return -1;
    const uint32_t fits = size / static_cast<uint32_t>(sizeof(ImageCodecInfo));
    for (uint32_t i = 0; i < count && i < fits; ++i) {
        if (sameMime(records[i].m_MimeType, mime)) {
            *clsid = records[i].m_Clsid;
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool GdiPlusPictures::toWidePath(const char* path) {
    for (int i = 0; i < kWidePathCapacity && m_WidePath[i]; ++i) m_WidePath[i] = 0;
    const size_t length = std::strlen(path);
    if (length == 0) return true;
    if (length >= static_cast<size_t>(kWidePathCapacity)) return false;
    const int units = m_Calls.ansiToWide(path, static_cast<int>(length), m_WidePath, kWidePathCapacity - 1);
    if (units <= 0 || units >= kWidePathCapacity) return false;
    m_WidePath[units] = 0;
    return true;
}

bool GdiPlusPictures::decode(const char* path, const char* format, PixelSink& sink, std::string* why) {
    if (!toWidePath(path)) {
        *why = "can't convert the file name";
        return false;
    }
    startSession();
    ScopedImage image{m_GdiPlus};
    int status = m_GdiPlus.createBitmapFromFile(m_WidePath, &image.m_Handle);
    if (status != kImagingOk || !image.m_Handle) {
        *why = withStatus(std::string("GDI+ can't read the ") + format + " file", status);
        return false;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    status = m_GdiPlus.imageWidth(image.m_Handle, &width);
    if (status == kImagingOk) status = m_GdiPlus.imageHeight(image.m_Handle, &height);
    if (status != kImagingOk) {
        *why = withStatus(std::string("GDI+ can't tell the size of the ") + format + " picture", status);
        return false;
    }
    // Sizes beyond an int are refused by the sink as too large, whatever their exact value.
    const int w = width > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(width);
    const int h = height > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(height);
    uint32_t* pixels = sink.take(w, h);
    if (!pixels) return false;
    const ImagingRect whole{0, 0, w, h};
    BitmapData data{};
    status =
        m_GdiPlus.bitmapLockBits(image.m_Handle, &whole, kImageLockModeRead, kPixelFormat32bppARGB, &data);
    if (status != kImagingOk) {
        *why = withStatus(std::string("GDI+ can't decode the ") + format + " file", status);
        return false;
    }
    const bool shaped = data.m_Scan0 && data.m_Width == width && data.m_Height == height &&
                        (data.m_Stride >= w * 4 || data.m_Stride <= -w * 4);
    if (shaped) {
        const auto* base = static_cast<const uint8_t*>(data.m_Scan0);
        for (int r = 0; r < h; ++r)
            std::memcpy(pixels + static_cast<size_t>(r) * static_cast<size_t>(w),
                        base + static_cast<std::ptrdiff_t>(data.m_Stride) * r, static_cast<size_t>(w) * 4);
    }
    m_GdiPlus.bitmapUnlockBits(image.m_Handle, &data);
    if (!shaped) {
        *why = std::string("GDI+ gave the ") + format + " pixels in an unexpected layout";
        return false;
    }
    return true;
}

bool GdiPlusPictures::encode(const uint32_t* pixels, int width, int height, PictureFormat format, int quality,
                             const char* path, std::string* why) {
    startSession();
    auto fail = [&](const char* text, int status) {
        *why = withStatus(std::string(text) + " " + path, status);
        return false;
    };
    // Declared first so that it is freed last: the image reads these bits until it is disposed of.
    BottomUpCopy bitmap;
    ScopedImage image{m_GdiPlus};
    const EncoderParameters* params = nullptr;
    EncoderParameters quality1{};
    Guid png;
    const Guid* encoder = &png;
    if (format == PictureFormat::kJpeg) {
        if (!bitmap.build(pixels, width, height, m_Allocate))
            return fail("not enough memory to encode", kImagingOutOfMemory);
        const int status = m_GdiPlus.createBitmapFromGdiDib(&bitmap.m_Header, bitmap.bits(), &image.m_Handle);
        if (status != kImagingOk || !image.m_Handle) return fail("no image to encode into", status);
        // The quality is the only encoder parameter and goes to the encoder unchanged.
        quality1.m_Count = 1;
        quality1.m_Parameter[0].m_Guid = kEncoderQuality;
        quality1.m_Parameter[0].m_NumberOfValues = 1;
        quality1.m_Parameter[0].m_Type = kEncoderValueTypeLong;
        quality1.m_Parameter[0].m_Value = &quality;
        params = &quality1;
        findEncoder(u"image/jpeg", &m_JpegEncoder);
        encoder = &m_JpegEncoder;
    } else {
        // GDI+ reads the pixels through a non-const pointer but does not write them for a save.
        const int status = m_GdiPlus.createBitmapFromScan0(width, height, width * 4, kPixelFormat32bppARGB,
                                                           const_cast<uint32_t*>(pixels), &image.m_Handle);
        if (status != kImagingOk || !image.m_Handle) return fail("no image to encode into", status);
        if (findEncoder(u"image/png", &png) < 0) return fail("GDI+ has no PNG encoder for", kImagingUnknownImageFormat);
    }
    if (!toWidePath(path)) return fail("can't convert the name of", kImagingInvalidParameter);
    const int status = m_GdiPlus.saveImageToFile(image.m_Handle, m_WidePath, encoder, params);
    if (status != kImagingOk) return fail("can't encode", status);
    return true;
}

}  // namespace vx
