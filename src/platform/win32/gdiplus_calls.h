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
    uint32_t m_Data1 = 0;
    uint16_t m_Data2 = 0;
    uint16_t m_Data3 = 0;
    uint8_t m_Data4[8] = {};
};

inline bool operator==(const Guid& a, const Guid& b) {
    if (a.m_Data1 != b.m_Data1 || a.m_Data2 != b.m_Data2 || a.m_Data3 != b.m_Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.m_Data4[i] != b.m_Data4[i]) return false;
    return true;
}
inline bool operator!=(const Guid& a, const Guid& b) { return !(a == b); }

// Same layout as GdiplusStartupInput.
struct ImagingStartupInput {
    uint32_t m_GdiplusVersion = 1;
    void* m_DebugEventCallback = nullptr;
    int32_t m_SuppressBackgroundThread = 0;
    int32_t m_SuppressExternalCodecs = 0;
};

// Same layout as GDI+'s ImageCodecInfo; the strings live in the same buffer, after the records.
struct ImageCodecInfo {
    Guid m_Clsid;
    Guid m_FormatId;
    const char16_t* m_CodecName;
    const char16_t* m_DllName;
    const char16_t* m_FormatDescription;
    const char16_t* m_FilenameExtension;
    const char16_t* m_MimeType;
    uint32_t m_Flags;
    uint32_t m_Version;
    uint32_t m_SigCount;
    uint32_t m_SigSize;
    const uint8_t* m_SigPattern;
    const uint8_t* m_SigMask;
};

// Same layout as GDI+'s EncoderParameter and EncoderParameters.
struct EncoderParameter {
    vx::Guid m_Guid;
    uint32_t m_NumberOfValues;
    uint32_t m_Type;
    void* m_Value;
};
struct EncoderParameters {
    uint32_t m_Count;
    EncoderParameter m_Parameter[1];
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
    uint32_t m_Width;
    uint32_t m_Height;
    int32_t m_Stride;
    int32_t m_PixelFormat;
    void* m_Scan0;
    uintptr_t m_Reserved;
};

// Same layout as GDI+'s Rect (GpRect): a position and a size.
struct ImagingRect {
    int32_t m_X, m_Y, m_Width, m_Height;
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
