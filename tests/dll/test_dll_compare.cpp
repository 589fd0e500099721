// Change detection and circle markers through the real DLL under Wine: a window repainted between
// two captures, red and blue ellipses drawn with GDI, and the overlays read back from the screen.
#include <windows.h>

#include <cstdlib>
#include <vector>

#include "dll_host.h"

namespace dlltest {
namespace {

constexpr int kW = 120;
constexpr int kH = 60;

// Black with coloured stripes, so that most pixels keep their colour at every depth.
std::vector<uint32_t> stripes() {
    std::vector<uint32_t> p(static_cast<size_t>(kW) * kH, 0);
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c)
            if ((c / 6) % 3 == 1) p[static_cast<size_t>(r) * kW + c] = 0x00FF00;
    return p;
}

// Lets what the library drew on a window reach the screen: Wine copies a window's drawing surface
// to the display when the thread next looks at its messages.
void settle() {
    GdiFlush();
    pump(100);
}

// The screen pixel at (x, y) as a capture sees it: at 16 bits GetPixel widens each channel to 8 bits.
uint32_t shown(int x, int y) { return displayed(screenPixel(x, y)); }

using DllCompare = DllTest;

TEST_F(DllCompare, RepaintedRectangleIsLocalized) {
    PatternWindow win(60, 80, kW, kH, "Veskar changes");
    const std::vector<uint32_t> before = stripes();
    win.show(before);
    // Captured client-only from (4, 2) and as the whole window, before and after the repaint.
    const POINT o = clientOffset(win.hwnd());
    api.SetHWnd(win.hwnd(), 1);
    ASSERT_EQ(api.SnapShot(4, 2, kW - 1, kH - 1, 1), 1);
    api.SetHWnd(win.hwnd(), 0);
    ASSERT_EQ(api.SnapShot(o.x, o.y, o.x + kW - 1, o.y + kH - 1, 3), 1);

    // Columns 20 to 45, rows 10 to 33 become white.
    std::vector<uint32_t> after = before;
    int expected = 0;
    for (int r = 10; r <= 33; ++r)
        for (int c = 20; c <= 45; ++c) {
            uint32_t& p = after[static_cast<size_t>(r) * kW + c];
            expected += displayed(p) != displayed(0xFFFFFF);
            p = 0xFFFFFF;
        }
    win.show(after);
    api.SetHWnd(win.hwnd(), 1);
    ASSERT_EQ(api.SnapShot(4, 2, kW - 1, kH - 1, 2), 1);
    api.SetHWnd(win.hwnd(), 0);
    ASSERT_EQ(api.SnapShot(o.x, o.y, o.x + kW - 1, o.y + kH - 1, 4), 1);

    EXPECT_EQ(api.HasChanged(1, 1), 0);
    EXPECT_EQ(api.HasChanged(1, 2), 1);
    int l = -1, t = -1, r = -1, b = -1, n = -1;
    ASSERT_EQ(api.LocalizeChanges(1, 2, &l, &t, &r, &b, &n), 1);
    EXPECT_EQ(l, 20);
    EXPECT_EQ(t, 10);
    EXPECT_EQ(r, 45);
    EXPECT_EQ(b, 33);
    EXPECT_EQ(n, expected);
    ASSERT_EQ(api.LocalizeChanges(3, 4, &l, &t, &r, &b, &n), 1);
    EXPECT_EQ(l, o.x + 20);
    EXPECT_EQ(t, o.y + 10);
    EXPECT_EQ(r, o.x + 45);
    EXPECT_EQ(b, o.y + 33);
    EXPECT_EQ(n, expected);
    // Client-only against whole-window: the same window, not the same area.
    EXPECT_EQ(api.LocalizeChanges(1, 4, &l, &t, &r, &b, &n), 0);

    // The difference image: white where the stripes were not, 0 elsewhere.
    EXPECT_EQ(api.KeepChanges(1, 2), expected);
    int size = 0;
    const unsigned* px = api.GetRawData(1, &size);
    ASSERT_NE(px, nullptr);
    const int w = kW - 4;
    for (int y = 0; y < kH - 2; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inside = x + 4 >= 20 && x + 4 <= 45 && y + 2 >= 10 && y + 2 <= 33;
            const bool changed =
                inside && displayed(before[static_cast<size_t>(y + 2) * kW + x + 4]) != displayed(0xFFFFFF);
            ASSERT_EQ(px[y * w + x], changed ? displayed(0xFFFFFF) : 0u) << x << "," << y;
        }
    // Only white kept of the second capture.
    EXPECT_EQ(api.KeepColor(2, static_cast<int>(displayed(0xFFFFFF)), 0), 26 * 24);
}

TEST_F(DllCompare, OverlaysAreDrawnOnTheWindow) {
    PatternWindow win(200, 100, kW, kH, "Veskar change overlays");
    win.fill(0);
    api.SetHWnd(win.hwnd(), 1);
    ASSERT_EQ(api.SnapShot(0, 0, kW - 1, kH - 1, 1), 1);
    std::vector<uint32_t> after(static_cast<size_t>(kW) * kH, 0);
    for (int r = 20; r <= 40; ++r)
        for (int c = 30; c <= 80; ++c) after[static_cast<size_t>(r) * kW + c] = 0xFFFFFF;
    win.show(after);
    ASSERT_EQ(api.SnapShot(0, 0, kW - 1, kH - 1, 2), 1);
    POINT tl = {0, 0};
    ClientToScreen(win.hwnd(), &tl);

    api.SetDebugMode(4);
    int l, t, r, b, n;
    ASSERT_EQ(api.LocalizeChanges(1, 2, &l, &t, &r, &b, &n), 1);
    settle();
    // The rectangle (30, 20, 80, 40) with the hollow brush: GDI draws its left and top edges and
    // stops one pixel before the right and bottom ones.
    const uint32_t blue = displayed(0x0000FF), red = displayed(0xFF0000);
    for (int y = 20; y <= 39; ++y) {
        EXPECT_EQ(shown(tl.x + 30, tl.y + y), blue) << "left edge " << y;
        EXPECT_EQ(shown(tl.x + 79, tl.y + y), blue) << "right edge " << y;
    }
    for (int x = 30; x <= 79; ++x) EXPECT_EQ(shown(tl.x + x, tl.y + 20), blue) << "top edge " << x;
    EXPECT_EQ(shown(tl.x + 50, tl.y + 30), displayed(0xFFFFFF));  // hollow

    // The first difference, (30, 20), circled in red with radius 6.
    ASSERT_EQ(api.HasChanged(1, 2), 1);
    settle();
    int reds = 0;
    for (int y = 14; y <= 26; ++y)
        for (int x = 24; x <= 36; ++x) reds += shown(tl.x + x, tl.y + y) == red;
    EXPECT_GT(reds, 12);
    EXPECT_EQ(shown(tl.x + 30, tl.y + 20), blue);  // the centre is left alone
}

// The plain pattern test over a captured buffer, for the expected answers.
bool ring(uint32_t p, bool red) {
    const uint32_t R = (p >> 16) & 0xFF, G = (p >> 8) & 0xFF, B = p & 0xFF;
    return red ? R > G && R > B : B > G && B > R;
}

bool circleAt(const unsigned* px, int w, int x, int y, bool red, bool strict) {
    auto at = [&](int c, int r) { return px[r * w + c]; };
    const int samples[9][2] = {{-19, 0}, {20, 0}, {-18, 0}, {19, 0}, {-17, 0},
                               {18, 0},  {0, -9}, {0, 9},   {0, 8}};
    for (const auto& s : samples)
        if (!ring(at(x + s[0], y + s[1]), red)) return false;
    if (!strict) return true;
    auto black = [&](int c, int r) { return (at(c, r) & 0xFFFFFF) == 0; };
    if (!black(x, y - 13) || !black(x, y + 13) || !black(x - 22, y) || !black(x + 23, y)) return false;
    for (int c = x - 13; c <= x + 14; ++c)
        if (!black(c, y)) return false;
    for (int r = y - 5; r <= y + 4; ++r)
        if (!black(x, r)) return false;
    return true;
}

struct Anchor {
    int count = 0;  // anchors where the pattern holds
    int x = 0, y = 0;
};

// The anchor nearest to (X, Y), column by column, the first of equally near ones.
Anchor nearest(const unsigned* px, int w, int h, bool red, bool strict, int X, int Y) {
    Anchor a;
    long long best = 0;
    for (int x = 22; x <= w - 24; ++x)
        for (int y = 13; y <= h - 14; ++y)
            if (circleAt(px, w, x, y, red, strict)) {
                const long long d = 1LL * (X - x) * (X - x) + 1LL * (Y - y) * (Y - y);
                if (a.count++ == 0 || d < best) {
                    best = d;
                    a.x = x;
                    a.y = y;
                }
            }
    return a;
}

// A ring drawn by GDI with a pen `width` pixels wide inside the box (left, top) to (left + 40,
// top + 19), on black.
void drawEllipse(HWND wnd, int left, int top, COLORREF color, int width) {
    HDC dc = GetDC(wnd);
    HPEN pen = CreatePen(PS_INSIDEFRAME, width, color);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Ellipse(dc, left, top, left + 40, top + 19);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    ReleaseDC(wnd, dc);
    GdiFlush();
}

TEST_F(DllCompare, EllipsesAreFoundAndMarked) {
    constexpr int w = 300, h = 120;
    PatternWindow win(100, 200, w, h, "Veskar markers");
    win.fill(0);
    // Thin rings for the strict test, thick ones (several anchors hold) for the plain one.
    drawEllipse(win.hwnd(), 30, 20, RGB(255, 0, 0), 3);
    drawEllipse(win.hwnd(), 100, 70, RGB(255, 0, 0), 5);
    drawEllipse(win.hwnd(), 170, 20, RGB(0, 0, 255), 3);
    drawEllipse(win.hwnd(), 240, 80, RGB(0, 0, 255), 5);
    api.SetHWnd(win.hwnd(), 1);
    ASSERT_EQ(api.SnapShot(0, 0, w - 1, h - 1, 1), 1);
    int size = 0;
    const unsigned* px = api.GetRawData(1, &size);
    ASSERT_EQ(size, w * h * 4);

    const struct {
        bool red, strict;
        int X, Y;    // reference point
        int cx, cy;  // the ellipse the answer must lie in
    } cases[] = {
        {true, true, 0, 0, 50, 29},     {true, false, 0, 0, 50, 29},       {true, false, 150, 119, 120, 79},
        {false, true, 299, 0, 190, 29}, {false, false, 299, 119, 260, 89}, {false, false, 150, 0, 190, 29},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << (k.red ? "red" : "blue") << (k.strict ? " strict" : " plain")
                                        << " from " << k.X << "," << k.Y);
        const Anchor want = nearest(px, w, h, k.red, k.strict, k.X, k.Y);
        ASSERT_GT(want.count, 0) << "GDI drew no ring with the pattern";
        EXPECT_LE(std::abs(want.x - k.cx), 4);
        EXPECT_LE(std::abs(want.y - k.cy), 3);
        int X = k.X, Y = k.Y;
        const int found =
            k.red ? api.FindRedCircle(&X, &Y, 1, k.strict) : api.FindBlueCircle(&X, &Y, 1, k.strict);
        EXPECT_EQ(found, 1);
        EXPECT_EQ(X, want.x);
        EXPECT_EQ(Y, want.y);
    }

    // The overlay: a filled 20 x 20 square in the marker's colour, top-left 10 pixels up and left of
    // the answer; its right and bottom edges left out.
    api.SetDebugMode(4);
    POINT tl = {0, 0};
    ClientToScreen(win.hwnd(), &tl);
    for (bool red : {true, false}) {
        int X = red ? 0 : w - 1, Y = 0;
        ASSERT_EQ(red ? api.FindRedCircle(&X, &Y, 1, 1) : api.FindBlueCircle(&X, &Y, 1, 1), 1);
        settle();
        const uint32_t color = displayed(red ? 0xFF0000 : 0x0000FF);
        for (int dy = -10; dy <= 9; dy += 3)
            for (int dx = -10; dx <= 9; dx += 3)
                EXPECT_EQ(shown(tl.x + X + dx, tl.y + Y + dy), color) << dx << "," << dy;
        EXPECT_EQ(shown(tl.x + X + 9, tl.y + Y + 9), color);
        EXPECT_EQ(shown(tl.x + X + 10, tl.y + Y), displayed(0));  // inside the ring: black
        EXPECT_EQ(shown(tl.x + X, tl.y + Y + 10), displayed(0));
    }
}

TEST_F(DllCompare, MarkersInWholeWindowCoordinates) {
    constexpr int w = 100, h = 50;
    PatternWindow win(150, 300, w, h, "Veskar marker frame");
    win.fill(0);
    drawEllipse(win.hwnd(), 30, 15, RGB(255, 0, 0), 3);
    const POINT o = clientOffset(win.hwnd());
    api.SetHWnd(win.hwnd(), 0);
    ASSERT_EQ(api.SnapShot(o.x, o.y, o.x + w - 1, o.y + h - 1, 2), 1);
    int size = 0;
    const Anchor want = nearest(api.GetRawData(2, &size), w, h, true, true, 0, 0);
    ASSERT_GT(want.count, 0);
    int X = o.x, Y = o.y;
    EXPECT_EQ(api.FindRedCircle(&X, &Y, 2, 1), 1);
    EXPECT_EQ(X, o.x + want.x);
    EXPECT_EQ(Y, o.y + want.y);
    // No blue marker: nothing found, the point kept.
    X = 7;
    Y = 8;
    EXPECT_EQ(api.FindBlueCircle(&X, &Y, 2, 0), 0);
    EXPECT_EQ(X, 7);
    EXPECT_EQ(Y, 8);
}

}  // namespace
}  // namespace dlltest
