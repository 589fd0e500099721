// The real imaging services: the GDI+ flat API of the system's gdiplus.dll.
//
// gdiplus.dll is not a KnownDLL, so importing it would let a gdiplus.dll planted beside the host run
// in its process as soon as this library loads. It is loaded instead on first use, from the system
// folder only, and its entry points are resolved by name.
#pragma once

#include "platform/win32/gdiplus_calls.h"

namespace vx {

class Win32Imaging : public GdiPlusCalls {
  public:
    // The module stays loaded until the process ends: freeing it from the loader's detach
    // notification could unload code that another module of the host still runs.
    ~Win32Imaging() override = default;

    bool available() override;
    int startup(uintptr_t* token, const ImagingStartupInput* input) override;
    void shutdown(uintptr_t token) override;
    int imageEncodersSize(uint32_t* count, uint32_t* size) override;
    int imageEncoders(uint32_t count, uint32_t size, ImageCodecInfo* encoders) override;
    int createBitmapFromGdiDib(const BitmapInfoHeader* header, void* bits, GpImage* image) override;
    int saveImageToFile(GpImage image, const char16_t* fileName, const Guid* encoder,
                        const EncoderParameters* params) override;
    int createFromHDC(Hdc dc, GpGraphics* graphics) override;
    int drawImageI(GpGraphics graphics, GpImage image, int x, int y) override;
    int deleteGraphics(GpGraphics graphics) override;
    int disposeImage(GpImage image) override;
    int createBitmapFromFile(const char16_t* fileName, GpImage* image) override;
    int imageWidth(GpImage image, uint32_t* width) override;
    int imageHeight(GpImage image, uint32_t* height) override;
    int bitmapLockBits(GpImage image, const ImagingRect* rect, uint32_t flags, int32_t format,
                       BitmapData* data) override;
    int bitmapUnlockBits(GpImage image, BitmapData* data) override;
    int createBitmapFromScan0(int width, int height, int stride, int32_t format, void* scan0,
                              GpImage* image) override;

    // The entry points used, resolved from the loaded module.
    struct Entries;

  private:
    // The resolved entry points, or null when gdiplus.dll or one of them is missing.
    const Entries* entries();

    enum class Load { kNotTried, kLoaded, kFailed };
    Load m_Load = Load::kNotTried;
};

}  // namespace vx
