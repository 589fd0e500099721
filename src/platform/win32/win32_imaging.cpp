/*
 * Wraps the GDI+ flat API of gdiplus.dll behind the GdiPlusCalls interface, reaching it only
 * through function pointers resolved at run time. The first call of any method runs entries(),
 * which loads the module from the system folder and resolves all sixteen names, then records the
 * outcome in m_Load so the attempt is made at most once per object. Each wrapper then either
 * returns kNotLoaded or casts its vx records and handles to the GDI+ types and returns GDI+'s
 * status unchanged. The static_asserts tie those casts to the SDK layouts. The pointer table is
 * shared by the whole file, while the load state belongs to each object.
 */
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
    // Each member has the exact pointer type of the SDK function it holds, so a call through it is
    // checked against that function's parameters and calling convention.
    decltype(&Gdiplus::GdiplusStartup) m_Startup;
    decltype(&Gdiplus::GdiplusShutdown) m_Shutdown;
    decltype(&flat::GdipGetImageEncodersSize) m_GetImageEncodersSize;
    decltype(&flat::GdipGetImageEncoders) m_GetImageEncoders;
    decltype(&flat::GdipCreateBitmapFromGdiDib) m_CreateBitmapFromGdiDib;
    decltype(&flat::GdipSaveImageToFile) m_SaveImageToFile;
    decltype(&flat::GdipCreateFromHDC) m_CreateFromHdc;
    decltype(&flat::GdipDrawImageI) m_DrawImageI;
    decltype(&flat::GdipDeleteGraphics) m_DeleteGraphics;
    decltype(&flat::GdipDisposeImage) m_DisposeImage;
    decltype(&flat::GdipCreateBitmapFromFile) m_CreateBitmapFromFile;
    decltype(&flat::GdipGetImageWidth) m_GetImageWidth;
    decltype(&flat::GdipGetImageHeight) m_GetImageHeight;
    decltype(&flat::GdipBitmapLockBits) m_BitmapLockBits;
    decltype(&flat::GdipBitmapUnlockBits) m_BitmapUnlockBits;
    decltype(&flat::GdipCreateBitmapFromScan0) m_CreateBitmapFromScan0;
};

// Our records are handed to GDI+ as they are, so they must match its layouts exactly.
static_assert(sizeof(Guid) == sizeof(CLSID), "class id size");
// Size alone would not catch reordered fields, so each record passed by pointer also has one
// field's offset compared.
static_assert(sizeof(ImagingStartupInput) == sizeof(Gdiplus::GdiplusStartupInput), "startup input layout");
static_assert(offsetof(ImagingStartupInput, m_SuppressExternalCodecs) ==
                  offsetof(Gdiplus::GdiplusStartupInput, SuppressExternalCodecs),
              "startup input layout");
static_assert(sizeof(ImageCodecInfo) == sizeof(Gdiplus::ImageCodecInfo), "codec record layout");
static_assert(offsetof(ImageCodecInfo, m_MimeType) == offsetof(Gdiplus::ImageCodecInfo, MimeType),
              "codec record layout");
static_assert(sizeof(EncoderParameter) == sizeof(Gdiplus::EncoderParameter), "encoder parameter layout");
static_assert(offsetof(EncoderParameter, m_Value) == offsetof(Gdiplus::EncoderParameter, Value),
              "encoder parameter layout");
static_assert(sizeof(EncoderParameters) == sizeof(Gdiplus::EncoderParameters), "encoder parameters layout");
static_assert(offsetof(EncoderParameters, m_Parameter) == offsetof(Gdiplus::EncoderParameters, Parameter),
              "encoder parameters layout");
static_assert(sizeof(BitmapInfoHeader) == sizeof(BITMAPINFOHEADER), "bitmap header layout");
// startup hands its uintptr_t token pointer to GDI+ as a ULONG_PTR pointer, which needs equal
// sizes.
static_assert(sizeof(uintptr_t) == sizeof(ULONG_PTR), "token size");
static_assert(sizeof(BitmapData) == sizeof(Gdiplus::BitmapData), "bitmap data layout");
static_assert(offsetof(BitmapData, m_Scan0) == offsetof(Gdiplus::BitmapData, Scan0), "bitmap data layout");
static_assert(sizeof(ImagingRect) == sizeof(Gdiplus::Rect), "rectangle layout");
// The format and lock-mode values are passed to bitmapLockBits as plain integers, so the vx
// constants must equal the SDK's.
static_assert(kPixelFormat32bppARGB == PixelFormat32bppARGB, "pixel format");
static_assert(kImageLockModeRead == Gdiplus::ImageLockModeRead, "lock mode");
// File names are passed on as WCHAR strings without conversion.
static_assert(sizeof(char16_t) == sizeof(WCHAR), "UTF-16 unit");

namespace {

// Filled by entries(). It is read only once m_Load is kLoaded, because a resolve that stops
// partway can leave some members set and others null.
Win32Imaging::Entries gEntries;

// GetProcAddress returns a generic FARPROC; the detour through void* gives the typed pointer. A
// false result for a missing name stops the && chain in entries() at the first miss.
template <typename F>
bool resolve(HMODULE module, const char* name, F* entry) {
    *entry = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return *entry != nullptr;
}

// A status for calls made while GDI+ is missing; GDI+'s own codes stop at 21.
constexpr int kNotLoaded = kImagingWin32Error;

}  // namespace

// m_Load becomes kFailed before anything is tried, so a failed or partial attempt is never
// repeated and later calls just return null. Only when every name resolves does it become kLoaded.
const Win32Imaging::Entries* Win32Imaging::entries() {
    if (m_Load == Load::kNotTried) {
        m_Load = Load::kFailed;
        // The system folder only: never the host's folder, the current directory or PATH.
        HMODULE module = LoadLibraryExW(L"gdiplus.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        Entries& e = gEntries;
        if (module && resolve(module, "GdiplusStartup", &e.m_Startup) &&
            resolve(module, "GdiplusShutdown", &e.m_Shutdown) &&
            resolve(module, "GdipGetImageEncodersSize", &e.m_GetImageEncodersSize) &&
            resolve(module, "GdipGetImageEncoders", &e.m_GetImageEncoders) &&
            resolve(module, "GdipCreateBitmapFromGdiDib", &e.m_CreateBitmapFromGdiDib) &&
            resolve(module, "GdipSaveImageToFile", &e.m_SaveImageToFile) &&
            resolve(module, "GdipCreateFromHDC", &e.m_CreateFromHdc) &&
            resolve(module, "GdipDrawImageI", &e.m_DrawImageI) &&
            resolve(module, "GdipDeleteGraphics", &e.m_DeleteGraphics) &&
            resolve(module, "GdipDisposeImage", &e.m_DisposeImage) &&
            resolve(module, "GdipCreateBitmapFromFile", &e.m_CreateBitmapFromFile) &&
            resolve(module, "GdipGetImageWidth", &e.m_GetImageWidth) &&
            resolve(module, "GdipGetImageHeight", &e.m_GetImageHeight) &&
            resolve(module, "GdipBitmapLockBits", &e.m_BitmapLockBits) &&
            resolve(module, "GdipBitmapUnlockBits", &e.m_BitmapUnlockBits) &&
            resolve(module, "GdipCreateBitmapFromScan0", &e.m_CreateBitmapFromScan0)) {
            m_Load = Load::kLoaded;
        } else if (module) {
            // The module is released only on failure. On success it stays loaded because the table
            // points into it.
            FreeLibrary(module);
        }
    }
    return m_Load == Load::kLoaded ? &gEntries : nullptr;
}

// Triggers the load on its first call, so one check here tells whether any other method can work.
bool Win32Imaging::available() { return entries() != nullptr; }

// The startup output argument is passed null. The result is GDI+'s status (0 for Ok), or
// kNotLoaded.
int Win32Imaging::startup(uintptr_t* token, const ImagingStartupInput* input) {
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    return e->m_Startup(reinterpret_cast<ULONG_PTR*>(token),
                        reinterpret_cast<const Gdiplus::GdiplusStartupInput*>(input), nullptr);
}

void Win32Imaging::shutdown(uintptr_t token) {
    // A token exists only if startup ran, so the entry points are there.
    if (const Entries* e = entries()) e->m_Shutdown(token);
}

// GDI+ reports the encoder count and the byte size their records need, strings included, so the
// buffer given to imageEncoders must be `size` bytes, not `count` records.
int Win32Imaging::imageEncodersSize(uint32_t* count, uint32_t* size) {
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    return e->m_GetImageEncodersSize(reinterpret_cast<UINT*>(count), reinterpret_cast<UINT*>(size));
}

int Win32Imaging::imageEncoders(uint32_t count, uint32_t size, ImageCodecInfo* encoders) {
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    return e->m_GetImageEncoders(count, size, reinterpret_cast<Gdiplus::ImageCodecInfo*>(encoders));
}

// *image is cleared before the load check, so on kNotLoaded or a failed call the caller still sees
// null. The bitmap is upcast to GpImage before the opaque cast, so the handle works with
// disposeImage and the other image calls.
int Win32Imaging::createBitmapFromGdiDib(const BitmapInfoHeader* header, void* bits, GpImage* image) {
    *image = nullptr;
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    Gdiplus::GpBitmap* bitmap = nullptr;
    // A 32-bit DIB has no colour table, so the header alone is a complete BITMAPINFO.
    const int status =
        e->m_CreateBitmapFromGdiDib(reinterpret_cast<const BITMAPINFO*>(header), bits, &bitmap);
    *image = reinterpret_cast<GpImage>(static_cast<Gdiplus::GpImage*>(bitmap));
    return status;
}

// `encoder` is a codec class id as found in an ImageCodecInfo record returned by imageEncoders.
int Win32Imaging::saveImageToFile(GpImage image, const char16_t* fileName, const Guid* encoder,
                                  const EncoderParameters* params) {
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    return e->m_SaveImageToFile(
        reinterpret_cast<Gdiplus::GpImage*>(image), reinterpret_cast<const WCHAR*>(fileName),
        reinterpret_cast<const CLSID*>(encoder), reinterpret_cast<const Gdiplus::EncoderParameters*>(params));
}

// As with the image creators, the handle is nulled first so every failure leaves null.
int Win32Imaging::createFromHDC(Hdc dc, GpGraphics* graphics) {
    *graphics = nullptr;
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    Gdiplus::GpGraphics* g = nullptr;
    const int status = e->m_CreateFromHdc(reinterpret_cast<HDC>(dc), &g);
    *graphics = reinterpret_cast<GpGraphics>(g);
    return status;
}

// x and y are the image's top-left corner in the graphics' coordinates.
int Win32Imaging::drawImageI(GpGraphics graphics, GpImage image, int x, int y) {
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    return e->m_DrawImageI(reinterpret_cast<Gdiplus::GpGraphics*>(graphics),
                           reinterpret_cast<Gdiplus::GpImage*>(image), x, y);
}

// Releases a handle made by createFromHDC.
int Win32Imaging::deleteGraphics(GpGraphics graphics) {
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    return e->m_DeleteGraphics(reinterpret_cast<Gdiplus::GpGraphics*>(graphics));
}

// Releases an image made by any of the three bitmap creators.
int Win32Imaging::disposeImage(GpImage image) {
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    return e->m_DisposeImage(reinterpret_cast<Gdiplus::GpImage*>(image));
}

// The status is returned unchanged, and *image stays null unless GDI+ produced a bitmap.
int Win32Imaging::createBitmapFromFile(const char16_t* fileName, GpImage* image) {
    *image = nullptr;
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    Gdiplus::GpBitmap* bitmap = nullptr;
    const int status = e->m_CreateBitmapFromFile(reinterpret_cast<const WCHAR*>(fileName), &bitmap);
    *image = reinterpret_cast<GpImage>(static_cast<Gdiplus::GpImage*>(bitmap));
    return status;
}

// GDI+ writes through a UINT pointer, which is 32 bits on Windows like uint32_t.
int Win32Imaging::imageWidth(GpImage image, uint32_t* width) {
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    return e->m_GetImageWidth(reinterpret_cast<Gdiplus::GpImage*>(image), reinterpret_cast<UINT*>(width));
}

int Win32Imaging::imageHeight(GpImage image, uint32_t* height) {
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    return e->m_GetImageHeight(reinterpret_cast<Gdiplus::GpImage*>(image), reinterpret_cast<UINT*>(height));
}

// Every image the core makes is a bitmap (from a file or from pixels), so the casts below hold.
int Win32Imaging::bitmapLockBits(GpImage image, const ImagingRect* rect, uint32_t flags, int32_t format,
                                 BitmapData* data) {
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    return e->m_BitmapLockBits(
        reinterpret_cast<Gdiplus::GpBitmap*>(image), reinterpret_cast<const Gdiplus::GpRect*>(rect), flags,
        static_cast<Gdiplus::PixelFormat>(format), reinterpret_cast<Gdiplus::BitmapData*>(data));
}

// Pairs with a successful bitmapLockBits and takes the same data record.
int Win32Imaging::bitmapUnlockBits(GpImage image, BitmapData* data) {
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    return e->m_BitmapUnlockBits(reinterpret_cast<Gdiplus::GpBitmap*>(image),
                                 reinterpret_cast<Gdiplus::BitmapData*>(data));
}

// `stride` is the byte distance from one row's start to the next, and `format` is a GDI+ pixel
// format such as kPixelFormat32bppARGB.
int Win32Imaging::createBitmapFromScan0(int width, int height, int stride, int32_t format, void* scan0,
                                        GpImage* image) {
    *image = nullptr;
    const Entries* e = entries();
    if (!e) return kNotLoaded;
    Gdiplus::GpBitmap* bitmap = nullptr;
    const int status = e->m_CreateBitmapFromScan0(
        width, height, stride, static_cast<Gdiplus::PixelFormat>(format), static_cast<BYTE*>(scan0), &bitmap);
    *image = reinterpret_cast<GpImage>(static_cast<Gdiplus::GpImage*>(bitmap));
    return status;
}

}  // namespace vx
