// The real imaging services: the GDI+ flat API of gdiplus.dll.
#pragma once

#include "platform/imaging.h"

namespace vx {

class Win32Imaging : public Imaging {
  public:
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
};

}  // namespace vx
