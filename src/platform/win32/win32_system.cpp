/*
 * Implements the process services on kernel32 and user32: modal message boxes, text written
 * straight to the console device, and the high-resolution counter, plus the display's
 * ANSI-to-UTF-16 conversion.
 */
#include <windows.h>

#include <cstring>

#include "platform/win32/win32_platform.h"

namespace vx {

Win32System::~Win32System() {
    if (m_Console && m_Console != INVALID_HANDLE_VALUE) CloseHandle(m_Console);
}

void Win32System::messageBox(const char* text, const char* caption) {
    MessageBoxA(nullptr, text, caption, MB_OK);
}

void Win32System::consoleWrite(const char* text) {
    // The console device itself, not standard output: nothing shows when the process has none.
    if (!m_ConsoleTried) {
        m_ConsoleTried = true;
        m_Console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    }
    // Null text is ignored, but only after the one open attempt has been made.
    if (!m_Console || m_Console == INVALID_HANDLE_VALUE || !text) return;
    DWORD written = 0;
    WriteConsoleA(m_Console, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

bool Win32System::counterFrequency(uint64_t* frequency) {
    LARGE_INTEGER f;
    const bool ok = QueryPerformanceFrequency(&f) != 0;
    *frequency = ok ? static_cast<uint64_t>(f.QuadPart) : 0;
    return ok;
}

uint64_t Win32System::counterValue() {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    // Ticks at the rate counterFrequency reports.
    return static_cast<uint64_t>(c.QuadPart);
}

int Win32Display::ansiToWide(const char* src, int srcLength, char16_t* dst, int dstCapacity) {
    // A srcLength of -1 converts through the terminating null, and a dstCapacity of 0 returns the
    // needed size without writing.
    return MultiByteToWideChar(CP_ACP, 0, src, srcLength, reinterpret_cast<wchar_t*>(dst), dstCapacity);
}

}  // namespace vx
