// The lean in-memory desktop: one 1920 x 1080 screen at 32 bits per pixel that is also the only
// window. Captures read the screen, snapshots drawn back paint it, SaveJPG encodes with libjpeg-turbo.
// Nothing is logged and nothing fails on purpose: besides the screen, the desktop holds only the
// DCs, bitmaps and images the core has not given back yet, so its memory does not grow with calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/codecs/codec_imaging.h"
#include "platform/platform.h"

namespace vx {

class MemoryDesktop : public Display, public SystemServices, public ImagingCanvas {
  public:
    static constexpr int kWidth = 1920;
    static constexpr int kHeight = 1080;

    MemoryDesktop();
    MemoryDesktop(const MemoryDesktop&) = delete;
    MemoryDesktop& operator=(const MemoryDesktop&) = delete;

    Platform platform() { return Platform{*this, *this, imaging}; }
    CodecImaging imaging{*this};

    // --- ImagingCanvas ---
    bool isScreenDc(Hdc dc) override;
    bool paintImage(Hdc dc, int x, int y, const uint8_t* topRow, std::ptrdiff_t stride, int width,
                    int height) override;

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

    // --- SystemServices ---
    void messageBox(const char* text, const char* caption) override;
    void consoleWrite(const char* text) override;
    bool counterFrequency(uint64_t* frequency) override;
    uint64_t counterValue() override;
    int ansiToWide(const char* src, int srcLength, char16_t* dst, int dstCapacity) override;

  private:
    struct Free {
        void operator()(uint32_t* p) const { std::free(p); }
    };
    using Pixels = std::unique_ptr<uint32_t[], Free>;
    struct Dc {
        uintptr_t id;
        bool memory;
        uintptr_t bitmap, pen, brush;  // the objects selected
    };
    struct Bitmap {
        uintptr_t id;
        int width, height;
        Pixels pixels;  // 0x00RRGGBB, top row first
        bool selected;  // in a memory DC: GDI lets a bitmap be in one DC at a time
    };

    bool isWindow(Hwnd wnd) const { return wnd == m_Desktop; }
    // Copies `width` 32-bit pixels (bytes blue, green, red, x) to row y of the screen from column x,
    // clipped to the screen.
    void paintRow(int64_t x, int64_t y, const uint8_t* pixels, int width);
    uintptr_t newId() { return m_NextId += 0x10; }
    Hdc newDc(bool memory);
    Dc* findDc(Hdc dc);
    Bitmap* findBitmap(uintptr_t id);

    // Calloc'd: the pages of a black screen cost nothing until they are drawn on.
    Pixels m_Screen;
    // Handles count up from here in steps of 0x10, the desktop window's first (traces show it).
    uintptr_t m_NextId = 0x10000;
    Hwnd m_Desktop;
    std::vector<Dc> m_Dcs;
    std::vector<Bitmap> m_Bitmaps;
};

}  // namespace vx
