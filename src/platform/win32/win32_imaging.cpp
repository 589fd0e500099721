#include "platform/win32/win32_imaging.h"

// windows.h first: gdiplus.h builds on its types.
// clang-format off
#include <windows.h>
#include <gdiplus.h>
// clang-format on

#include <cstddef>

namespace vx {

namespace flat = Gdiplus::DllExports;

// Our records are handed to GDI+ as they are, so they must match its layouts exactly.
static_assert(sizeof(Guid) == sizeof(CLSID), "class id size");
static_assert(sizeof(ImagingStartupInput) == sizeof(Gdiplus::GdiplusStartupInput), "startup input layout");
static_assert(offsetof(ImagingStartupInput, SuppressExternalCodecs) ==
                  offsetof(Gdiplus::GdiplusStartupInput, SuppressExternalCodecs),
              "startup input layout");
static_assert(sizeof(ImageCodecInfo) == sizeof(Gdiplus::ImageCodecInfo), "codec record layout");
static_assert(offsetof(ImageCodecInfo, MimeType) == offsetof(Gdiplus::ImageCodecInfo, MimeType),
              "codec record layout");
static_assert(sizeof(EncoderParameter) == sizeof(Gdiplus::EncoderParameter), "encoder parameter layout");
static_assert(offsetof(EncoderParameter, Value) == offsetof(Gdiplus::EncoderParameter, Value),
              "encoder parameter layout");
static_assert(sizeof(EncoderParameters) == sizeof(Gdiplus::EncoderParameters), "encoder parameters layout");
static_assert(offsetof(EncoderParameters, Parameter) == offsetof(Gdiplus::EncoderParameters, Parameter),
              "encoder parameters layout");
static_assert(sizeof(BitmapInfoHeader) == sizeof(BITMAPINFOHEADER), "bitmap header layout");
static_assert(sizeof(uintptr_t) == sizeof(ULONG_PTR), "token size");
static_assert(sizeof(char16_t) == sizeof(WCHAR), "UTF-16 unit");

int Win32Imaging::startup(uintptr_t* token, const ImagingStartupInput* input) {
    return Gdiplus::GdiplusStartup(reinterpret_cast<ULONG_PTR*>(token),
                                   reinterpret_cast<const Gdiplus::GdiplusStartupInput*>(input), nullptr);
}

void Win32Imaging::shutdown(uintptr_t token) { Gdiplus::GdiplusShutdown(token); }

int Win32Imaging::imageEncodersSize(uint32_t* count, uint32_t* size) {
    return flat::GdipGetImageEncodersSize(reinterpret_cast<UINT*>(count), reinterpret_cast<UINT*>(size));
}

int Win32Imaging::imageEncoders(uint32_t count, uint32_t size, ImageCodecInfo* encoders) {
    return flat::GdipGetImageEncoders(count, size, reinterpret_cast<Gdiplus::ImageCodecInfo*>(encoders));
}

int Win32Imaging::createBitmapFromGdiDib(const BitmapInfoHeader* header, void* bits, GpImage* image) {
    Gdiplus::GpBitmap* bitmap = nullptr;
    // A 32-bit DIB has no colour table, so the header alone is a complete BITMAPINFO.
    const int status =
        flat::GdipCreateBitmapFromGdiDib(reinterpret_cast<const BITMAPINFO*>(header), bits, &bitmap);
    *image = reinterpret_cast<GpImage>(static_cast<Gdiplus::GpImage*>(bitmap));
    return status;
}

int Win32Imaging::saveImageToFile(GpImage image, const char16_t* fileName, const Guid* encoder,
                                  const EncoderParameters* params) {
    return flat::GdipSaveImageToFile(
        reinterpret_cast<Gdiplus::GpImage*>(image), reinterpret_cast<const WCHAR*>(fileName),
        reinterpret_cast<const CLSID*>(encoder), reinterpret_cast<const Gdiplus::EncoderParameters*>(params));
}

int Win32Imaging::createFromHDC(Hdc dc, GpGraphics* graphics) {
    Gdiplus::GpGraphics* g = nullptr;
    const int status = flat::GdipCreateFromHDC(reinterpret_cast<HDC>(dc), &g);
    *graphics = reinterpret_cast<GpGraphics>(g);
    return status;
}

int Win32Imaging::drawImageI(GpGraphics graphics, GpImage image, int x, int y) {
    return flat::GdipDrawImageI(reinterpret_cast<Gdiplus::GpGraphics*>(graphics),
                                reinterpret_cast<Gdiplus::GpImage*>(image), x, y);
}

int Win32Imaging::deleteGraphics(GpGraphics graphics) {
    return flat::GdipDeleteGraphics(reinterpret_cast<Gdiplus::GpGraphics*>(graphics));
}

int Win32Imaging::disposeImage(GpImage image) {
    return flat::GdipDisposeImage(reinterpret_cast<Gdiplus::GpImage*>(image));
}

}  // namespace vx
