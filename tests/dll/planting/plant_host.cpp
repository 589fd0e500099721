// A host run from a folder that also holds a planted gdiplus.dll (see fake_gdiplus.cpp). It imports
// nothing of GDI+ itself and loads Veskar.dll by name, as a script host does.
//   control  loads "gdiplus.dll" by name itself: the planted DLL must load (the setup is effective)
//   exit     saves a JPEG and exits with the GDI+ session still open
//   free     three times: loads Veskar.dll, saves a JPEG, frees the library with the session open
//   pictures GDI+ first used by LoadSnapShot (a PNG), then SavePNG and the PNG read back
// Prints what it saw; exits 1 when something is wrong.
// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

#include <cstdio>
#include <cstring>
#include <string>

#include "veskar.h"

namespace {

struct Api {
    HMODULE dll = nullptr;
    decltype(&::SnapShot) snapShot = nullptr;
    decltype(&::SaveJPG) saveJpg = nullptr;
    decltype(&::LoadSnapShot) loadSnapShot = nullptr;
    decltype(&::SavePNG) savePng = nullptr;
    decltype(&::VxGetPixel) getPixel = nullptr;
};

// A 2 x 1 PNG of two opaque red pixels, as Pillow writes it.
const unsigned char kRedPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49,
                                 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06,
                                 0x00, 0x00, 0x00, 0xF4, 0x22, 0x7F, 0x8A, 0x00, 0x00, 0x00, 0x11, 0x49, 0x44,
                                 0x41, 0x54, 0x78, 0x9C, 0x63, 0xFC, 0xCF, 0xC0, 0xF0, 0x9F, 0x81, 0x81, 0x81,
                                 0x01, 0x00, 0x0D, 0x05, 0x02, 0x00, 0xE0, 0x07, 0x6B, 0x02, 0x00, 0x00, 0x00,
                                 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

int gFailures = 0;
void check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++gFailures;
}

bool gdiplusLoaded() { return GetModuleHandleA("gdiplus.dll") != nullptr; }

int moduleCount() {
    HMODULE modules[1024];
    DWORD bytes = 0;
    EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes);
    return static_cast<int>(bytes / sizeof(HMODULE));
}

bool load(Api& api) {
    api.dll = LoadLibraryA("Veskar.dll");
    if (!api.dll) return false;
    api.snapShot = reinterpret_cast<decltype(api.snapShot)>(
        reinterpret_cast<void*>(GetProcAddress(api.dll, "SnapShot")));
    api.saveJpg =
        reinterpret_cast<decltype(api.saveJpg)>(reinterpret_cast<void*>(GetProcAddress(api.dll, "SaveJPG")));
    api.loadSnapShot = reinterpret_cast<decltype(api.loadSnapShot)>(
        reinterpret_cast<void*>(GetProcAddress(api.dll, "LoadSnapShot")));
    api.savePng =
        reinterpret_cast<decltype(api.savePng)>(reinterpret_cast<void*>(GetProcAddress(api.dll, "SavePNG")));
    api.getPixel = reinterpret_cast<decltype(api.getPixel)>(
        reinterpret_cast<void*>(GetProcAddress(api.dll, "VxGetPixel")));
    return api.snapShot && api.saveJpg && api.loadSnapShot && api.savePng && api.getPixel;
}

bool isJpeg(const char* name) {
    std::FILE* f = std::fopen(name, "rb");
    if (!f) return false;
    unsigned char head[2] = {};
    const size_t got = std::fread(head, 1, 2, f);
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    return got == 2 && head[0] == 0xFF && head[1] == 0xD8 && size > 100;
}

// A piece of the desktop saved as a JPEG under a fresh name.
void saveOne(Api& api, const char* base) {
    char name[MAX_PATH];
    std::snprintf(name, sizeof name, "%s.jpg", base);
    DeleteFileA(name);
    check(api.snapShot(0, 0, 63, 47, 0) == 1, "a piece of the desktop captured");
    check(api.saveJpg(0, base, 90) == 1, "SaveJPG succeeded");
    check(isJpeg(name), "the file is a JPEG written by the system's GDI+");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "control") {
        check(LoadLibraryA("gdiplus.dll") != nullptr, "gdiplus.dll loaded by name from the host");
        return gFailures ? 1 : 0;
    }
    if (mode == "exit") {
        const int before = moduleCount();
        LARGE_INTEGER f, t0, t1;
        QueryPerformanceFrequency(&f);
        QueryPerformanceCounter(&t0);
        Api api;
        const bool loaded = load(api);
        QueryPerformanceCounter(&t1);
        check(loaded, "Veskar.dll loaded");
        if (!loaded) return 1;
        std::printf("load: %.3f ms, %d modules added\n",
                    1000.0 * static_cast<double>(t1.QuadPart - t0.QuadPart) / static_cast<double>(f.QuadPart),
                    moduleCount() - before);
        check(!gdiplusLoaded(), "loading Veskar.dll loads no GDI+");
        saveOne(api, "planted");
        check(gdiplusLoaded(), "GDI+ loaded on first use");
        // Returns with the session open: the library's detach at exit must not call GDI+.
        return gFailures ? 1 : 0;
    }
    if (mode == "free") {
        for (int round = 0; round < 3; ++round) {
            Api api;
            check(load(api), "Veskar.dll loaded");
            if (!api.dll) return 1;
            char base[32];
            std::snprintf(base, sizeof base, "round%d", round);
            saveOne(api, base);
            check(FreeLibrary(api.dll) != 0, "Veskar.dll freed with the session open");
        }
        return gFailures ? 1 : 0;
    }
    if (mode == "pictures") {
        Api api;
        check(load(api), "Veskar.dll loaded");
        if (!api.dll) return 1;
        std::FILE* f = std::fopen("red.png", "wb");
        check(f && std::fwrite(kRedPng, 1, sizeof kRedPng, f) == sizeof kRedPng, "red.png written");
        if (f) std::fclose(f);
        check(!gdiplusLoaded(), "no GDI+ before the first PNG");
        check(api.loadSnapShot("red.png", 2) == 1, "LoadSnapShot read the PNG through the system's GDI+");
        check(api.getPixel(1, 0, 2) == 0xFF0000, "its second pixel is red");
        check(gdiplusLoaded(), "GDI+ loaded on first use");
        DeleteFileA("planted_png.png");
        check(api.savePng(2, "planted_png") == 1, "SavePNG succeeded");
        check(api.loadSnapShot("planted_png.png", 3) == 1 && api.getPixel(0, 0, 3) == 0xFF0000,
              "the PNG written reads back");
        check(FreeLibrary(api.dll) != 0, "Veskar.dll freed with the session open");
        return gFailures ? 1 : 0;
    }
    std::fprintf(stderr, "usage: plant_host control|exit|free|pictures\n");
    return 2;
}
