// The GDI+ flat-API calls the Windows pictures and paint are made of: a session, the encoder list,
// images made from a DIB or read from a file, saving with an encoder, and drawing on a device
// context. The DLL makes them through the system's gdiplus.dll (win32_imaging.cpp); the unit tests on
// a recording stand-in that can fail each one.
#pragma once

#include <cstdint>

#include "platform/win32/win32_calls.h"

namespace vx {

struct ImageTag;
struct GraphicsTag;
using GpImage = ImageTag*;
using GpGraphics = GraphicsTag*;

// GDI+ status codes the core names; any other nonzero value is a failure too.
enum : int {
    kImagingOk = 0,
    kImagingGenericError = 1,
    kImagingInvalidParameter = 2,
    kImagingOutOfMemory = 3,
    kImagingWin32Error = 7,
    kImagingFileNotFound = 10,
    kImagingUnknownImageFormat = 13,
    kImagingNotInitialized = 18,
};

// A GUID / CLSID, 16 bytes.
struct Guid {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
};

inline bool operator==(const Guid& a, const Guid& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
inline bool operator!=(const Guid& a, const Guid& b) { return !(a == b); }

// Same layout as GdiplusStartupInput.
struct ImagingStartupInput {
    uint32_t GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    int32_t SuppressBackgroundThread = 0;
    int32_t SuppressExternalCodecs = 0;
};

// Same layout as GDI+'s ImageCodecInfo; the strings live in the same buffer, after the records.
struct ImageCodecInfo {
    Guid Clsid;
    Guid FormatID;
    const char16_t* CodecName;
    const char16_t* DllName;
    const char16_t* FormatDescription;
    const char16_t* FilenameExtension;
    const char16_t* MimeType;
    uint32_t Flags;
    uint32_t Version;
    uint32_t SigCount;
    uint32_t SigSize;
    const uint8_t* SigPattern;
    const uint8_t* SigMask;
};

// Same layout as GDI+'s EncoderParameter and EncoderParameters.
struct EncoderParameter {
    vx::Guid Guid;
    uint32_t NumberOfValues;
    uint32_t Type;
    void* Value;
};
struct EncoderParameters {
    uint32_t Count;
    EncoderParameter Parameter[1];
};

// The class ids of GDI+'s built-in JPEG and PNG encoders.
inline constexpr Guid kJpegEncoderClsid = {
    0x557cf401, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
inline constexpr Guid kPngEncoderClsid = {
    0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};

// PixelFormat32bppARGB: 32-bit pixels 0xAARRGGBB, alpha not premultiplied.
inline constexpr int32_t kPixelFormat32bppARGB = 0x0026200A;
// ImageLockModeRead and ImageLockModeWrite.
inline constexpr uint32_t kImageLockModeRead = 1;
inline constexpr uint32_t kImageLockModeWrite = 2;

// Same layout as GDI+'s BitmapData: the pixels of a locked bitmap, `Stride` bytes from row to row.
struct BitmapData {
    uint32_t Width;
    uint32_t Height;
    int32_t Stride;
    int32_t PixelFormat;
    void* Scan0;
    uintptr_t Reserved;
};

// Same layout as GDI+'s Rect (GpRect): a position and a size.
struct ImagingRect {
    int32_t X, Y, Width, Height;
};

// EncoderQuality {1d5be4b5-fa4a-452d-9cdd-5db35105e7eb} and the 32-bit integer value type.
inline constexpr Guid kEncoderQuality = {
    0x1d5be4b5, 0xfa4a, 0x452d, {0x9c, 0xdd, 0x5d, 0xb3, 0x51, 0x05, 0xe7, 0xeb}};
inline constexpr uint32_t kEncoderValueTypeLong = 4;

// Each operation mirrors one GDI+ flat-API call and returns its status (0 is success).
class GdiPlusCalls {
  public:
    virtual ~GdiPlusCalls() = default;

    // Whether the services can be had at all (a system without GDI+, or one that failed to load);
    // every operation fails while they cannot.
    virtual bool available() { return true; }
    // GdiplusStartup without an output record; the token is stored through `token`.
    virtual int startup(uintptr_t* token, const ImagingStartupInput* input) = 0;
    // GdiplusShutdown.
    virtual void shutdown(uintptr_t token) = 0;
    // GdipGetImageEncodersSize / GdipGetImageEncoders.
    virtual int imageEncodersSize(uint32_t* count, uint32_t* size) = 0;
    virtual int imageEncoders(uint32_t count, uint32_t size, ImageCodecInfo* encoders) = 0;
    // GdipCreateBitmapFromGdiDib: a header without colour table (32 bits per pixel) and its bits,
    // which the image keeps using until it is disposed of.
    virtual int createBitmapFromGdiDib(const BitmapInfoHeader* header, void* bits, GpImage* image) = 0;
    // GdipSaveImageToFile.
    virtual int saveImageToFile(GpImage image, const char16_t* fileName, const Guid* encoder,
                                const EncoderParameters* params) = 0;
    // GdipCreateFromHDC, GdipDrawImageI, GdipDeleteGraphics, GdipDisposeImage.
    virtual int createFromHDC(Hdc dc, GpGraphics* graphics) = 0;
    virtual int drawImageI(GpGraphics graphics, GpImage image, int x, int y) = 0;
    virtual int deleteGraphics(GpGraphics graphics) = 0;
    virtual int disposeImage(GpImage image) = 0;

    // Picture files (LoadSnapShot and SavePNG).
    // GdipCreateBitmapFromFile: a bitmap of the picture file (PNG, JPEG, GIF: its first frame).
    virtual int createBitmapFromFile(const char16_t* fileName, GpImage* image) = 0;
    // GdipGetImageWidth / GdipGetImageHeight.
    virtual int imageWidth(GpImage image, uint32_t* width) = 0;
    virtual int imageHeight(GpImage image, uint32_t* height) = 0;
    // GdipBitmapLockBits / GdipBitmapUnlockBits: the pixels of `rect` in `format`, in `data`.
    virtual int bitmapLockBits(GpImage image, const ImagingRect* rect, uint32_t flags, int32_t format,
                               BitmapData* data) = 0;
    virtual int bitmapUnlockBits(GpImage image, BitmapData* data) = 0;
    // GdipCreateBitmapFromScan0: a bitmap over the caller's pixels, which it reads until it is
    // disposed of.
    virtual int createBitmapFromScan0(int width, int height, int stride, int32_t format, void* scan0,
                                      GpImage* image) = 0;
};

}  // namespace vx
