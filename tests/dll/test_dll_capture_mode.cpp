// Capture mode 1 through the real DLL under Wine: a window covered by another, which paints itself
// on WM_PRINTCLIENT as well as on WM_PAINT, is read through PrintWindow in its own colours, client
// area and whole window; hidden and minimised windows are refused; the desktop reads as in mode 0.
#include <windows.h>

#include <string>
#include <vector>

#include "dll_host.h"

namespace dlltest {
namespace {

// Above the smallest size Wine gives a captioned window.
constexpr int kW = 200;
constexpr int kH = 100;

uint32_t ownColor(int c, int r) {
    return static_cast<uint32_t>(((c * 5) & 0xFF) << 16 | ((r * 7) & 0xFF) << 8 | 0x40);
}

// A window whose client area shows ownColor, drawn on WM_PAINT and, for PrintWindow, on
// WM_PRINTCLIENT into the DC it is given. Under Wine PrintWindow sends WM_PRINT, whose default
// handling asks the window for WM_PRINTCLIENT.
class PrintableWindow {
  public:
    PrintableWindow(int x, int y) {
        static bool registered = false;
        if (!registered) {
            WNDCLASSA wc = {};
            wc.lpfnWndProc = proc;
            wc.hInstance = GetModuleHandleA(nullptr);
            wc.lpszClassName = "VeskarPrintable";
            RegisterClassA(&wc);
            registered = true;
        }
        RECT r = {0, 0, kW, kH};
        const DWORD style = WS_OVERLAPPED | WS_CAPTION;
        AdjustWindowRect(&r, style, FALSE);
        m_Hwnd = CreateWindowExA(0, "VeskarPrintable", "Veskar printable", style, x, y, r.right - r.left,
                                 r.bottom - r.top, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ShowWindow(m_Hwnd, SW_SHOWNORMAL);
        UpdateWindow(m_Hwnd);
        pump(100);
    }
    ~PrintableWindow() {
        DestroyWindow(m_Hwnd);
        pump(20);
    }
    HWND hwnd() const { return m_Hwnd; }

  private:
    static void draw(HDC dc) {
        std::vector<uint32_t> pixels(static_cast<size_t>(kW) * kH);
        for (int r = 0; r < kH; ++r)
            for (int c = 0; c < kW; ++c) pixels[static_cast<size_t>(r) * kW + c] = ownColor(c, r);
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = kW;
        bi.bmiHeader.biHeight = -kH;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        SetDIBitsToDevice(dc, 0, 0, kW, kH, 0, 0, 0, kH, pixels.data(), &bi, DIB_RGB_COLORS);
    }
    static LRESULT CALLBACK proc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_PAINT) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(wnd, &ps);
            draw(dc);
            EndPaint(wnd, &ps);
            return 0;
        }
        if (msg == WM_PRINTCLIENT) {
            draw(reinterpret_cast<HDC>(wp));
            return 0;
        }
        if (msg == WM_ERASEBKGND) return 1;
        return DefWindowProcA(wnd, msg, wp, lp);
    }
    HWND m_Hwnd = nullptr;
};

class DllCaptureMode : public DllTest {
  protected:
    // Slot n (w x h) shows ownColor from client point (fromX, fromY) on; counts the pixels that differ.
    int differences(int n, int w, int h, int fromX, int fromY) {
        int wrong = 0;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                wrong += pixelAt(n, c, r) != displayed(ownColor(fromX + c, fromY + r));
        return wrong;
    }
    uint32_t pixelAt(int n, int c, int r) {
        int size = 0;
        const unsigned* p = api.GetRawData(n, &size);
        return p ? p[static_cast<size_t>(r) * m_SlotWidth + c] : 0xDEADu;
    }
    int m_SlotWidth = 0;
};

// Under Wine a copy from a window's DC reads the window's own surface, not the screen, so what covers
// a Wine window never shows in mode 0. What tells the modes apart is a surface that differs from what
// the window renders: the client area is overwritten behind the window's back, which mode 0 then
// reads, while mode 1 reads what the window draws on WM_PRINTCLIENT.
TEST_F(DllCaptureMode, CoveredWindowReadThroughPrintWindow) {
    // At 8 bits a memory DC maps colours through its default palette of 20 entries, not the screen's,
    // so neither the overwritten surface nor the rendering has colours to compare.
    if (screenDepth() == 8) GTEST_SKIP() << "colours of an 8-bit memory DC";
    PrintableWindow target(200, 200);
    PatternWindow cover(260, 250, 240, 120, "Veskar cover");  // topmost, over the target's client area
    cover.fill(0xC02040);
    RECT client;
    ASSERT_TRUE(GetClientRect(target.hwnd(), &client));
    ASSERT_EQ(client.right, kW);
    HDC dc = GetDC(target.hwnd());
    HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    ReleaseDC(target.hwnd(), dc);
    GdiFlush();

    api.SetHWnd(target.hwnd(), 1);
    ASSERT_EQ(api.SnapShot(0, 0, kW - 1, kH - 1, 1), 1);
    m_SlotWidth = kW;
    EXPECT_EQ(pixelAt(1, 3, 3), displayed(0x123456));  // mode 0: the surface as it is

    EXPECT_EQ(api.SetCaptureMode(1), 0);
    ASSERT_EQ(api.SnapShot(0, 0, kW - 1, kH - 1, 1), 1);
    EXPECT_EQ(differences(1, kW, kH, 0, 0), 0);
    ASSERT_EQ(api.SnapShot(10, 5, 29, 24, 2), 1);  // a rectangle inside: copied from the rendering
    m_SlotWidth = 20;
    EXPECT_EQ(differences(2, 20, 20, 10, 5), 0);
    ASSERT_EQ(api.SnapShot(0, 0, 0, 0, 3), 1);  // the whole area's extra column lies beyond the window
    m_SlotWidth = kW + 1;
    EXPECT_EQ(pixelAt(3, kW, 3), 0u);
    // The whole window renders too (Wine draws its client area at the window's origin, without the
    // frame's offset, so its pixels are not checked here).
    api.SetHWnd(target.hwnd(), 0);
    EXPECT_EQ(api.SnapShot(0, 0, 0, 0, 4), 1);

    EXPECT_EQ(api.SetCaptureMode(7), -1);
    EXPECT_EQ(api.SetCaptureMode(0), 1);
    api.SetHWnd(target.hwnd(), 1);
    ASSERT_EQ(api.SnapShot(0, 0, kW - 1, kH - 1, 1), 1);
    m_SlotWidth = kW;
    EXPECT_EQ(pixelAt(1, 3, 3), displayed(0x123456));
}

TEST_F(DllCaptureMode, HiddenAndMinimisedWindowsAreRefusedAndTheDesktopIsModeZero) {
    PrintableWindow target(300, 100);
    BoxWatcher watcher;      // errors show a "DEBUG" box
    api.SetDebugMode(0x71);  // errors only, to the console and GetLastErrorMsg
    api.SetCaptureMode(1);
    api.SetHWnd(target.hwnd(), 1);
    for (int show : {SW_MINIMIZE, SW_HIDE}) {
        ShowWindow(target.hwnd(), show);
        pump(50);
        EXPECT_EQ(api.SnapShot(0, 0, 9, 9, 5), 0) << "ShowWindow " << show;
        EXPECT_NE(std::string(api.GetLastErrorMsg()).find("is minimised or not shown"), std::string::npos)
            << api.GetLastErrorMsg();
        ShowWindow(target.hwnd(), SW_RESTORE);
        pump(50);
    }
    EXPECT_EQ(api.SnapShot(0, 0, 9, 9, 5), 1);
    api.SetHWnd(nullptr, 1);
    EXPECT_EQ(api.SnapShot(0, 0, 9, 9, 6), 1);
    api.SetCaptureMode(0);
}

}  // namespace
}  // namespace dlltest
