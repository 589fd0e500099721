// The Windows entry point. Start-up has already run (the static instance is constructed by the
// C runtime before this is called with DLL_PROCESS_ATTACH), and the instance is destroyed after
// this returns from DLL_PROCESS_DETACH.
#include <windows.h>

#include "exports/instance.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH) {
        try {
            vx::instance().ProcessDetach();
        } catch (...) {
        }
    }
    return TRUE;
}
