// Loads and unloads libveskar.so many times, using it a little each time (trace file, captures, a
// search, a comparison, files), so that LeakSanitizer sees every load's memory given back, and checks
// that each load starts from the initial state (the library was really unloaded).
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "veskar.h"

namespace {

template <class F>
F symbol(void* lib, const char* name) {
    return reinterpret_cast<F>(dlsym(lib, name));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: load_unload LIBRARY COUNT\n");
        return 2;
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
        }
        dlclose(lib);
    }
    std::free(path);
    std::string cleanup = std::string("rm -rf '") + folder + "'";
    if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", folder);
    std::printf("load_unload: %d passed, %d failed\n", count - failed, failed);
    return failed ? 1 : 0;
}
