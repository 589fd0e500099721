// GDI+ as the native desktops provide it, through the picture codecs of this folder: sessions, an
// encoder list of two (JPEG, PNG), images over the caller's bits, saving them as JPEG or PNG files,
// images read from PNG, JPEG and GIF files, and drawing on the DCs of the desktop's canvas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/imaging.h"

namespace vx {

// Where a native desktop lets images be drawn: its window and screen DCs.
class ImagingCanvas {
  public:
    virtual ~ImagingCanvas() = default;
    // Whether `dc` is a live DC of the screen or of a window (not a memory DC).
    virtual bool isScreenDc(Hdc dc) = 0;
    // Draws `height` rows of `width` 32-bit pixels (bytes blue, green, red, x; `stride` bytes from one
    // row to the next) with their top-left corner at (x, y) of the DC, clipped to what it covers.
    virtual bool paintImage(Hdc dc, int x, int y, const uint8_t* topRow, std::ptrdiff_t stride, int width,
                            int height) = 0;
};

// GDI+ as far as the library uses it: sessions, an encoder list of two (JPEG, PNG), images over the
// caller's bits, saving them as JPEG or PNG files and drawing them on the screen, and images read
// from PNG, JPEG and GIF files (through the codecs of platform/codecs/).
class CodecImaging : public Imaging {
  public:
    explicit CodecImaging(ImagingCanvas& canvas) : m_Canvas(canvas) {}
    CodecImaging(const CodecImaging&) = delete;
    CodecImaging& operator=(const CodecImaging&) = delete;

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

  private:
    // An image reads the caller's bits until it is disposed of, as GDI+ does for a DIB (argb false:
    // the fourth bytes are undefined) or for pixels 0xAARRGGBB (argb true). An image of a file keeps
    // only its name and header; its pixels are decoded while it is locked.
    struct Image {
        uintptr_t id;
        const uint8_t* topRow;
        std::ptrdiff_t stride;
        int width, height;
        bool argb = false;
        std::string path;
        int format = 0;  // codecs::PictureFormat of a file's image
        std::vector<uint32_t> locked;
    };
    struct Graphics {
        uintptr_t id;
        Hdc dc;
    };

    Image* findImage(GpImage image);

    ImagingCanvas& m_Canvas;
    int m_Sessions = 0;
    std::vector<Image> m_Images;
    std::vector<Graphics> m_Graphics;
    uintptr_t m_NextId = 0x7000000;
};

}  // namespace vx
