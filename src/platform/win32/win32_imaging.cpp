#include "platform/win32/win32_imaging.h"

// windows.h first: gdiplus.h builds on its types.
// clang-format off
#include <windows.h>
#include <gdiplus.h>
// clang-format on

#include <cstddef>

namespace vx {

namespace flat = Gdiplus::DllExports;

// The entry points used, typed after the SDK's declarations and resolved from the loaded module.
struct Win32Imaging::Entries {
    decltype(&Gdiplus::GdiplusStartup) startup;
    decltype(&Gdiplus::GdiplusShutdown) shutdown;
    decltype(&flat::GdipGetImageEncodersSize) getImageEncodersSize;
    decltype(&flat::GdipGetImageEncoders) getImageEncoders;
    decltype(&flat::GdipCreateBitmapFromGdiDib) createBitmapFromGdiDib;
    decltype(&flat::GdipSaveImageToFile) saveImageToFile;
    decltype(&flat::GdipCreateFromHDC) createFromHDC;
    decltype(&flat::GdipDrawImageI) drawImageI;
    decltype(&flat::GdipDeleteGraphics) deleteGraphics;
    decltype(&flat::GdipDisposeImage) disposeImage;
    decltype(&flat::GdipCreateBitmapFromFile) createBitmapFromFile;
    decltype(&flat::GdipGetImageWidth) getImageWidth;
    decltype(&flat::GdipGetImageHeight) getImageHeight;
    decltype(&flat::GdipBitmapLockBits) bitmapLockBits;
    decltype(&flat::GdipBitmapUnlockBits) bitmapUnlockBits;
    decltype(&flat::GdipCreateBitmapFromScan0) createBitmapFromScan0;
};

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
static_assert(sizeof(BitmapData) == sizeof(Gdiplus::BitmapData), "bitmap data layout");
static_assert(offsetof(BitmapData, Scan0) == offsetof(Gdiplus::BitmapData, Scan0), "bitmap data layout");
static_assert(sizeof(ImagingRect) == sizeof(Gdiplus::Rect), "rectangle layout");
static_assert(kPixelFormat32bppARGB == PixelFormat32bppARGB, "pixel format");
static_assert(kImageLockModeRead == Gdiplus::ImageLockModeRead, "lock mode");
static_assert(sizeof(char16_t) == sizeof(WCHAR), "UTF-16 unit");

namespace {

Win32Imaging::Entries gEntries;

template <typename F>
bool Resolve(HMODULE module, const char* name, F* entry) {
    *entry = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return *entry != nullptr;
}

// A status for calls made while GDI+ is missing; GDI+'s own codes stop at 21.
constexpr int kNotLoaded = kImagingWin32Error;

}  // namespace

const Win32Imaging::Entries* Win32Imaging::entries() {
    if (m_Load == Load::NotTried) {
        m_Load = Load::Failed;
        // The system folder only: never the host's folder, the current directory or PATH.
        HMODULE module = LoadLibraryExW(L"gdiplus.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        Entries& e = gEntries;
        if (module && Resolve(module, "GdiplusStartup", &e.startup) &&
            Resolve(module, "GdiplusShutdown", &e.shutdown) &&
            Resolve(module, "GdipGetImageEncodersSize", &e.getImageEncodersSize) &&
            Resolve(module, "GdipGetImageEncoders", &e.getImageEncoders) &&
            Resolve(module, "GdipCreateBitmapFromGdiDib", &e.createBitmapFromGdiDib) &&
            Resolve(module, "GdipSaveImageToFile", &e.saveImageToFile) &&
            Resolve(module, "GdipCreateFromHDC", &e.createFromHDC) &&
            Resolve(module, "GdipDrawImageI", &e.drawImageI) &&
            Resolve(module, "GdipDeleteGraphics", &e.deleteGraphics) &&
            Resolve(module, "GdipDisposeImage", &e.disposeImage) &&
            Resolve(module, "GdipCreateBitmapFromFile", &e.createBitmapFromFile) &&
            Resolve(module, "GdipGetImageWidth", &e.getImageWidth) &&
            Resolve(module, "GdipGetImageHeight", &e.getImageHeight) &&
            Resolve(module, "GdipBitmapLockBits", &e.bitmapLockBits) &&
            Resolve(module, "GdipBitmapUnlockBits", &e.bitmapUnlockBits) &&
            Resolve(module, "GdipCreateBitmapFromScan0", &e.createBitmapFromScan0)) {
            m_Load = Load::Loaded;
        } else if (module) {
            FreeLibrary(module);
        }
    }
    return m_Load == Load::Loaded ? &gEntries : nullptr;
}

bool Win32Imaging::available() { return entries() != nullptr; }

int Win32Imaging::startup(uintptr_t* token, const ImagingStartupInput* input) {
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    return e->startup(reinterpret_cast<ULONG_PTR*>(token),
                      reinterpret_cast<const Gdiplus::GdiplusStartupInput*>(input), nullptr);
}

void Win32Imaging::shutdown(uintptr_t token) {
    // A token exists only if startup ran, so the entry points are there.
    if (const Entries* e = entries()) e->shutdown(token);
}

int Win32Imaging::imageEncodersSize(uint32_t* count, uint32_t* size) {
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    return e->getImageEncodersSize(reinterpret_cast<UINT*>(count), reinterpret_cast<UINT*>(size));
}

int Win32Imaging::imageEncoders(uint32_t count, uint32_t size, ImageCodecInfo* encoders) {
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    return e->getImageEncoders(count, size, reinterpret_cast<Gdiplus::ImageCodecInfo*>(encoders));
}

int Win32Imaging::createBitmapFromGdiDib(const BitmapInfoHeader* header, void* bits, GpImage* image) {
    *image = nullptr;
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    Gdiplus::GpBitmap* bitmap = nullptr;
    // A 32-bit DIB has no colour table, so the header alone is a complete BITMAPINFO.
    const int status = e->createBitmapFromGdiDib(reinterpret_cast<const BITMAPINFO*>(header), bits, &bitmap);
    *image = reinterpret_cast<GpImage>(static_cast<Gdiplus::GpImage*>(bitmap));
    return status;
}

int Win32Imaging::saveImageToFile(GpImage image, const char16_t* fileName, const Guid* encoder,
                                  const EncoderParameters* params) {
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    return e->saveImageToFile(
        reinterpret_cast<Gdiplus::GpImage*>(image), reinterpret_cast<const WCHAR*>(fileName),
        reinterpret_cast<const CLSID*>(encoder), reinterpret_cast<const Gdiplus::EncoderParameters*>(params));
}

int Win32Imaging::createFromHDC(Hdc dc, GpGraphics* graphics) {
    *graphics = nullptr;
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    Gdiplus::GpGraphics* g = nullptr;
    const int status = e->createFromHDC(reinterpret_cast<HDC>(dc), &g);
    *graphics = reinterpret_cast<GpGraphics>(g);
    return status;
}

int Win32Imaging::drawImageI(GpGraphics graphics, GpImage image, int x, int y) {
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    return e->drawImageI(reinterpret_cast<Gdiplus::GpGraphics*>(graphics),
                         reinterpret_cast<Gdiplus::GpImage*>(image), x, y);
}

int Win32Imaging::deleteGraphics(GpGraphics graphics) {
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    return e->deleteGraphics(reinterpret_cast<Gdiplus::GpGraphics*>(graphics));
}

int Win32Imaging::disposeImage(GpImage image) {
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    return e->disposeImage(reinterpret_cast<Gdiplus::GpImage*>(image));
}

int Win32Imaging::createBitmapFromFile(const char16_t* fileName, GpImage* image) {
    *image = nullptr;
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    Gdiplus::GpBitmap* bitmap = nullptr;
    const int status = e->createBitmapFromFile(reinterpret_cast<const WCHAR*>(fileName), &bitmap);
    *image = reinterpret_cast<GpImage>(static_cast<Gdiplus::GpImage*>(bitmap));
    return status;
}

int Win32Imaging::imageWidth(GpImage image, uint32_t* width) {
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    return e->getImageWidth(reinterpret_cast<Gdiplus::GpImage*>(image), reinterpret_cast<UINT*>(width));
}

int Win32Imaging::imageHeight(GpImage image, uint32_t* height) {
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    return e->getImageHeight(reinterpret_cast<Gdiplus::GpImage*>(image), reinterpret_cast<UINT*>(height));
}

// Every image the core makes is a bitmap (from a file or from pixels), so the casts below hold.
int Win32Imaging::bitmapLockBits(GpImage image, const ImagingRect* rect, uint32_t flags, int32_t format,
                                 BitmapData* data) {
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    return e->bitmapLockBits(
        reinterpret_cast<Gdiplus::GpBitmap*>(image), reinterpret_cast<const Gdiplus::GpRect*>(rect), flags,
        static_cast<Gdiplus::PixelFormat>(format), reinterpret_cast<Gdiplus::BitmapData*>(data));
}

int Win32Imaging::bitmapUnlockBits(GpImage image, BitmapData* data) {
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    return e->bitmapUnlockBits(reinterpret_cast<Gdiplus::GpBitmap*>(image),
                               reinterpret_cast<Gdiplus::BitmapData*>(data));
}

int Win32Imaging::createBitmapFromScan0(int width, int height, int stride, int32_t format, void* scan0,
                                        GpImage* image) {
    *image = nullptr;
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    Gdiplus::GpBitmap* bitmap = nullptr;
    const int status = e->createBitmapFromScan0(
        width, height, stride, static_cast<Gdiplus::PixelFormat>(format), static_cast<BYTE*>(scan0), &bitmap);
    *image = reinterpret_cast<GpImage>(static_cast<Gdiplus::GpImage*>(bitmap));
    return status;
}

}  // namespace vx
