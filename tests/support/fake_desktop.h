// The test desktop: a scripted, recording stand-in for the Win32 calls beneath the Windows screen and
// pictures (src/platform/win32/gdi_backend.h), which the unit tests run on natively.
//
// Windows are rectangles over one screen surface (no occlusion); captures read the screen at the
// chosen depth (32, 16 or 8 bits per pixel with a palette). Every operation can be made to fail,
// every call, drawing and message box is logged, and the performance counter is set by the test.
// What ships is the real system's calls (Veskar.dll) or a Linux desktop, which keep none of this.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/gdi_backend.h"
#include "support/fake_imaging.h"

namespace vx {

// A PALETTEENTRY.
struct PaletteEntry {
    uint8_t red = 0, green = 0, blue = 0, flags = 0;
};

class FakeDesktop : public Win32Calls, public SystemServices {
  public:
    // Operations that can be made to fail.
    enum class Op {
        WindowRect,
        ClientRect,
        ClientToScreen,
        GetDC,
        GetWindowDC,
        CreateCompatibleDC,
        CreateCompatibleBitmap,
        SelectObject,
        BitBlt,
        GetDIBitsFormat,
        GetDIBitsRead,
        CounterFrequency,
        AnsiToWide,
        PrintWindow,
    };

    struct Drawing {
        std::string shape;  // "rectangle" or "ellipse"
        Hwnd wnd;           // null for the screen DC
        bool clientDc;      // client-area DC (false: whole-window or screen DC)
        Rect rect;
        uint32_t penColor;  // COLORREF
        bool filled;        // DC brush selected (else the hollow brush)
        uint32_t brushColor;
    };

    struct ShownBox {
        std::string text;
        std::string caption;
    };

    explicit FakeDesktop(int width = 1920, int height = 1080, int bitsPerPixel = 32);
    ~FakeDesktop() override;

    Platform platform() { return Platform{screen, pictures, *this}; }

    // The GDI+ calls, drawing on this desktop.
    FakeImaging imaging{*this};

    // The Windows screen, counting the calls that let go of own-content captures.
    struct CountingScreen : GdiScreen {
        CountingScreen(FakeDesktop& desk) : GdiScreen(desk, desk.pictures), m_Desk(desk) {}
        void endOwnContent() override { ++m_Desk.printEnds; }
        FakeDesktop& m_Desk;
    };
    // The Windows pictures and screen, made of this desktop's calls.
    GdiPlusPictures pictures{*this, imaging};
    CountingScreen screen{*this};

    // --- scripting ---
    // Adds a window; both rectangles in screen coordinates (right and bottom exclusive, as Windows).
    Hwnd addWindow(Rect windowRect, Rect clientScreenRect, std::string title = "");
    // The handle then names no window: geometry requests and DCs fail for it.
    void destroyWindow(Hwnd wnd);
    void setScreenPixel(int x, int y, uint32_t rgb);
    uint32_t screenPixel(int x, int y) const;
    // The screen rectangle a live window, client or screen DC draws on; false for other DCs.
    bool dcScreenArea(Hdc dc, Rect* area) const;
    // What printWindow draws for `wnd`: its own content, row by row over its whole-window rectangle
    // (0x00RRGGBB), whatever the screen shows. Without one, printWindow draws what the screen shows.
    void setOwnContent(Hwnd wnd, std::vector<uint32_t> pixels);
    // Windows that isIconic, or not isWindowVisible, reports.
    std::vector<Hwnd> iconic, hidden;
    // The flags of every printWindow call, in order; and the number of times own-content captures
    // were let go.
    std::vector<unsigned> printFlags;
    int printEnds = 0;
    // Fills screen pixels [left, right) x [top, bottom).
    void fillScreen(Rect r, uint32_t rgb);
    int screenWidth() const { return m_Width; }
    int screenHeight() const { return m_Height; }
    // Display depth for captures: 32, 24, 16 or 8.
    void setDepth(int bitsPerPixel) { m_Depth = bitsPerPixel; }
    PaletteEntry palette[256];

    // CreateCompatibleBitmap refuses bitmaps larger than this many bytes at the display depth, as
    // GDI refuses sizes it cannot allocate.
    uint64_t maxBitmapBytes = uint64_t{1} << 28;
    // When not zero, the format request (GetDIBits without bits) reports this size instead of the
    // bitmap's own, like a display driver that does not honour the requested size.
    int reportedBitmapWidth = 0;
    int reportedBitmapHeight = 0;

    // Fails every call of `op` after `successes` more successful ones, until clearFailures().
    void failAfter(Op op, int successes = 0);
    void clearFailures();

    // Number of DCs and bitmaps created and not yet released or deleted.
    int liveDCs() const;
    int liveBitmaps() const;
    // Calls that broke the rules (deleting a bitmap still selected, releasing a DC twice, ...).
    std::vector<std::string> misuse;
    // Every display call made, by name, in order.
    std::vector<std::string> calls;

    std::vector<Drawing> drawings;
    std::vector<ShownBox> messageBoxes;
    std::string console;

    // Performance counter: each read returns `counter`, then adds `counterStep` to it.
    uint64_t frequency = 10'000'000;
    uint64_t counter = 1'000'000;
    uint64_t counterStep = 0;

    // --- Win32Calls ---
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
    bool counterFrequency(uint64_t* out) override;
    uint64_t counterValue() override;
    int ansiToWide(const char* src, int srcLength, char16_t* dst, int dstCapacity) override;

  private:
    struct Window {
        Rect rect;
        Rect client;
        std::string title;
        std::vector<uint32_t> own;  // setOwnContent
    };
    struct Bitmap {
        int width = 0, height = 0, depth = 32;
        std::vector<uint32_t> pixels;  // 0x00RRGGBB, or palette indexes at depth 8
        int selectedIn = 0;            // DCs it is selected into
    };
    enum class DcKind { Screen, Window, Client, Memory };
    struct Dc {
        DcKind kind;
        Hwnd wnd = nullptr;
        uintptr_t bitmap = 0;  // selected bitmap id, 0 for the DC's default
        uintptr_t pen = 0, brush = 0;
        uint32_t penColor = 0, brushColor = 0xFFFFFF;
    };

    bool failing(Op op);
    Window* findWindow(Hwnd wnd);
    Dc* findDc(Hdc dc);
    Hdc newDc(DcKind kind, Hwnd wnd);
    // Screen position of the DC's origin.
    Point dcOrigin(const Dc& dc) const;
    uint32_t toDepth(uint32_t rgb, int depth) const;
    void draw(Hdc dc, const char* shape, int l, int t, int r, int b);

    int m_Width, m_Height, m_Depth;
    std::vector<uint32_t> m_Screen;
    Hwnd m_Desktop;
    std::map<uintptr_t, Window> m_Windows;
    std::map<uintptr_t, Dc> m_Dcs;
    std::map<uintptr_t, Bitmap> m_Bitmaps;
    std::map<Op, int> m_Failures;  // op -> successes left before it fails
    uintptr_t m_NextId = 0x10000;
};

}  // namespace vx
