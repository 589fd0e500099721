// Capture through the real DLL under Wine: a window showing a known pattern captured client-only and
// whole, the desktop's whole area, the 16-bit mask and 8-bit palette paths on real GDI, the green
// SetHWnd outline read back from the screen, and a soak that must not leak GDI objects.
#include <windows.h>

#include <string>
#include <vector>

#include "dll_host.h"

namespace dlltest {
namespace {

constexpr int kW = 37;  // odd: an 8-bit read pads each row with 3 bytes
constexpr int kH = 23;

int depth() {
    static const int bpp = screenDepth();
    return bpp;
}

uint32_t patternColor(int c, int r) {
    return static_cast<uint32_t>(((c * 37 + r * 5) & 0xFF) << 16 | ((r * 53 + c * 3) & 0xFF) << 8 |
                                 (((c + r) * 11) & 0xFF));
}

std::vector<uint32_t> pattern(int w, int h) {
    std::vector<uint32_t> p(static_cast<size_t>(w) * h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) p[static_cast<size_t>(r) * w + c] = patternColor(c, r);
    return p;
}

std::vector<uint32_t> manyColours(int w, int h) {
    std::vector<uint32_t> colours(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = static_cast<uint32_t>(i * 0x010307u * 7u) & 0xFFFFFF;
    return colours;
}

// What the display shows at (x, y) of `wnd`'s client area (of the screen when null), as a capture
// delivers it: at 16 bits per pixel the low bits of each channel are cleared. For windows it is the
// reference at 8 bits, where Wine's rendering does not follow GetNearestColor (displayed()).
uint32_t shown(HWND wnd, int x, int y) {
    HDC dc = GetDC(wnd);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(wnd, dc);
    const uint32_t rgb = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    return depth() == 16 ? rgb & 0xF8F8F8 : rgb;
}

// GDI's own 32-bit reading of a client (or screen) rectangle, cleaned up as a capture is: the
// reference for the library's 16-bit mask and 8-bit palette expansion where GetPixel reads
// elsewhere (Wine's screen DC at 8 bits reads the X server's colours).
std::vector<uint32_t> gdiReading(HWND wnd, int x, int y, int w, int h) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    HDC dc = GetDC(wnd);
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, dc, x, y, SRCCOPY);
    SelectObject(memory, previous);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    GetDIBits(memory, bitmap, 0, h, px.data(), &bi, DIB_RGB_COLORS);
    DeleteDC(memory);
    DeleteObject(bitmap);
    ReleaseDC(wnd, dc);
    for (uint32_t& v : px) v &= depth() == 16 ? 0xF8F8F8u : 0xFFFFFFu;
    return px;
}

// The clean-up every capture owes: no pixel has a top byte, and at 16 bits none has the low three
// bits of a channel (b16Bits masking).
void expectDepthRules(const unsigned* px, size_t count) {
    const unsigned mask = depth() == 16 ? 0xFF070707u : 0xFF000000u;
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(px[i] & mask, 0u) << std::hex << px[i];
}

class DllCapture : public DllTest {
  protected:
    // Slot n against the window: pixel (c, r) of the slot is client pixel (c + dc, r + dr), which
    // shows the pattern (as the display can show it).
    void expectPattern(int n, HWND wnd, int w, int h, int dc = 0, int dr = 0) {
        int size = 0;
        const unsigned* px = api.GetRawData(n, &size);
        ASSERT_NE(px, nullptr);
        ASSERT_EQ(size, w * h * 4);
        expectDepthRules(px, static_cast<size_t>(w) * h);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                ASSERT_EQ(px[r * w + c], shown(wnd, c + dc, r + dr)) << "pixel " << c << "," << r;
                if (depth() != 8) {
                    ASSERT_EQ(px[r * w + c], displayed(patternColor(c + dc, r + dr)));
                }
            }
    }
};

TEST_F(DllCapture, ClientAreaOfAPatternWindow) {
    PatternWindow win(60, 70, kW, kH, "Veskar capture");
    win.show(pattern(kW, kH));
    api.SetHWnd(win.hwnd(), 1);
    ASSERT_EQ(api.SnapShot(0, 0, kW - 1, kH - 1, 1), 1);
    expectPattern(1, win.hwnd(), kW, kH);
    EXPECT_EQ(api.VxGetPixel(kW - 1, kH - 1, 1), static_cast<int>(shown(win.hwnd(), kW - 1, kH - 1)));
    EXPECT_EQ(api.VxGetPixel(kW, 0, 1), -1);
    // A rectangle inside the client area: window coordinates of the slot.
    ASSERT_EQ(api.SnapShot(5, 3, 14, 9, 2), 1);
    expectPattern(2, win.hwnd(), 10, 7, 5, 3);
    EXPECT_EQ(api.VxGetPixel(5, 3, 2), static_cast<int>(shown(win.hwnd(), 5, 3)));
    // The whole client area is one column and one row more than the window has (Windows may
    // have widened the window to fit its caption).
    RECT cr;
    GetClientRect(win.hwnd(), &cr);
    ASSERT_EQ(api.SnapShot(0, 0, 0, 0, 3), 1);
    int size = 0;
    api.GetRawData(3, &size);
    EXPECT_EQ(size, (cr.right + 1) * (cr.bottom + 1) * 4);
    EXPECT_EQ(api.SnapShot(0, 0, cr.right, cr.bottom, 4), 1);
    EXPECT_EQ(api.SnapShot(0, 0, cr.right + 1, 0, 4), 0);  // not big enough
    EXPECT_NE(api.GetRawData(1, nullptr), nullptr);
}

TEST_F(DllCapture, WholeWindowCoordinatesIncludeTheFrame) {
    PatternWindow win(80, 90, kW, kH, "Veskar whole");
    win.show(pattern(kW, kH));
    api.SetHWnd(win.hwnd(), 0);
    const POINT o = clientOffset(win.hwnd());
    ASSERT_GT(o.y, 0);  // the caption
    ASSERT_EQ(api.SnapShot(o.x, o.y, o.x + kW - 1, o.y + kH - 1, 1), 1);
    expectPattern(1, win.hwnd(), kW, kH);
    EXPECT_EQ(api.VxGetPixel(o.x + 2, o.y + 1, 1), static_cast<int>(shown(win.hwnd(), 2, 1)));

    RECT wr;
    GetWindowRect(win.hwnd(), &wr);
    ASSERT_EQ(api.SnapShot(0, 0, 0, 0, 2), 1);
    int size = 0;
    api.GetRawData(2, &size);
    EXPECT_EQ(size, (wr.right - wr.left + 1) * (wr.bottom - wr.top + 1) * 4);
}

TEST_F(DllCapture, ManyColoursThroughTheDepthPaths) {
    PatternWindow win(100, 100, 256, 64, "Veskar colours");
    const std::vector<uint32_t> colours = manyColours(256, 64);
    win.show(colours);
    api.SetHWnd(win.hwnd(), 1);
    ASSERT_EQ(api.SnapShot(0, 0, 255, 63, 7), 1);
    int size = 0;
    const unsigned* px = api.GetRawData(7, &size);
    ASSERT_EQ(size, 256 * 64 * 4);
    expectDepthRules(px, 256 * 64);
    EXPECT_EQ(std::vector<uint32_t>(px, px + 256 * 64), gdiReading(win.hwnd(), 0, 0, 256, 64));
    for (int i = 0; i < 256 * 64; i += 7) {
        ASSERT_EQ(px[i], shown(win.hwnd(), i % 256, i / 256)) << i;
        if (depth() != 8) {
            ASSERT_EQ(px[i], displayed(colours[i])) << i;
        }
    }
}

TEST_F(DllCapture, DesktopWholeArea) {
    // Painted straight onto the screen: under Wine the desktop's DC does not show other windows.
    const std::vector<uint32_t> colours = manyColours(256, 64);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 256;
    bi.bmiHeader.biHeight = -64;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    HDC screen = GetDC(nullptr);
    SetDIBitsToDevice(screen, 300, 200, 256, 64, 0, 0, 0, 64, colours.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    GdiFlush();

    api.SetDebugMode(2);
    // Right after load the target is the desktop, client-only.
    ASSERT_EQ(api.SnapShot(0, 0, 0, 0, 0), 1);
    const int W = GetSystemMetrics(SM_CXSCREEN);
    const int H = GetSystemMetrics(SM_CYSCREEN);
    int size = 0;
    const unsigned* px = api.GetRawData(0, &size);
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(size, (W + 1) * (H + 1) * 4);
    expectDepthRules(px, static_cast<size_t>(W + 1) * (H + 1));
    const std::vector<uint32_t> reference = gdiReading(nullptr, 300, 200, 256, 64);
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 256; ++c)
            ASSERT_EQ(px[static_cast<size_t>(200 + r) * (W + 1) + 300 + c], reference[r * 256 + c])
                << c << "," << r;
    if (depth() != 8) {
        EXPECT_EQ(px[static_cast<size_t>(210) * (W + 1) + 320], displayed(colours[10 * 256 + 20]));
    }
    // b16Bits follows the depth: AddColor masks its colour with it.
    api.AddColor(0xFFFFFF);
    unload();
    const std::string trace = readFile(tracePath());
    EXPECT_NE(trace.find(depth() == 16 ? "AddColor(00F8F8F8)" : "AddColor(00FFFFFF)"), std::string::npos)
        << trace;
    EXPECT_NE(trace.find("Size = " + std::to_string(W + 1) + "x" + std::to_string(H + 1) +
                         " - \t\tProcessing time: "),
              std::string::npos)
        << trace;
}

TEST_F(DllCapture, SetHWndOutlinesTheClientAreaInGreen) {
    PatternWindow win(120, 140, 60, 40, "Veskar outline");
    win.fill(0x000000);
    RECT cr;
    GetClientRect(win.hwnd(), &cr);
    POINT tl = {0, 0};
    ClientToScreen(win.hwnd(), &tl);
    const uint32_t green = depth() == 16 ? 0x00F800 : displayed(0x00FF00);

    api.SetHWnd(win.hwnd(), 1);  // overlays off: nothing drawn
    EXPECT_NE(shown(nullptr, tl.x, tl.y), green);
    api.SetDebugMode(4);  // overlays on, text tracing off
    api.SetHWnd(win.hwnd(), 1);
    GdiFlush();
    EXPECT_EQ(shown(nullptr, tl.x, tl.y), green);
    EXPECT_EQ(shown(nullptr, tl.x + 30, tl.y), green);
    EXPECT_EQ(shown(nullptr, tl.x, tl.y + 20), green);
    EXPECT_EQ(shown(nullptr, tl.x + cr.right - 1, tl.y + cr.bottom - 1), green);
    EXPECT_NE(shown(nullptr, tl.x + 30, tl.y + 20), green);  // hollow
    EXPECT_NE(shown(nullptr, tl.x - 1, tl.y - 1), green);
    EXPECT_NE(shown(nullptr, tl.x + cr.right, tl.y + cr.bottom), green);
    EXPECT_EQ(GetFileAttributesA("TRACER.TXT"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(DllCapture, ManyCapturesLeaveTheGdiObjectCountAlone) {
    PatternWindow win(60, 70, 64, 48, "Veskar soak");
    win.show(pattern(64, 48));
    api.SetHWnd(win.hwnd(), 1);
    ASSERT_EQ(api.SnapShot(0, 0, 63, 47, 0), 1);  // first use settles lazily created objects
    const DWORD before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    const unsigned indexBefore = nextGdiIndex();
    int captured = 0;
    for (int i = 0; i < 3000; ++i) captured += api.SnapShot(i % 8, 0, 63, 47, i % 4);
    api.SetHWnd(win.hwnd(), 0);
    for (int i = 0; i < 1000; ++i) captured += api.SnapShot(0, 0, 20 + i % 9, 20, 5);
    EXPECT_EQ(captured, 4000);
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before);
    // Wine reports no count (0 before and after); there a leak of even one object per capture
    // shows as a next handle index thousands higher.
    EXPECT_LT(nextGdiIndex(), indexBefore + 64);
}

}  // namespace
}  // namespace dlltest
