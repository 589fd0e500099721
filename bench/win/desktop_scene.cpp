// Makes the desktop scene of the benchmarks: Wine's own notepad (with text), minesweeper, registry
// editor and task manager at fixed places on a 1920 x 1080 virtual desktop, captured through
// Veskar.dll and saved as a BMP. Run inside `explorer /desktop=NAME,1920x1080` (scripts/bench.sh).
// Usage: desktop_scene.exe OUTPUT_NAME   (SaveBMP appends ".bmp")
#include <windows.h>

#include <cstdio>
#include <vector>

#include "veskar.h"

namespace {

struct Program {
    const char* command;
    RECT place;  // left, top, right, bottom on the desktop
};

// Overlapping a little, as a working desktop does.
constexpr Program kPrograms[] = {
    {"notepad.exe", {40, 40, 940, 700}},
    {"regedit.exe", {820, 120, 1760, 760}},
    {"taskmgr.exe", {1180, 420, 1880, 1040}},
    {"winemine.exe", {300, 640, 0, 0}},  // keeps its own size
};

struct Search {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK FindTopWindow(HWND w, LPARAM arg) {
    Search* s = reinterpret_cast<Search*>(arg);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid != s->pid || !IsWindowVisible(w) || GetWindow(w, GW_OWNER)) return TRUE;
    s->found = w;
    return FALSE;
}

HWND WaitForWindow(DWORD pid) {
    for (int i = 0; i < 200; ++i) {
        Search s{pid, nullptr};
        EnumWindows(FindTopWindow, reinterpret_cast<LPARAM>(&s));
        if (s.found) return s.found;
        Sleep(50);
    }
    return nullptr;
}

// Enough text to fill notepad with the strokes of real lines.
void FillNotepad(HWND notepad) {
    HWND edit = FindWindowExA(notepad, nullptr, "Edit", nullptr);
    if (!edit) return;
    std::vector<char> text;
    const char* line =
        "Veskar benchmark scene: 1920 x 1080, notepad, registry editor, task manager, minesweeper.\r\n"
        "The quick brown fox jumps over the lazy dog. 0123456789 (){}[] <> +-*/ = ; : , .\r\n";
    for (int i = 0; i < 20; ++i)
        for (const char* c = line; *c; ++c) text.push_back(*c);
    text.push_back(0);
    SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.data()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: desktop_scene OUTPUT_NAME\n");
        return 2;
    }
    std::vector<PROCESS_INFORMATION> started;
    for (const Program& p : kPrograms) {
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        char command[MAX_PATH];
        lstrcpynA(command, p.command, MAX_PATH);
        if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            std::fprintf(stderr, "cannot start %s\n", p.command);
            continue;
        }
        WaitForInputIdle(pi.hProcess, 5000);
        HWND w = WaitForWindow(pi.dwProcessId);
        if (!w) {
            std::fprintf(stderr, "no window from %s\n", p.command);
        } else {
            const RECT& r = p.place;
            const UINT keepSize = r.right == 0 ? SWP_NOSIZE : 0;
            SetWindowPos(w, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, keepSize);
            if (lstrcmpA(p.command, "notepad.exe") == 0) FillNotepad(w);
        }
        started.push_back(pi);
    }
    Sleep(2000);  // every window painted

    int result = 1;
    HMODULE dll = LoadLibraryA("Veskar.dll");
    if (dll) {
        using SetHWndFn = void(__cdecl*)(vx_hwnd, vx_bool);
        using SnapShotFn = int(__cdecl*)(int, int, int, int, int);
        using SaveBMPFn = vx_bool(__cdecl*)(int, const char*);
        auto setHWnd = reinterpret_cast<SetHWndFn>(GetProcAddress(dll, "SetHWnd"));
        auto snapShot = reinterpret_cast<SnapShotFn>(GetProcAddress(dll, "SnapShot"));
        auto saveBMP = reinterpret_cast<SaveBMPFn>(GetProcAddress(dll, "SaveBMP"));
        if (setHWnd && snapShot && saveBMP) {
            setHWnd(nullptr, 0);
            if (snapShot(0, 0, 1919, 1079, 1) && saveBMP(1, argv[1])) result = 0;
        }
        FreeLibrary(dll);
    }
    if (result) std::fprintf(stderr, "capture failed\n");
    for (PROCESS_INFORMATION& pi : started) {
        TerminateProcess(pi.hProcess, 0);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    return result;
}
