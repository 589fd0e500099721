// The demo host: walks Veskar the way a script does, on a real window, and leaves its pictures, the
// trace file and a report with the time of each call in the current folder.
//
//   SetMessageBoxes(0), SetDebugMode(2): the safe debugging setup (errors in TRACER.TXT and
//   GetLastErrorMsg, never a modal box) -> SetHWnd, SnapShot -> AddColor, AddExcludedArea,
//   GenericColorSearch, ColorCount -> the scene changes -> SnapShot, LocalizeChanges -> FindRedCircle,
//   FindBlueCircle -> SaveBMP, SaveJPG -> a marked-up copy drawn back onto the window with DrawSnapShot
//   and captured again -> CropSnapShot, ImageSearch -> SavePNG of where the piece was found, read back
//   with LoadSnapShot -> every marker at once: ImageSearchAll, GenericColorSearchAll, ColorRegions,
//   ChangedRegions, ImageMisses.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "veskar.h"

namespace {

#define VX_EXPORT(name) decltype(&::name) p##name = nullptr;
#include "veskar_exports.inc"
#undef VX_EXPORT

FILE* gReport = nullptr;

// Prints to the console and to report.txt.
void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fputs(line, stdout);
    if (gReport) std::fputs(line, gReport);
}

double gFrequency = 1;

// Times one library call in microseconds.
template <class F>
auto timed(const char* what, F&& call) {
    LARGE_INTEGER a, b;
    QueryPerformanceCounter(&a);
    auto result = call();
    QueryPerformanceCounter(&b);
    say("  %-58s %10.1f us\n", what, static_cast<double>(b.QuadPart - a.QuadPart) * 1e6 / gFrequency);
    return result;
}

// The scene: a dark field, green spots of slightly varying shade, a red and a blue ring on black.
constexpr int kW = 480, kH = 300;
std::vector<uint32_t> gScene(kW* kH);

void spot(std::vector<uint32_t>& px, int cx, int cy, uint32_t rgb) {
    for (int y = cy - 2; y <= cy + 2; ++y)
        for (int x = cx - 2; x <= cx + 2; ++x) {
            const uint32_t wobble = static_cast<uint32_t>((x * 7 + y * 3) % 5);  // shade varies by up to 4
            px[y * kW + x] = rgb + (wobble << 8);
        }
}

void rect(std::vector<uint32_t>& px, int l, int t, int r, int b, uint32_t rgb) {
    for (int y = t; y <= b; ++y)
        for (int x = l; x <= r; ++x)
            if (x >= 0 && y >= 0 && x < kW && y < kH) px[y * kW + x] = rgb;
}

HWND gWnd = nullptr;

void paint() {
    HDC dc = GetDC(gWnd);
    BITMAPINFO bi = {};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), kW, -kH, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    SetDIBitsToDevice(dc, 0, 0, kW, kH, 0, 0, 0, kH, gScene.data(), &bi, DIB_RGB_COLORS);
    // The markers are drawn by GDI, as a game would draw them: rings 40 x 19, three pixels thick.
    HGDIOBJ brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    const struct {
        int left, top;
        COLORREF color;
    } rings[] = {{340, 200, RGB(230, 20, 20)}, {60, 220, RGB(20, 20, 230)}};
    for (const auto& ring : rings) {
        HPEN pen = CreatePen(PS_INSIDEFRAME, 3, ring.color);
        HGDIOBJ old = SelectObject(dc, pen);
        Ellipse(dc, ring.left, ring.top, ring.left + 40, ring.top + 19);
        SelectObject(dc, old);
        DeleteObject(pen);
    }
    SelectObject(dc, brush);
    ReleaseDC(gWnd, dc);
    GdiFlush();
}

LRESULT CALLBACK proc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(wnd, &ps);
        EndPaint(wnd, &ps);
        paint();
        return 0;
    }
    if (msg == WM_ERASEBKGND) return 1;
    return DefWindowProcA(wnd, msg, wp, lp);
}

void pump(int ms) {
    const DWORD end = GetTickCount() + ms;
    do {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
        Sleep(5);
    } while (GetTickCount() < end);
}

}  // namespace

int main() {
    gReport = std::fopen("report.txt", "w");
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    gFrequency = static_cast<double>(f.QuadPart);

    HMODULE dll = LoadLibraryA("Veskar.dll");
    if (!dll) {
        say("Veskar.dll could not be loaded\n");
        return 1;
    }
#define VX_EXPORT(name) p##name = reinterpret_cast<decltype(p##name)>(GetProcAddress(dll, #name));
#include "veskar_exports.inc"
#undef VX_EXPORT
    say("Veskar %s\n\n1. Tracing, the safe way: no message box ever stops this host\n", pVxVersion());
    timed("SetMessageBoxes(0): errors open no box", [] { return pSetMessageBoxes(0); });
    timed("SetDebugMode(2): calls and errors in TRACER.TXT", [] { return pSetDebugMode(2); });
    timed("DebugTrace(\"demo starts\")", [] { return pDebugTrace("demo starts\n"); });
    pClearLastError();
    timed("HasChanged(1, 2): two empty slots, an error", [] { return pHasChanged(1, 2); });
    std::string last = pGetLastErrorMsg();
    while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) last.pop_back();
    say("  GetLastErrorMsg() = \"%s\" (also in TRACER.TXT; no box waited)\n", last.c_str());
    pClearLastError();

    // The scene window.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            gScene[y * kW + x] = 0x1C1C1C + ((x / 40 + y / 40) % 2) * 0x080808;  // grey: neither red nor blue
    rect(gScene, 330, 190, 390, 230, 0x000000);  // black ground of the red marker
    rect(gScene, 50, 210, 110, 250, 0x000000);   // and of the blue one
    const int spots[][2] = {{100, 60}, {250, 120}, {400, 80}, {180, 170}};
    for (auto& s : spots) spot(gScene, s[0], s[1], 0x20C040);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VeskarDemo";
    RegisterClassA(&wc);
    RECT wr = {0, 0, kW, kH};
    AdjustWindowRect(&wr, WS_OVERLAPPEDWINDOW, FALSE);
    gWnd = CreateWindowExA(WS_EX_TOPMOST, "VeskarDemo", "Veskar demo scene", WS_OVERLAPPEDWINDOW, 40, 40,
                           wr.right - wr.left, wr.bottom - wr.top, nullptr, nullptr, wc.hInstance, nullptr);
    ShowWindow(gWnd, SW_SHOW);
    pump(300);
    paint();
    pump(100);

    say("\n2. Target and capture\n");
    timed("SetHWnd(scene, client only)", [] {
        pSetHWnd(gWnd, 1);
        return 0;
    });
    const int captured =
        timed("SnapShot(0, 0, 0, 0, 3): the whole client area", [] { return pSnapShot(0, 0, 0, 0, 3); });
    int bytes = 0;
    pGetRawData(3, &bytes);
    say("  -> %d, %d bytes; pixel (100, 60) = %06X, (0, 0) = %06X\n", captured, bytes,
        pVxGetPixel(100, 60, 3), pVxGetPixel(0, 0, 3));

    say("\n3. Colour search\n");
    timed("AddColor(0x20C040)", [] { return pAddColor(0x20C040); });
    timed("AddColor(0x20C240)", [] { return pAddColor(0x20C240); });
    timed("AddExcludedArea(240, 110, 260, 130): hides one spot", [] {
        pAddExcludedArea(240, 110, 260, 130);
        return 0;
    });
    int n = 20, x = 260, y = 125;
    const int found = timed("GenericColorSearch(5, 20, (260,125), -1, 10, 3)",
                            [&] { return pGenericColorSearch(5, &n, &x, &y, -1, 10, 3); });
    say("  -> found %d: spot centre (%d, %d) holding %d pixels\n", found, x, y, n);
    const int greens = timed("ColorCount(0x20C040, 3, shade 4)", [] { return pColorCount(0x20C040, 3, 4); });
    say("  -> %d pixels\n", greens);
    const int spotX = x, spotY = y;

    say("\n4. Change detection\n");
    rect(gScene, 20, 20, 59, 39, 0xE0E0E0);  // a new light box appears
    paint();
    pump(100);
    timed("SnapShot(0, 0, 0, 0, 4): the same area again", [] { return pSnapShot(0, 0, 0, 0, 4); });
    int l = 0, t = 0, r = 0, b = 0, changed = 0;
    const int moved =
        timed("LocalizeChanges(3, 4)", [&] { return pLocalizeChanges(3, 4, &l, &t, &r, &b, &changed); });
    say("  -> %d: %d pixels changed in [%d, %d, %d, %d]\n", moved, changed, l, t, r, b);

    say("\n5. Markers\n");
    int rx = 300, ry = 150, bx = 300, by = 150;
    const int red =
        timed("FindRedCircle((300,150), 3, strict)", [&] { return pFindRedCircle(&rx, &ry, 3, 1); });
    const int blue =
        timed("FindBlueCircle((300,150), 3, strict)", [&] { return pFindBlueCircle(&bx, &by, 3, 1); });
    say("  -> red %d at (%d, %d); blue %d at (%d, %d)\n", red, rx, ry, blue, bx, by);

    say("\n6. Pictures\n");
    timed("SaveBMP(3, \"scene\")", [] { return pSaveBMP(3, "scene"); });
    say("  -> GetLastFileName() = \"%s\"\n", pGetLastFileName());
    timed("SaveJPG(3, \"scene\", 90)", [] { return pSaveJPG(3, "scene", 90); });
    timed("SaveBMP(4, \"changed-scene\")", [] { return pSaveBMP(4, "changed-scene"); });
    // A marked-up copy: the spot, the change rectangle and the markers outlined in slot 5.
    pDuplicateSnapShot(4, 5);
    auto outlineIn = [](int slot, int l0, int t0, int r0, int b0, int rgb) {
        for (int i = l0; i <= r0; ++i) {
            pVxSetPixel(i, t0, rgb, slot);
            pVxSetPixel(i, b0, rgb, slot);
        }
        for (int j = t0; j <= b0; ++j) {
            pVxSetPixel(l0, j, rgb, slot);
            pVxSetPixel(r0, j, rgb, slot);
        }
    };
    auto outline = [&](int l0, int t0, int r0, int b0, int rgb) { outlineIn(5, l0, t0, r0, b0, rgb); };
    auto outline8 = [&](int l0, int t0, int r0, int b0, int rgb) { outlineIn(8, l0, t0, r0, b0, rgb); };
    if (found) outline(spotX - 5, spotY - 5, spotX + 5, spotY + 5, 0xFFFF00);
    if (moved) outline(l - 2, t - 2, r + 2, b + 2, 0xFF00FF);
    if (red) outline(rx - 24, ry - 12, rx + 25, ry + 12, 0xFFFFFF);
    if (blue) outline(bx - 24, by - 12, bx + 25, by + 12, 0xFFFFFF);
    timed("SaveBMP(5, \"marked-scene\")", [] { return pSaveBMP(5, "marked-scene"); });
    timed("DrawSnapShot(5): the marked copy back onto the window", [] { return pDrawSnapShot(5); });
    pump(100);
    pSnapShot(0, 0, 0, 0, 6);
    timed("SaveBMP(6, \"drawn-back\"): the window captured again", [] { return pSaveBMP(6, "drawn-back"); });

    say("\n7. Picture search\n");
    // The red marker with its black ground, cut from the first capture, is found in the second one
    // (where the light box appeared elsewhere), and a copy showing where is written losslessly.
    timed("CropSnapShot(3, (330,190)-(389,229), 7): the red marker",
          [] { return pCropSnapShot(3, 330, 190, 389, 229, 7); });
    int px = 0, py = 0;
    const int seen =
        timed("ImageSearch(7, (0,0), exact, 4)", [&] { return pImageSearch(7, &px, &py, 0, -1, 0, 4); });
    say("  -> found %d at (%d, %d)\n", seen, px, py);
    pDuplicateSnapShot(4, 8);
    if (seen) outline8(px - 2, py - 2, px + 61, py + 41, 0x00FFFF);
    timed("SavePNG(8, \"found-piece\")", [] { return pSavePNG(8, "found-piece"); });
    timed("LoadSnapShot(\"found-piece.png\", 9): read back",
          [] { return pLoadSnapShot("found-piece.png", 9); });
    say("  -> the picture read back has the same pixels: %s\n", pHasChanged(8, 9) ? "no" : "yes");

    say("\n8. Every match at once\n");
    // One green spot cut from the first capture: every marker like it, in one call (the spot under the
    // excluded area counts as missed there), then the same markers as colour spots and as regions.
    timed("CropSnapShot(3, (98,58)-(102,62), 10): one green spot", [] { return pCropSnapShot(3, 98, 58, 102, 62, 10); });
    int rec[5 * 8] = {};
    const int matches = timed("ImageSearchAll(10, (0,0), shade 4, 0 misses, 3, 8)",
                              [&] { return pImageSearchAll(10, 0, 0, 4, -1, 0, 3, 8, rec); });
    for (int i = 0; i < matches && i < 8; ++i) say("  -> marker at (%d, %d), %d misses\n", rec[3 * i], rec[3 * i + 1], rec[3 * i + 2]);
    const int spotsFound = timed("GenericColorSearchAll(5, 20, (0,0), -1, 10, 3, 8)",
                                 [&] { return pGenericColorSearchAll(5, 20, 0, 0, -1, 10, 3, 8, rec); });
    for (int i = 0; i < spotsFound && i < 8; ++i) say("  -> spot at (%d, %d) holding %d\n", rec[3 * i], rec[3 * i + 1], rec[3 * i + 2]);
    const int regions = timed("ColorRegions(-1, 10, 10, 3, 8)", [&] { return pColorRegions(-1, 10, 10, 3, 8, rec); });
    say("  -> %d regions, the largest [%d, %d, %d, %d] of %d pixels\n", regions, rec[0], rec[1], rec[2], rec[3], rec[4]);
    const int changes = timed("ChangedRegions(3, 4, 0, 1, 8)", [&] { return pChangedRegions(3, 4, 0, 1, 8, rec); });
    say("  -> %d changed regions, the largest [%d, %d, %d, %d] of %d pixels\n", changes, rec[0], rec[1], rec[2], rec[3], rec[4]);
    const int misses = timed("ImageMisses(10, (398,78), shade 4, 3)", [] { return pImageMisses(10, 398, 78, 4, -1, 3); });
    say("  -> %d misses where the spot at (400, 80) is\n", misses);

    say("\nDone: the pictures, report.txt and TRACER.TXT are in this folder.\n");
    DestroyWindow(gWnd);
    FreeLibrary(dll);
    if (gReport) std::fclose(gReport);
    return 0;
}
