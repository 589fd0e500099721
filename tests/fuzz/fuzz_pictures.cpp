// LoadSnapShot's readers: the input is the file. Whatever it holds, the call must not crash, read out of
// bounds or allocate what a size field asks for beyond the slot limit; a refusal must be traced (the
// error is stored) and leave the slot as it was; a picture taken must fill the slot consistently.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "exports/library.h"
#include "fuzz/fuzz_input.h"
#include "platform/memory/memory_desktop.h"

namespace {

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vx::MemoryDesktop desk;  // never drawn on here
    const vxfuzz::Scratch& scratch = vxfuzz::Scratch::get();
    const std::string file = scratch.file("picture");
    if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        finding("the scratch file can't be written");
    }
    {
        vx::Library lib(desk.platform(), scratch.file("TRACER.TXT"));
        // Pictures of 1024 x 1024 pixels at most: a reader's size checks and bounds meet the limit as
        // well as at 64 MiB, and an input no longer clears and faults in up to 64 MiB of canvas.
        vxfuzz::BoundSlots(lib, size_t{4} << 20);
        lib.setDebugMode(2);
        const uint32_t before[4] = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
        vxfuzz::FillSlot(lib, 3, 7, 9, 2, 2, before, desk.desktopWindow());
        const vx::CSnapShot& s = lib.m_Snapshots.SnapShotTable[3];
        if (lib.loadSnapShot(file.c_str(), 3)) {
            if (!s.m_pPixels || s.m_Width < 1 || s.m_Height < 1 || s.m_Left != 0 || s.m_Top != 0 ||
                s.m_Right != s.m_Width - 1 || s.m_Bottom != s.m_Height - 1)
                finding("a loaded slot is inconsistent");
            // Every pixel is readable (ASan checks the buffer's extent).
            uint32_t all = 0;
            for (size_t i = 0; i < static_cast<size_t>(s.m_Width) * s.m_Height; ++i) all |= s.m_pPixels[i];
            if (all >> 24 > 1) finding("a loaded pixel has a top byte other than 0 and 1");
        } else {
            if (!*lib.getLastErrorMsg()) finding("a refused file left no error");
            if (s.m_Width != 2 || s.m_Height != 2 || s.m_Left != 7 || s.m_Top != 9 ||
                std::memcmp(s.m_pPixels, before, sizeof before) != 0)
                finding("a refused file changed the slot");
        }
    }
    scratch.clear();
    return 0;
}
