// Image output through the real DLL under Wine: a JPEG written by GDI+ and read back by GDI+, a BMP
// file against the captured pixels, a snapshot drawn back onto its window, and the GDI+ session's
// calls, watched in GDI+'s export table.
// gdiplus.h builds on the types of windows.h.
// clang-format off
#include <windows.h>
#include <gdiplus.h>
// clang-format on

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dll_host.h"

namespace dlltest {
namespace {

namespace flat = Gdiplus::DllExports;

constexpr int kW = 37;  // neither a multiple of 4 nor of a JPEG block
constexpr int kH = 23;

// Blocks of 16 x 16 pixels in colours every depth shows as they are, so that a JPEG keeps them
// nearly exact away from the block edges.
uint32_t blockColor(int c, int r) {
    static const uint32_t kColors[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0xFFFF00};
    return kColors[(c / 16 + 3 * (r / 16)) % 6];
}
bool blockInterior(int c, int r) {
    auto inside = [](int v) { return v % 16 >= 3 && v % 16 < 13; };
    return inside(c) && inside(r);
}

std::vector<uint32_t> blocks(int w, int h) {
    std::vector<uint32_t> p(static_cast<size_t>(w) * h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) p[static_cast<size_t>(r) * w + c] = blockColor(c, r);
    return p;
}

std::vector<uint32_t> fine(int w, int h) {
    std::vector<uint32_t> p(static_cast<size_t>(w) * h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            p[static_cast<size_t>(r) * w + c] = static_cast<uint32_t>(
                ((c * 29 + r * 3) & 0xFF) << 16 | ((r * 41 + c * 7) & 0xFF) << 8 | ((c ^ r) * 9 & 0xFF));
    return p;
}

std::vector<uint32_t> slotPixels(const Api& api, int n) {
    int size = 0;
    const unsigned* px = api.GetRawData(n, &size);
    if (!px || size <= 0) return {};
    return std::vector<uint32_t>(px, px + size / 4);
}

bool fileExists(const char* name) { return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }

int channelDistance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int d = std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
        worst = d > worst ? d : worst;
    }
    return worst;
}

// --- The DLL's GDI+ calls, seen through its import table ---

struct SessionCalls {
    int startups = 0;
    int shutdowns = 0;
    ULONG_PTR lastToken = 0;
    ULONG_PTR shutdownToken = 0;
    bool inputAsExpected = true;
};
SessionCalls gCalls;
decltype(&Gdiplus::GdiplusStartup) gRealStartup = nullptr;
decltype(&Gdiplus::GdiplusShutdown) gRealShutdown = nullptr;

Gdiplus::Status WINAPI countingStartup(ULONG_PTR* token, const Gdiplus::GdiplusStartupInput* input,
                                       Gdiplus::GdiplusStartupOutput* output) {
    ++gCalls.startups;
    gCalls.inputAsExpected = gCalls.inputAsExpected && input && input->GdiplusVersion == 1 &&
                             !input->DebugEventCallback && !input->SuppressBackgroundThread &&
                             !input->SuppressExternalCodecs && !output;
    const Gdiplus::Status s = gRealStartup(token, input, output);
    gCalls.lastToken = token ? *token : 0;
    return s;
}

VOID WINAPI countingShutdown(ULONG_PTR token) {
    ++gCalls.shutdowns;
    gCalls.shutdownToken = token;
    gRealShutdown(token);
}

// Veskar.dll resolves GDI+ by name when it first needs it, so the calls are watched by making the
// export table of this process's gdiplus.dll (the one it will get) name the counters. An export is
// a 32-bit offset from the module, so each counter is reached through a jump placed within reach.
void* nearJump(BYTE* base, void* target) {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    for (uintptr_t at = reinterpret_cast<uintptr_t>(base) + 0x1000000;
         at < reinterpret_cast<uintptr_t>(base) + 0x70000000; at += si.dwAllocationGranularity) {
        auto* stub = static_cast<BYTE*>(
            VirtualAlloc(reinterpret_cast<void*>(at), 16, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
        if (!stub) continue;
        const BYTE jmp[6] = {0xFF, 0x25, 0, 0, 0, 0};  // jmp [rip + 0], the address follows
        std::memcpy(stub, jmp, 6);
        std::memcpy(stub + 6, &target, 8);
        return stub;
    }
    return nullptr;
}

// Points the export `func` of `module` at `hook`; returns what it named before, or null.
void* hookExport(HMODULE module, const char* func, void* hook) {
    auto* base = reinterpret_cast<BYTE*>(module);
    auto* nt =
        reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (!dir.VirtualAddress) return nullptr;
    auto* exports = reinterpret_cast<IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    auto* names = reinterpret_cast<DWORD*>(base + exports->AddressOfNames);
    auto* ordinals = reinterpret_cast<WORD*>(base + exports->AddressOfNameOrdinals);
    auto* functions = reinterpret_cast<DWORD*>(base + exports->AddressOfFunctions);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        if (std::strcmp(reinterpret_cast<char*>(base + names[i]), func) != 0) continue;
        DWORD* slot = &functions[ordinals[i]];
        void* stub = nearJump(base, hook);
        if (!stub) return nullptr;
        void* previous = base + *slot;
        DWORD old = 0;
        VirtualProtect(slot, sizeof(DWORD), PAGE_READWRITE, &old);
        *slot = static_cast<DWORD>(static_cast<BYTE*>(stub) - base);
        VirtualProtect(slot, sizeof(DWORD), old, &old);
        return previous;
    }
    return nullptr;
}

class DllOutput : public DllTest {
  protected:
    // Routes GDI+'s GdiplusStartup and GdiplusShutdown, as Veskar.dll will find them, through the
    // counters. Done once: the export table keeps naming them for every later load of the DLL.
    void watchSession() {
        gCalls = SessionCalls{};
        if (gRealStartup) return;
        HMODULE gdiplus = GetModuleHandleA("gdiplus.dll");
        ASSERT_NE(gdiplus, nullptr);
        gRealStartup = reinterpret_cast<decltype(gRealStartup)>(
            hookExport(gdiplus, "GdiplusStartup", reinterpret_cast<void*>(&countingStartup)));
        gRealShutdown = reinterpret_cast<decltype(gRealShutdown)>(
            hookExport(gdiplus, "GdiplusShutdown", reinterpret_cast<void*>(&countingShutdown)));
        ASSERT_NE(gRealStartup, nullptr);
        ASSERT_NE(gRealShutdown, nullptr);
        ASSERT_NE(reinterpret_cast<void*>(GetProcAddress(gdiplus, "GdiplusStartup")),
                  reinterpret_cast<void*>(gRealStartup));
    }

    // Captures the client area of a window showing `pixels` into slot n.
    void capture(PatternWindow& win, const std::vector<uint32_t>& pixels, int n) {
        win.show(pixels);
        api.SetHWnd(win.hwnd(), 1);
        ASSERT_EQ(api.SnapShot(0, 0, win.width() - 1, win.height() - 1, n), 1);
    }
};

// A JPEG of W x H pixels (no rounding), upright, showing the captured pixels; a second save takes
// the next free name.
TEST_F(DllOutput, SaveJpgWritesAnUprightJpegOfTheSnapshot) {
    PatternWindow win(60, 70, kW, kH, "Veskar jpeg");
    capture(win, blocks(kW, kH), 1);
    const std::vector<uint32_t> shot = slotPixels(api, 1);
    ASSERT_EQ(shot.size(), static_cast<size_t>(kW * kH));
    ASSERT_EQ(api.SaveJPG(1, "shot", 100), 1);
    ASSERT_EQ(api.SaveJPG(1, "shot", 100), 1);
    EXPECT_FALSE(fileExists("shot1.jpg"));
    const std::string bytes = readFile("shot2.jpg");
    ASSERT_GT(bytes.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xD8);

    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    Gdiplus::GpBitmap* image = nullptr;
    ASSERT_EQ(flat::GdipCreateBitmapFromFile(L"shot.jpg", &image), Gdiplus::Ok);
    GUID format = {};
    flat::GdipGetImageRawFormat(image, &format);
    EXPECT_TRUE(IsEqualGUID(format, Gdiplus::ImageFormatJPEG));
    UINT w = 0, h = 0;
    flat::GdipGetImageWidth(image, &w);
    flat::GdipGetImageHeight(image, &h);
    EXPECT_EQ(w, static_cast<UINT>(kW));
    EXPECT_EQ(h, static_cast<UINT>(kH));
    int checked = 0;
    for (int r = 0; r < kH && w == kW && h == kH; ++r)
        for (int c = 0; c < kW; ++c) {
            if (!blockInterior(c, r)) continue;
            Gdiplus::ARGB argb = 0;
            ASSERT_EQ(flat::GdipBitmapGetPixel(image, c, r, &argb), Gdiplus::Ok);
            const uint32_t want = shot[static_cast<size_t>(r) * kW + c];
            ASSERT_LE(channelDistance(argb & 0xFFFFFF, want), 24)
                << "pixel " << c << "," << r << std::hex << " got " << argb << " want " << want;
            ++checked;
        }
    EXPECT_GT(checked, 100);
    flat::GdipDisposeImage(image);
    Gdiplus::GdiplusShutdown(token);
}

// The BMP file holds the captured rows bottom row first, each filled to a multiple of 4 pixels.
TEST_F(DllOutput, SaveBmpHoldsTheCapturedRows) {
    PatternWindow win(60, 70, kW, kH, "Veskar bmp");
    capture(win, fine(kW, kH), 2);
    const std::vector<uint32_t> shot = slotPixels(api, 2);
    ASSERT_EQ(api.SaveBMP(2, "shot"), 1);
    const std::string b = readFile("shot.bmp");
    const size_t rowBytes = 40 * 4;
    ASSERT_EQ(b.size(), 54 + rowBytes * kH);
    EXPECT_EQ(b.substr(0, 2), "BM");
    for (int fileRow = 0; fileRow < kH; ++fileRow) {
        const int r = kH - 1 - fileRow;
        ASSERT_EQ(std::memcmp(b.data() + 54 + fileRow * rowBytes, &shot[static_cast<size_t>(r) * kW], kW * 4),
                  0)
            << "file row " << fileRow;
        ASSERT_EQ(b.substr(54 + fileRow * rowBytes + kW * 4, 12), std::string(12, '\0'));
    }
}

// Painted over, then drawn back: a new capture shows the first one again, in client-only and
// whole-window coordinates, for the whole area and for a part of it.
TEST_F(DllOutput, DrawSnapShotPutsTheSnapshotBack) {
    PatternWindow win(90, 80, kW, kH, "Veskar draw");
    capture(win, fine(kW, kH), 3);
    const std::vector<uint32_t> before = slotPixels(api, 3);
    win.fill(0x000000);
    ASSERT_EQ(api.SnapShot(0, 0, kW - 1, kH - 1, 4), 1);
    ASSERT_NE(slotPixels(api, 4), before);
    ASSERT_EQ(api.DrawSnapShot(3), 1);
    ASSERT_EQ(api.SnapShot(0, 0, kW - 1, kH - 1, 4), 1);
    EXPECT_EQ(slotPixels(api, 4), before);

    // A part of the client area, taken through whole-window coordinates.
    win.show(fine(kW, kH));
    RECT wr;
    GetWindowRect(win.hwnd(), &wr);
    POINT o = {0, 0};
    ClientToScreen(win.hwnd(), &o);
    o.x -= wr.left;
    o.y -= wr.top;
    api.SetHWnd(win.hwnd(), 0);
    ASSERT_EQ(api.SnapShot(o.x + 5, o.y + 3, o.x + 14, o.y + 9, 5), 1);
    const std::vector<uint32_t> part = slotPixels(api, 5);
    win.fill(0x000000);
    ASSERT_EQ(api.DrawSnapShot(5), 1);
    ASSERT_EQ(api.SnapShot(o.x + 5, o.y + 3, o.x + 14, o.y + 9, 6), 1);
    EXPECT_EQ(slotPixels(api, 6), part);
    // Around it the window stays painted over.
    ASSERT_EQ(api.SnapShot(o.x, o.y, o.x + 4, o.y + 2, 7), 1);
    EXPECT_EQ(slotPixels(api, 7), std::vector<uint32_t>(15, 0));
}

// One session however often it is opened, ended by StopGDIplus with its token, reopened by SaveJPG,
// and ended at FreeLibrary; nothing is called when there is nothing to end.
TEST_F(DllOutput, SessionRules) {
    watchSession();
    api.StopGDIplus();
    EXPECT_EQ(gCalls.shutdowns, 0);
    api.StartGDIplus();
    api.StartGDIplus();
    EXPECT_EQ(gCalls.startups, 1);
    EXPECT_TRUE(gCalls.inputAsExpected);
    api.StopGDIplus();
    EXPECT_EQ(gCalls.shutdowns, 1);
    EXPECT_EQ(gCalls.shutdownToken, gCalls.lastToken);
    api.StopGDIplus();
    EXPECT_EQ(gCalls.shutdowns, 1);

    PatternWindow win(60, 70, 20, 10, "Veskar session");
    capture(win, blocks(20, 10), 0);
    ASSERT_EQ(api.SaveJPG(0, "again", 80), 1);
    EXPECT_EQ(gCalls.startups, 2);
    EXPECT_GT(readFile("again.jpg").size(), 0u);
    ASSERT_EQ(api.DrawSnapShot(0), 1);
    EXPECT_EQ(gCalls.startups, 2);

    unload();
    EXPECT_EQ(gCalls.shutdowns, 2);
    EXPECT_EQ(gCalls.shutdownToken, gCalls.lastToken);

    // Loaded again and unloaded without a session: no call.
    reload();
    watchSession();
    unload();
    EXPECT_EQ(gCalls.startups, 0);
    EXPECT_EQ(gCalls.shutdowns, 0);
}

// Refused numbers and names: false, no file, no crash.
TEST_F(DllOutput, RefusedArguments) {
    BoxWatcher watcher;
    EXPECT_EQ(api.DrawSnapShot(-1), 0);
    EXPECT_EQ(api.DrawSnapShot(1024), 0);
    EXPECT_EQ(api.DrawSnapShot(9), 0);
    EXPECT_EQ(api.SaveJPG(9, "none", 90), 0);
    EXPECT_EQ(api.SaveBMP(9, "none"), 0);
    EXPECT_FALSE(fileExists("none.jpg"));
    EXPECT_FALSE(fileExists("none.bmp"));
    PatternWindow win(60, 70, 8, 8, "Veskar refused");
    capture(win, blocks(8, 8), 1);
    EXPECT_EQ(api.SaveJPG(1, nullptr, 90), 0);
    EXPECT_EQ(api.SaveBMP(1, nullptr), 0);
    EXPECT_EQ(api.SaveJPG(1, "no\\such\\folder\\shot", 90), 0);
    EXPECT_TRUE(watcher.boxes().empty());  // mode 0: silent
}

// GetLastFileName follows each saver's numbered name and keeps it through a failed save.
TEST_F(DllOutput, GetLastFileNameIsTheNameWritten) {
    EXPECT_STREQ(api.GetLastFileName(), "");
    PatternWindow win(60, 70, 8, 8, "Veskar names");
    capture(win, blocks(8, 8), 1);
    ASSERT_EQ(api.SaveBMP(1, "shot"), 1);
    EXPECT_STREQ(api.GetLastFileName(), "shot.bmp");
    ASSERT_EQ(api.SaveBMP(1, "shot"), 1);
    EXPECT_STREQ(api.GetLastFileName(), "shot2.bmp");
    ASSERT_EQ(api.SaveJPG(1, "shot", 90), 1);
    EXPECT_STREQ(api.GetLastFileName(), "shot.jpg");
    ASSERT_EQ(api.SavePNG(1, "shot"), 1);
    EXPECT_STREQ(api.GetLastFileName(), "shot.png");
    EXPECT_TRUE(fileExists("shot2.bmp") && fileExists("shot.jpg") && fileExists("shot.png"));
    EXPECT_EQ(api.SaveBMP(9, "empty"), 0);
    EXPECT_EQ(api.SaveJPG(1, "no\\such\\folder\\shot", 90), 0);
    EXPECT_STREQ(api.GetLastFileName(), "shot.png");
}

}  // namespace
}  // namespace dlltest
