// Times a 1920 x 1080 capture through Veskar.dll's SnapShot against the bare GDI work of the same
// rectangle in the same process: the whole DC/bitmap/BitBlt/GetDIBits sequence, and BitBlt plus
// GetDIBits alone on objects made once. The three are interleaved, repeated, and their medians compared.
// Run under Wine on a display of at least 1920 x 1080 (scripts/bench.sh).
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "veskar.h"

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;

double now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

BITMAPINFO readHeader() {
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = kW;
    bi.bmiHeader.biHeight = -kH;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}

// What any capture of the rectangle must do, with nothing else: one DC, bitmap, copy and read.
bool gdiCapture(std::vector<uint32_t>& out) {
    HWND desktop = GetDesktopWindow();
    HDC screen = GetDC(desktop);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, kW, kH);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BITMAPINFO bi = readHeader();
    const bool ok = BitBlt(memory, 0, 0, kW, kH, screen, 0, 0, SRCCOPY) &&
                    GetDIBits(memory, bitmap, 0, kH, out.data(), &bi, DIB_RGB_COLORS) == kH;
    SelectObject(memory, previous);
    DeleteDC(memory);
    DeleteObject(bitmap);
    ReleaseDC(desktop, screen);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int reps = argc > 1 ? std::max(5, std::atoi(argv[1])) : 101;
    if (GetSystemMetrics(SM_CXSCREEN) < kW || GetSystemMetrics(SM_CYSCREEN) < kH) {
        std::fprintf(stderr, "the display is smaller than %dx%d\n", kW, kH);
        return 2;
    }
    HMODULE dll = LoadLibraryA("Veskar.dll");
    if (!dll) {
        std::fprintf(stderr, "Veskar.dll could not be loaded\n");
        return 2;
    }
    auto snapShot = reinterpret_cast<decltype(&::SnapShot)>(GetProcAddress(dll, "SnapShot"));
    auto getRawData = reinterpret_cast<decltype(&::GetRawData)>(GetProcAddress(dll, "GetRawData"));
    if (!snapShot || !getRawData) return 2;

    std::vector<uint32_t> buffer(static_cast<size_t>(kW) * kH);
    // The bare pair works on objects made once.
    HWND desktop = GetDesktopWindow();
    HDC screen = GetDC(desktop);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, kW, kH);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    auto barePair = [&] {
        BITMAPINFO bi = readHeader();
        return BitBlt(memory, 0, 0, kW, kH, screen, 0, 0, SRCCOPY) &&
               GetDIBits(memory, bitmap, 0, kH, buffer.data(), &bi, DIB_RGB_COLORS) == kH;
    };

    // Warm-up: first allocations, X image caches.
    for (int i = 0; i < 3; ++i) {
        if (snapShot(0, 0, kW - 1, kH - 1, 0) != 1 || !gdiCapture(buffer) || !barePair()) {
            std::fprintf(stderr, "a capture failed\n");
            return 1;
        }
    }
    // Each repetition runs the three in another of the six orders, so that none always follows the
    // same one (what ran before changes what the heap and the caches hold).
    static const int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    std::vector<double> times[3];
    for (int i = 0; i < reps; ++i) {
        for (int k = 0; k < 3; ++k) {
            const int which = kOrders[i % 6][k];
            const double t0 = now();
            if (which == 0) snapShot(0, 0, kW - 1, kH - 1, 0);
            if (which == 1) gdiCapture(buffer);
            if (which == 2) barePair();
            times[which].push_back(now() - t0);
        }
    }
    SelectObject(memory, previous);
    DeleteDC(memory);
    DeleteObject(bitmap);
    ReleaseDC(desktop, screen);

    int size = 0;
    getRawData(0, &size);
    const double v = median(times[0]), s = median(times[1]), p = median(times[2]);
    std::printf(
        "capture %dx%d at %d bits per pixel, %d repetitions, medians:\n", kW, kH,
        [] {
            HDC dc = GetDC(nullptr);
            const int bpp = GetDeviceCaps(dc, BITSPIXEL);
            ReleaseDC(nullptr, dc);
            return bpp;
        }(),
        reps);
    std::printf("  SnapShot (Veskar.dll)                  %8.3f ms  (%d bytes)\n", v * 1e3, size);
    std::printf("  GDI sequence (DCs, bitmap, copy, read) %8.3f ms\n", s * 1e3);
    std::printf("  bare BitBlt + GetDIBits                %8.3f ms\n", p * 1e3);
    // Every capture must make and give back its DCs and bitmap in the call (nothing is kept between
    // calls), so the sequence is the baseline of the target; the bare pair shows what that costs.
    std::printf("ratio SnapShot / GDI sequence:            %6.3f  (target 1.15)\n", v / s);
    std::printf("ratio SnapShot / bare BitBlt + GetDIBits: %6.3f\n", v / p);
    FreeLibrary(dll);
    return 0;
}
