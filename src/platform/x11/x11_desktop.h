// The X11 desktop of libveskar.so, through XCB: window handles are X window ids, the desktop (a null
// handle) is the root window, captures read the screen with MIT-SHM (plain GetImage without it), and
// capture mode 1 reads a window's own pixmap through the Composite extension.
//
// The connection opens on the first call that needs it, never at load, and any X error or a lost
// connection fails the call with a reason (failureReason) instead of ending the host; after a loss,
// the next call connects again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <xcb/xcb.h>

#include "platform/codecs/codec_imaging.h"
#include "platform/platform.h"

namespace vx {

class X11Desktop : public Display, public SystemServices, public ImagingCanvas {
  public:
    X11Desktop() = default;
    ~X11Desktop() override;
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    Platform platform() { return Platform{*this, *this, imaging}; }
    CodecImaging imaging{*this};

    // --- Display ---
    Hwnd desktopWindow() override;
    bool windowRect(Hwnd wnd, Rect* out) override;
    bool clientRect(Hwnd wnd, Rect* out) override;
    bool clientToScreen(Hwnd wnd, Point* pt) override;
    int windowText(Hwnd wnd, char* buffer, int capacity) override;
    Hdc getDC(Hwnd wnd) override;
    Hdc getWindowDC(Hwnd wnd) override;
    int releaseDC(Hwnd wnd, Hdc dc) override;
    Hdc createCompatibleDC(Hdc dc) override;
    bool deleteDC(Hdc dc) override;
    GdiObject createCompatibleBitmap(Hdc dc, int width, int height) override;
    bool deleteObject(GdiObject obj) override;
    GdiObject selectObject(Hdc dc, GdiObject obj) override;
    bool bitBlt(Hdc dst, int x, int y, int width, int height, Hdc src, int srcX, int srcY) override;
    int getDIBits(Hdc dc, GdiObject bitmap, unsigned startLine, unsigned lines, void* bits,
                  BitmapInfo* info) override;
    unsigned systemPaletteEntries(Hdc dc, PaletteEntry* entries256) override;
    GdiObject stockObject(StockObject which) override;
    void setDCPenColor(Hdc dc, uint32_t colorref) override;
    void setDCBrushColor(Hdc dc, uint32_t colorref) override;
    bool rectangle(Hdc dc, int left, int top, int right, int bottom) override;
    bool ellipse(Hdc dc, int left, int top, int right, int bottom) override;
    bool printWindow(Hwnd wnd, Hdc dc, unsigned flags) override;
    bool isIconic(Hwnd wnd) override;
    bool isWindowVisible(Hwnd wnd) override;
    void endPrintWindow() override;
    const char* failureReason() override;
    bool finishesPixels() override { return true; }

    // --- SystemServices ---
    void messageBox(const char* text, const char* caption) override;
    void consoleWrite(const char* text) override;
    bool counterFrequency(uint64_t* frequency) override;
    uint64_t counterValue() override;
    int ansiToWide(const char* src, int srcLength, char16_t* dst, int dstCapacity) override;
    bool utf8Traces() override { return true; }

    // --- ImagingCanvas ---
    bool isScreenDc(Hdc dc) override;
    bool paintImage(Hdc dc, int x, int y, const uint8_t* topRow, std::ptrdiff_t stride, int width,
                    int height) override;

  private:
    struct Dc {
        uintptr_t id;
        bool memory;
        uint32_t drawable;       // window DCs: the window drawn into (the root for the screen)
        int32_t originX, originY;  // window DCs: the root position of the DC's (0, 0)
        uintptr_t bitmap, pen, brush;
        uint32_t penColor, brushColor;  // COLORREF
    };
    struct Bitmap {
        uintptr_t id;
        int width, height;
        std::vector<uint32_t> pixels;  // 32-bit pixels, top row first; empty while black
        bool inSegment;                // the pixels are still in the shared segment, at its start
        bool selected;
        // While inSegment: where the segment's segW x segH pixels lie in the bitmap; the rest is black.
        int segX = 0, segY = 0, segW = 0, segH = 0;
    };
    // Pixels the server returned: in the shared segment, or in a GetImage reply it owns.
    struct Image {
        const uint8_t* data = nullptr;
        int stride = 0;
        int bitsPerPixel = 0;
        void* reply = nullptr;
    };

    // Opens the connection when there is none; false with the reason when it cannot be had.
    bool connected();
    void disconnect();
    // Takes what an event says about the root (its size).
    void noteEvent(const xcb_generic_event_t* e);
    // Records why the call fails and returns false.
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Turns an X error or a missing reply of `request` into a reason (and a lost connection into
    // a closed one); returns false.
    bool replyFailed(xcb_generic_error_t* error, const char* request);
    // The X window of a handle: the root for null, else the id it carries (false when it cannot be one).
    bool xWindow(Hwnd wnd, uint32_t* out);
    // The ancestor of `window` just below the root (the window manager's frame), or the window.
    bool frameOf(uint32_t window, uint32_t* frame);
    bool geometry(uint32_t drawable, Rect* rect, int* border, int* depth);
    bool rootPosition(uint32_t window, int32_t x, int32_t y, Point* out);
    Hdc newWindowDc(uint32_t drawable);
    Dc* findDc(Hdc dc);
    Bitmap* findBitmap(uintptr_t id);
    uintptr_t newId() { return m_NextId += 0x10; }
    // Reads w x h pixels at (x, y) of a drawable (within it); the image stays valid until the next read.
    bool getImage(uint32_t drawable, int x, int y, int w, int h, Image* image);
    void freeImage(Image* image);
    bool ensureSegment(size_t bytes);
    void releaseSegment();
    // Moves the pixels a bitmap keeps in the segment into its own buffer, before the segment is reused.
    bool detachFromSegment();
    // Copies an image into a bitmap's rectangle as 32-bit pixels.
    bool store(Bitmap& bitmap, int x, int y, const Image& image, int w, int h);
    bool materialize(Bitmap& bitmap);
    // Rows of a bitmap's pixels, wherever they are.
    void copyRow(const Bitmap& bitmap, int row, uint32_t* out) const;
    uint32_t pixelOf(uint32_t colorref) const;
    bool drawShape(Hdc dc, bool ellipse, int left, int top, int right, int bottom);
    void unredirect();

    xcb_connection_t* m_Conn = nullptr;
    uint32_t m_Root = 0;
    int m_Depth = 0;
    // The root's size, kept up to date by its ConfigureNotify events (a screen resized by RandR).
    int m_RootWidth = 0, m_RootHeight = 0;
    uint32_t m_Gc = 0;
    bool m_HasShm = false;
    bool m_HasComposite = false;
    uint32_t m_NetWmName = 0, m_Utf8String = 0;
    // The shared segment, kept between calls and grown to the largest capture.
    int m_ShmId = -1;
    void* m_ShmAddr = nullptr;
    size_t m_ShmSize = 0;
    uint32_t m_ShmSeg = 0;
    uintptr_t m_SegmentOwner = 0;  // the bitmap whose pixels are in the segment
    // The window that capture mode 1 keeps redirected, and whether this client redirected it.
    uint32_t m_Redirected = 0;

    std::vector<Dc> m_Dcs;
    std::vector<Bitmap> m_Bitmaps;
    uintptr_t m_NextId = 0x10000;
    char m_Reason[256] = {};
    bool m_HasReason = false;
};

}  // namespace vx
