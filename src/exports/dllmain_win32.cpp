// The Windows entry point. Start-up has already run (the static instance is constructed by the
// C runtime before this is called with DLL_PROCESS_ATTACH), and the instance is destroyed after
// this returns from DLL_PROCESS_DETACH.
#include <windows.h>

#include "exports/instance.h"

extern "C" BOOL WINAPI dllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH) {
        // A non-null `reserved` means the process is exiting rather than freeing the library.
        // gdiplus.dll was loaded after this library, so at exit it has already been detached.
        try {
            vx::instance().processDetach(reserved != nullptr);
        } catch (...) {
        }
    }
    return TRUE;
}
