// The test desktop's imaging services: GDI+ as far as the library uses it. Sessions, images and
// graphics are tracked, the encoder list is scripted, the JPEG encoder writes real files (through
// libjpeg-turbo) and drawing paints the fake desktop's screen. Every operation can be made to fail.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/gdiplus_calls.h"

namespace vx {

class FakeDesktop;

// The class ids GDI+ gives its other built-in codecs (JPEG's and PNG's are in gdiplus_calls.h).
inline constexpr Guid kBmpEncoderClsid = {
    0x557cf400, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
inline constexpr Guid kGifEncoderClsid = {
    0x557cf402, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
inline constexpr Guid kTiffEncoderClsid = {
    0x557cf405, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};

class FakeImaging : public GdiPlusCalls {
  public:
    // Operations that can be made to fail.
    enum class Op {
        Startup,
        EncodersSize,
        Encoders,
        CreateBitmap,
        Save,
        CreateGraphics,
        DrawImage,
        OpenFile,
        LockBits,
        CreateFromScan0
    };

    struct Encoder {
        Guid clsid;
        std::u16string mimeType;
        std::u16string codecName;
    };

    // One call of saveImageToFile, as it was asked.
    struct Save {
        std::string path;  // the UTF-16 name narrowed unit by unit
        Guid encoder;
        uint32_t parameterCount = 0;
        bool hasQuality = false;
        int32_t quality = 0;
        int status = 0;
    };

    // One call of drawImageI that reached the screen.
    struct Draw {
        Hdc dc;
        int x, y, width, height;
    };

    explicit FakeImaging(FakeDesktop& desktop);
    ~FakeImaging() override;
    FakeImaging(const FakeImaging&) = delete;
    FakeImaging& operator=(const FakeImaging&) = delete;

    // --- scripting ---
    // The encoder list, in GDI+'s order: BMP, JPEG, GIF, TIFF, PNG.
    std::vector<Encoder> encoders;
    // Fails every call of `op` after `successes` more successful ones, until clearFailures().
    void failAfter(Op op, int successes = 0);
    void clearFailures();
    // GDI+ that cannot be loaded: available() is false; the library must call nothing else.
    bool missing = false;
    int liveSessions() const { return static_cast<int>(m_Sessions.size()); }
    int liveImages() const { return static_cast<int>(m_Images.size()); }
    int liveGraphics() const { return static_cast<int>(m_Graphics.size()); }
    // Every call made, by name, in order.
    std::vector<std::string> calls;
    // Calls that broke the rules (unknown handles, a name without terminator, a released DC, ...).
    std::vector<std::string> misuse;
    std::vector<Save> saves;
    std::vector<Draw> draws;
    // The header of the last image made.
    BitmapInfoHeader lastHeader;
    // Called at each shutdown, before the session ends.
    std::function<void()> onShutdown;

    // --- Imaging ---
    bool available() override { return !missing; }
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

    // Scripted size of the next images read from files (0: the file's own); the pixels of a
    // scripted size are all 0xFF808080. Lets a test reach the size checks without a huge file.
    uint32_t scriptedWidth = 0, scriptedHeight = 0;
    int liveLocks() const { return m_Locks; }

    // The longest file name saveImageToFile accepts, in UTF-16 units without the terminator.
    static constexpr int kMaxPath = 1023;

  private:
    // An image keeps the caller's bits, as GDI+ does for a DIB (argb: pixels 0xAARRGGBB from
    // createBitmapFromScan0). An image of a file keeps its name and header; its pixels are decoded
    // while it is locked.
    struct Image {
        const uint8_t* topRow = nullptr;
        std::ptrdiff_t stride = 0;
        int width = 0, height = 0;
        bool argb = false;
        std::string path;
        int format = 0;
        bool scripted = false;
        std::vector<uint32_t> locked;
    };

    bool failing(Op op);
    uint32_t encodersSize() const;
    uint32_t pixel(const Image& img, int x, int y) const;

    FakeDesktop& m_Desktop;
    std::set<uintptr_t> m_Sessions;
    std::map<uintptr_t, Image> m_Images;
    std::map<uintptr_t, Hdc> m_Graphics;
    std::map<Op, int> m_Failures;
    uintptr_t m_NextId = 0x7000000;
    int m_Locks = 0;
};

}  // namespace vx
