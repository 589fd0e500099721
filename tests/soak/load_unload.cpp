// Loads and unloads libveskar.so many times, using it a little each time (trace file, captures, a
// search, a comparison, files), so that LeakSanitizer sees every load's memory given back, and checks
// that each load starts from the initial state (the library was really unloaded).
//
// Usage: load_unload LIBRARY COUNT [RESIDENT...]. The RESIDENT libraries (the system codecs that
// libveskar.so links) are loaded once and stay: a host keeps such libraries loaded anyway, and when
// libjpeg-turbo, which has thread-local storage, is unmapped and mapped again a thousand times, the
// LeakSanitizer of GCC 12 reads the stale thread-local block at exit and crashes before it reports.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shm_segments.h"
#include "veskar.h"

namespace {

template <class F>
F symbol(void* lib, const char* name) {
    return reinterpret_cast<F>(dlsym(lib, name));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: load_unload LIBRARY COUNT [RESIDENT...]\n");
        return 2;
    }
    for (int i = 3; i < argc; ++i) {
        if (!dlopen(argv[i], RTLD_NOW | RTLD_LOCAL)) {
            std::fprintf(stderr, "dlopen: %s\n", dlerror());
            return 2;
        }
    }
    const int count = std::atoi(argv[2]);
    char* path = realpath(argv[1], nullptr);
    if (!path) return 2;
    char folder[] = "/tmp/veskar-load-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0) return 2;
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            std::fprintf(stderr, "dlopen: %s\n", dlerror());
            return 1;
        }
        auto getPixel = symbol<decltype(&VxGetPixel)>(lib, "VxGetPixel");
        auto setMode = symbol<decltype(&SetDebugMode)>(lib, "SetDebugMode");
        auto snap = symbol<decltype(&SnapShot)>(lib, "SnapShot");
        auto setPixel = symbol<decltype(&VxSetPixel)>(lib, "VxSetPixel");
        auto addColor = symbol<decltype(&AddColor)>(lib, "AddColor");
        auto search = symbol<decltype(&GenericColorSearch)>(lib, "GenericColorSearch");
        auto changes = symbol<decltype(&LocalizeChanges)>(lib, "LocalizeChanges");
        auto saveBmp = symbol<decltype(&SaveBMP)>(lib, "SaveBMP");
        auto saveJpg = symbol<decltype(&SaveJPG)>(lib, "SaveJPG");
        auto savePng = symbol<decltype(&SavePNG)>(lib, "SavePNG");
        auto loadSnapShot = symbol<decltype(&LoadSnapShot)>(lib, "LoadSnapShot");
        // A fresh load has no snapshots: slot 3 of the previous load must be gone.
        if (getPixel(0, 0, 3) != -1) {
            std::fprintf(stderr, "load %d: slot 3 survived the unload\n", i);
            ++failed;
        }
        setMode(i % 2 ? 2 : 0);
        snap(0, 0, 99, 99, 3);
        snap(0, 0, 99, 99, 4);
        setPixel(10, 10, 0x123456, 4);
        addColor(0x123456);
        int n = 1, x = 0, y = 0, l, t, r, b, c;
        search(1, &n, &x, &y, -1, 0, 4);
        changes(3, 4, &l, &t, &r, &b, &c);
        if (i % 100 == 0) {
            saveBmp(4, "shot");
            saveJpg(4, "shot", 80);
            savePng(4, "shot");
            loadSnapShot("shot.png", 5);
            loadSnapShot("shot.jpg", 6);
            loadSnapShot("shot.bmp", 7);
            if (getPixel(10, 10, 5) != 0x123456 || getPixel(10, 10, 7) != 0x123456) {
                std::fprintf(stderr, "load %d: the saved pictures do not read back\n", i);
                ++failed;
            }
        }
        dlclose(lib);
    }
    // Each load that captured on a display made a segment; none may outlive its unload.
    if (const int left = OwnSegments(2000)) {
        std::fprintf(stderr, "%d shared-memory segments left behind\n", left);
        ++failed;
    }
    std::free(path);
    std::string cleanup = std::string("rm -rf '") + folder + "'";
    if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", folder);
    std::printf("load_unload: %d passed, %d failed\n", count - failed, failed);
    return failed ? 1 : 0;
}
