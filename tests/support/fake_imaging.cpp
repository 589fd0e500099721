/*
 * Implements the test GDI+ calls on top of FakeDesktop: sessions opened by startup, images built
 * from DIB bits, caller-owned scan0 memory or picture-file headers, and graphics bound to desktop
 * DCs. All of these live in maps keyed by ids from one counter. Saving writes real JPEG or PNG
 * files through the project's codecs, drawing copies image pixels onto the desktop screen inside
 * the bound DC's area, and locking decodes a file's pixels on demand. Each call logs its name in
 * calls, and rule breaks go to misuse. failAfter and failing give per-operation failure budgets,
 * and the creating, encoder and save calls report kImagingNotInitialized while no session is open.
 */
#include "support/fake_imaging.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/codecs/jpeg_writer.h"
#include "platform/codecs/picture_codecs.h"
#include "support/fake_desktop.h"
#include "support/fake_handles.h"

namespace vx {

namespace {

using fake::handle;
using fake::id;

constexpr Guid format(uint32_t data1) {
    // The encoder format ids share every field but the first, so each encoder index gets a
    // distinct id.
    return Guid{data1, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
}

// The status GDI+ gives for a header read: the code it returns for a missing file, an unknown format,
// or a file it cannot decode.
int statusOf(codecs::CodecStatus status) {
    switch (status) {
        case codecs::CodecStatus::kOk:
            return kImagingOk;
        case codecs::CodecStatus::kNotFound:
            return kImagingFileNotFound;
        case codecs::CodecStatus::kUnknownFormat:
            return kImagingUnknownImageFormat;
        // Every other codec status is reported as out of memory.
        default:
            return kImagingOutOfMemory;
    }
}

// Bytes a UTF-16 string takes in the encoder buffer, terminator included.
uint32_t stringBytes(const std::u16string& s) {
    // u"image/png" has 9 units, so it takes 20 bytes.
    return static_cast<uint32_t>((s.size() + 1) * sizeof(char16_t));
}

}  // namespace

FakeImaging::FakeImaging(FakeDesktop& desktop) : m_Desktop(desktop) {
    // Each encoder's position sets its format id in imageEncoders. Only the JPEG and PNG entries
    // can actually save.
    encoders = {
        {kBmpEncoderClsid, u"image/bmp", u"Built-in BMP Codec"},
        {kJpegEncoderClsid, u"image/jpeg", u"Built-in JPEG Codec"},
        {kGifEncoderClsid, u"image/gif", u"Built-in GIF Codec"},
        {kTiffEncoderClsid, u"image/tiff", u"Built-in TIFF Codec"},
        {kPngEncoderClsid, u"image/png", u"Built-in PNG Codec"},
    };
}

FakeImaging::~FakeImaging() = default;

void FakeImaging::failAfter(Op op, int successes) { m_Failures[op] = successes; }
void FakeImaging::clearFailures() { m_Failures.clear(); }

// This uses the same countdown as the desktop: successes are spent first, then every call fails
// until clearFailures.
bool FakeImaging::failing(Op op) {
    auto it = m_Failures.find(op);
    if (it == m_Failures.end()) return false;
    if (it->second > 0) {
        --it->second;
        return false;
    }
    return true;
}

uint32_t FakeImaging::encodersSize() const {
    // The total size is the structure array followed by every name and MIME string, which is the
    // layout imageEncoders fills.
    uint32_t size = static_cast<uint32_t>(encoders.size() * sizeof(ImageCodecInfo));
    for (const Encoder& e : encoders) size += stringBytes(e.codecName) + stringBytes(e.mimeType);
    return size;
}

uint32_t FakeImaging::pixel(const Image& img, int x, int y) const {
    uint32_t v;
    // The stride may be negative for bottom-up images. The top byte is dropped because DIB alpha
    // is undefined.
    std::memcpy(&v, img.topRow + img.stride * y + static_cast<std::ptrdiff_t>(x) * 4, 4);
    return v & 0xFFFFFF;
}

int FakeImaging::startup(uintptr_t* token, const ImagingStartupInput* input) {
    calls.push_back("startup");
    // Argument checks come before the failure budget, so bad calls never spend it.
    if (!token || !input || input->m_GdiplusVersion != 1) return kImagingInvalidParameter;
    if (failing(Op::Startup)) return kImagingGenericError;
    // Several sessions may be open at once, each with its own token.
    const uintptr_t t = (m_NextId += 0x10);
    m_Sessions.insert(t);
    *token = t;
    return kImagingOk;
}

void FakeImaging::shutdown(uintptr_t token) {
    calls.push_back("shutdown");
    // The hook runs before the token is checked, even for an unknown session.
    if (onShutdown) onShutdown();
    if (!m_Sessions.erase(token)) misuse.push_back("shutdown of an unknown session");
    // The leak check runs only when the last session closes.
    if (m_Sessions.empty() && (!m_Images.empty() || !m_Graphics.empty()))
        misuse.push_back("shutdown with images or graphics still alive");
}

int FakeImaging::imageEncodersSize(uint32_t* count, uint32_t* size) {
    calls.push_back("imageEncodersSize");
    if (!count || !size) return kImagingInvalidParameter;
    if (m_Sessions.empty()) return kImagingNotInitialized;
    if (failing(Op::EncodersSize)) return kImagingGenericError;
    *count = static_cast<uint32_t>(encoders.size());
    *size = encodersSize();
    return kImagingOk;
}

int FakeImaging::imageEncoders(uint32_t count, uint32_t size, ImageCodecInfo* out) {
    calls.push_back("imageEncoders");
    if (!out) return kImagingInvalidParameter;
    if (m_Sessions.empty()) return kImagingNotInitialized;
    if (failing(Op::Encoders)) return kImagingGenericError;
    // GDI+ insists on the exact figures that imageEncodersSize gave.
    if (count != encoders.size() || size != encodersSize()) return kImagingGenericError;
    // The strings are packed right after the count structures inside the caller's buffer, so the
    // returned name pointers point into that buffer.
    auto* strings = reinterpret_cast<char16_t*>(out + count);
    auto place = [&strings](const std::u16string& s) {
        std::memcpy(strings, s.c_str(), (s.size() + 1) * sizeof(char16_t));
        const char16_t* at = strings;
        strings += s.size() + 1;
        return at;
    };
    for (uint32_t i = 0; i < count; ++i) {
        const Encoder& e = encoders[i];
        ImageCodecInfo info{};
        info.m_Clsid = e.clsid;
        info.m_FormatId = format(0xb96b3cab + i);
        info.m_CodecName = place(e.codecName);
        info.m_MimeType = place(e.mimeType);
        info.m_Flags = 0x10007;
        info.m_Version = 1;
        out[i] = info;
    }
    return kImagingOk;
}

int FakeImaging::createBitmapFromGdiDib(const BitmapInfoHeader* header, void* bits, GpImage* image) {
    calls.push_back("createBitmapFromGdiDib");
    if (!header || !bits || !image) return kImagingInvalidParameter;
    if (m_Sessions.empty()) return kImagingNotInitialized;
    if (failing(Op::CreateBitmap)) return kImagingOutOfMemory;
    // The header is recorded before validation, so tests also see rejected headers.
    lastHeader = *header;
    // Only a 40-byte, single-plane, 32-bit uncompressed header is accepted.
    if (header->m_BiSize != 40 || header->m_BiPlanes != 1 || header->m_BiBitCount != 32 ||
        header->m_BiCompression != 0 || header->m_BiWidth <= 0 || header->m_BiHeight == 0)
        return kImagingInvalidParameter;
    Image img;
    img.width = header->m_BiWidth;
    img.height = header->m_BiHeight < 0 ? -header->m_BiHeight : header->m_BiHeight;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(img.width) * 4;
    auto* base = static_cast<const uint8_t*>(bits);
    // A positive height stores the bottom row first.
    img.topRow = header->m_BiHeight > 0 ? base + stride * (img.height - 1) : base;
    img.stride = header->m_BiHeight > 0 ? -stride : stride;
    const uintptr_t h = (m_NextId += 0x10);
    // The image keeps a pointer into bits rather than a copy, so the caller's buffer must outlive
    // the image.
    m_Images[h] = img;
    *image = handle<GpImage>(h);
    return kImagingOk;
}

int FakeImaging::saveImageToFile(GpImage image, const char16_t* fileName, const Guid* encoder,
                                 const EncoderParameters* params) {
    calls.push_back("saveImageToFile");
    auto it = m_Images.find(id(image));
    // An unknown image, or a null name or encoder, returns without adding to saves.
    if (it == m_Images.end()) {
        misuse.push_back("saveImageToFile of an unknown image");
        return kImagingInvalidParameter;
    }
    if (!fileName || !encoder) return kImagingInvalidParameter;
    Save save;
    save.encoder = *encoder;
    int length = 0;
    while (length <= kMaxPath && fileName[length]) ++length;
    if (length > kMaxPath) {
        misuse.push_back("saveImageToFile with a file name that has no terminator in reach");
        save.status = kImagingInvalidParameter;
        saves.push_back(save);
        return save.status;
    }
    bool narrow = true;
    for (int i = 0; i < length; ++i) {
        // Units below 0x100 become single bytes. The path is still recorded for a wide name, but
        // such a save fails with a Win32 error.
        narrow = narrow && fileName[i] < 0x100;
        save.path.push_back(static_cast<char>(fileName[i]));
    }
    // Quality is 75 unless a parameter supplies it. Only a single long quality value counts, and
    // the last matching parameter wins.
    int32_t quality = 75;
    if (params) {
        save.parameterCount = params->m_Count;
        for (uint32_t i = 0; i < params->m_Count; ++i) {
            const EncoderParameter& p = params->m_Parameter[i];
            if (p.m_Guid == kEncoderQuality && p.m_Type == kEncoderValueTypeLong && p.m_NumberOfValues == 1 &&
                p.m_Value) {
                save.hasQuality = true;
                std::memcpy(&save.quality, p.m_Value, sizeof save.quality);
                quality = save.quality;
            }
        }
    }
    // The checks run in a fixed order: session, failure budget, encoder, file-read image, wide
    // name, then opening the file. So the Save budget is spent only while a session is open.
    if (m_Sessions.empty()) {
        save.status = kImagingNotInitialized;
    } else if (failing(Op::Save)) {
        save.status = kImagingWin32Error;
    } else if (*encoder != kJpegEncoderClsid && *encoder != kPngEncoderClsid) {
        save.status = kImagingUnknownImageFormat;
    } else if (!it->second.topRow) {
        misuse.push_back("saveImageToFile of an image read from a file");
        save.status = kImagingInvalidParameter;
    } else if (!narrow) {
        save.status = kImagingWin32Error;
    } else if (std::FILE* f = std::fopen(save.path.c_str(), "wb")) {
        const Image& img = it->second;
        bool written = false;
        if (*encoder == kJpegEncoderClsid) {
            written = writeJpeg(f, img.topRow, img.stride, img.width, img.height, quality);
        } else if (img.argb) {
            written = codecs::writePng(f, img.topRow, img.stride, img.width, img.height);
        } else {
            misuse.push_back("PNG encoding of a DIB, whose fourth bytes are undefined");
        }
        const bool closed = std::fclose(f) == 0;
        // Both the write and the close must succeed. A DIB sent to PNG leaves written false and
        // reports a Win32 error.
        save.status = written && closed ? kImagingOk : kImagingWin32Error;
        // GDI+ leaves a partial file behind on failure: the library must remove it.
    } else {
        save.status = kImagingWin32Error;
    }
    // Every save that passed the name check is recorded, whatever its status.
    saves.push_back(save);
    return save.status;
}

int FakeImaging::createFromHDC(Hdc dc, GpGraphics* graphics) {
    calls.push_back("createFromHDC");
    if (!graphics) return kImagingInvalidParameter;
    if (m_Sessions.empty()) return kImagingNotInitialized;
    Rect area;
    // Only live screen, window or client DCs qualify; memory DCs and released DCs are refused.
    if (!dc || !m_Desktop.dcScreenArea(dc, &area)) return kImagingOutOfMemory;  // what GDI+ says of a bad DC
    if (failing(Op::CreateGraphics)) return kImagingOutOfMemory;
    const uintptr_t h = (m_NextId += 0x10);
    // Only the DC handle is stored, and its area is looked up on every draw, so a DC released
    // after this is caught in drawImageI.
    m_Graphics[h] = dc;
    *graphics = handle<GpGraphics>(h);
    return kImagingOk;
}

int FakeImaging::drawImageI(GpGraphics graphics, GpImage image, int x, int y) {
    calls.push_back("drawImageI");
    auto g = m_Graphics.find(id(graphics));
    auto im = m_Images.find(id(image));
    if (g == m_Graphics.end() || im == m_Images.end()) {
        misuse.push_back("drawImageI with an unknown graphics or image");
        return kImagingInvalidParameter;
    }
    Rect area;
    if (!m_Desktop.dcScreenArea(g->second, &area)) {
        misuse.push_back("drawImageI on a released DC");
        return kImagingWin32Error;
    }
    if (failing(Op::DrawImage)) return kImagingGenericError;
    const Image& img = im->second;
    // Output is clipped to the DC's area, as GDI clips a window DC to its window.
    for (int r = 0; r < img.height; ++r) {
        // The offsets are relative to the DC's area and computed in long long, so extreme x or y
        // cannot overflow. With a client area at (104,80) and y = 0, image row 0 lands on screen
        // row 80.
        const long long sy = static_cast<long long>(area.m_Top) + y + r;
        if (sy < area.m_Top || sy >= area.m_Bottom) continue;
        for (int c = 0; c < img.width; ++c) {
            const long long sx = static_cast<long long>(area.m_Left) + x + c;
            if (sx < area.m_Left || sx >= area.m_Right) continue;
            m_Desktop.setScreenPixel(static_cast<int>(sx), static_cast<int>(sy), pixel(img, c, r));
        }
    }
    // The draw is recorded at the image's full size, however much was clipped.
    draws.push_back(Draw{g->second, x, y, img.width, img.height});
    return kImagingOk;
}

int FakeImaging::deleteGraphics(GpGraphics graphics) {
    calls.push_back("deleteGraphics");
    if (!m_Graphics.erase(id(graphics))) {
        misuse.push_back("deleteGraphics of an unknown graphics");
        return kImagingInvalidParameter;
    }
    return kImagingOk;
}

int FakeImaging::createBitmapFromFile(const char16_t* fileName, GpImage* image) {
    calls.push_back("createBitmapFromFile");
    if (!fileName || !image) return kImagingInvalidParameter;
    *image = nullptr;
    if (m_Sessions.empty()) return kImagingNotInitialized;
    std::string path;
    for (int i = 0; fileName[i]; ++i) {
        // A name without a terminator within kMaxPath units is logged as misuse.
        if (i == kMaxPath) {
            misuse.push_back("createBitmapFromFile with a file name that has no terminator in reach");
            return kImagingInvalidParameter;
        }
        // A unit of 0x100 or more cannot be narrowed, so the file is reported as not found.
        if (fileName[i] >= 0x100) return kImagingFileNotFound;
        path.push_back(static_cast<char>(fileName[i]));
    }
    if (failing(Op::OpenFile)) return kImagingOutOfMemory;
    codecs::PictureHeader header;
    // A non-zero status from the header read is returned as the call's result.
    if (const int status = statusOf(codecs::readPictureHeader(path.c_str(), &header))) return status;
    Image img;
    img.path = path;
    img.format = static_cast<int>(header.m_Format);
    img.width = header.m_Width;
    img.height = header.m_Height;
    // A scripted size replaces the header's only when both parts are set. Such images lock as a
    // uniform fill instead of being decoded.
    if (scriptedWidth && scriptedHeight) {
        img.width = static_cast<int>(scriptedWidth);
        img.height = static_cast<int>(scriptedHeight);
        img.scripted = true;
    }
    const uintptr_t h = (m_NextId += 0x10);
    m_Images[h] = std::move(img);
    *image = handle<GpImage>(h);
    return kImagingOk;
}

int FakeImaging::imageWidth(GpImage image, uint32_t* width) {
    calls.push_back("imageWidth");
    auto it = m_Images.find(id(image));
    if (it == m_Images.end() || !width) {
        misuse.push_back("imageWidth of an unknown image");
        return kImagingInvalidParameter;
    }
    *width = static_cast<uint32_t>(it->second.width);
    return kImagingOk;
}

int FakeImaging::imageHeight(GpImage image, uint32_t* height) {
    calls.push_back("imageHeight");
    auto it = m_Images.find(id(image));
    if (it == m_Images.end() || !height) {
        misuse.push_back("imageHeight of an unknown image");
        return kImagingInvalidParameter;
    }
    *height = static_cast<uint32_t>(it->second.height);
    return kImagingOk;
}

int FakeImaging::bitmapLockBits(GpImage image, const ImagingRect* rect, uint32_t flags, int32_t format,
                                BitmapData* data) {
    calls.push_back("bitmapLockBits");
    auto it = m_Images.find(id(image));
    if (it == m_Images.end() || !data) {
        misuse.push_back("bitmapLockBits of an unknown image");
        return kImagingInvalidParameter;
    }
    Image& img = it->second;
    // Only images read from files may be locked, and only for reading as 32-bit ARGB.
    if (img.path.empty() || flags != kImageLockModeRead || format != kPixelFormat32bppARGB) {
        misuse.push_back("bitmapLockBits other than a read of a file's image as 32-bit ARGB");
        return kImagingInvalidParameter;
    }
    // The rectangle must be null or cover the whole image.
    if (rect &&
        (rect->m_X != 0 || rect->m_Y != 0 || rect->m_Width != img.width || rect->m_Height != img.height))
        return kImagingInvalidParameter;
    // An image can hold only one lock at a time.
    if (!img.locked.empty()) {
        misuse.push_back("bitmapLockBits of a locked image");
        return kImagingWin32Error;
    }
    if (failing(Op::LockBits)) return kImagingOutOfMemory;
    // The decoded pixels live in the image until they are unlocked.
    img.locked.resize(static_cast<size_t>(img.width) * static_cast<size_t>(img.height));
    if (img.scripted) {
        // Every pixel gets the same constant value.
        std::fill(img.locked.begin(), img.locked.end(), 0xFF808080u);
    } else {
        codecs::PictureHeader header;
        header.m_Format = static_cast<codecs::PictureFormat>(img.format);
        header.m_Width = img.width;
        header.m_Height = img.height;
        if (codecs::decodePicture(img.path.c_str(), header, img.locked.data()) != codecs::CodecStatus::kOk) {
            // Swapping with an empty vector frees the memory and leaves the image unlocked, so a
            // later lock can retry.
            std::vector<uint32_t>().swap(img.locked);
            return kImagingOutOfMemory;
        }
    }
    data->m_Width = static_cast<uint32_t>(img.width);
    data->m_Height = static_cast<uint32_t>(img.height);
    // Rows are top-down and tightly packed, with no padding.
    data->m_Stride = img.width * 4;
    data->m_PixelFormat = format;
    data->m_Scan0 = img.locked.data();
    data->m_Reserved = 0;
    // Counts locks still outstanding; bitmapUnlockBits decrements it.
    ++m_Locks;
    return kImagingOk;
}

int FakeImaging::bitmapUnlockBits(GpImage image, BitmapData* data) {
    calls.push_back("bitmapUnlockBits");
    auto it = m_Images.find(id(image));
    // Scan0 must be the exact pointer handed out by bitmapLockBits.
    if (it == m_Images.end() || !data || it->second.locked.empty() ||
        data->m_Scan0 != it->second.locked.data()) {
        misuse.push_back("bitmapUnlockBits of an image not locked");
        return kImagingInvalidParameter;
    }
    std::vector<uint32_t>().swap(it->second.locked);
    --m_Locks;
    return kImagingOk;
}

int FakeImaging::createBitmapFromScan0(int width, int height, int stride, int32_t format, void* scan0,
                                       GpImage* image) {
    calls.push_back("createBitmapFromScan0");
    if (!image) return kImagingInvalidParameter;
    *image = nullptr;
    if (m_Sessions.empty()) return kImagingNotInitialized;
    // The stride must be at least width * 4, compared in 64 bits so a huge width cannot overflow
    // the check.
    if (width <= 0 || height <= 0 || !scan0 || format != kPixelFormat32bppARGB ||
        stride < static_cast<int64_t>(width) * 4) {
        misuse.push_back("createBitmapFromScan0 with bad arguments");
        return kImagingInvalidParameter;
    }
    if (failing(Op::CreateFromScan0)) return kImagingOutOfMemory;
    Image img;
    img.width = width;
    img.height = height;
    // Like a DIB image, this keeps the caller's pointer. Marking it argb allows PNG saves.
    img.topRow = static_cast<const uint8_t*>(scan0);
    img.stride = stride;
    img.argb = true;
    const uintptr_t h = (m_NextId += 0x10);
    m_Images[h] = std::move(img);
    *image = handle<GpImage>(h);
    return kImagingOk;
}

int FakeImaging::disposeImage(GpImage image) {
    calls.push_back("disposeImage");
    auto locked = m_Images.find(id(image));
    // Disposing a locked image is logged, but the image is still disposed.
    if (locked != m_Images.end() && !locked->second.locked.empty())
        misuse.push_back("disposeImage of a locked image");
    if (!m_Images.erase(id(image))) {
        misuse.push_back("disposeImage of an unknown image");
        return kImagingInvalidParameter;
    }
    return kImagingOk;
}

}  // namespace vx
