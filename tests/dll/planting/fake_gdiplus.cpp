// A hostile gdiplus.dll as an attacker would plant it beside a host: loading it leaves a marker file
// beside it. Its GDI+ entry points fail, so a library that did call it would not encode anything.
#include <windows.h>

namespace {

void leaveMarker(HINSTANCE self) {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    wchar_t* slash = path;
    for (wchar_t* p = path; *p; ++p)
        if (*p == L'\\' || *p == L'/') slash = p + 1;
    lstrcpyW(slash, L"PLANTED.TXT");
    HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) leaveMarker(self);
    return TRUE;
}

// GDI+'s status 18 (not initialised) for every call a library would make first.
extern "C" __declspec(dllexport) int WINAPI GdiplusStartup(void*, const void*, void*) { return 18; }
extern "C" __declspec(dllexport) void WINAPI GdiplusShutdown(void*) {}
