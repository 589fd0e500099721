// Process services the core takes from kernel32/user32: message box, console, counter, text conversion.
#pragma once

#include <cstdint>

namespace vx {

class SystemServices {
  public:
    virtual ~SystemServices() = default;

    // A modal box with no owner, one OK button; returns when it is closed.
    virtual void messageBox(const char* text, const char* caption) = 0;
    // Writes to the process's console device (not standard output); silent without a console.
    virtual void consoleWrite(const char* text) = 0;
    // QueryPerformanceFrequency / QueryPerformanceCounter.
    virtual bool counterFrequency(uint64_t* frequency) = 0;
    virtual uint64_t counterValue() = 0;
    // MultiByteToWideChar(CP_ACP, 0, ...): converts srcLength bytes, writes no terminator of its own;
    // returns the number of UTF-16 units written, 0 on failure.
    virtual int ansiToWide(const char* src, int srcLength, char16_t* dst, int dstCapacity) = 0;
    // Whether traces are written in UTF-8 (Linux, where window titles are UTF-8); the library's own
    // texts are Latin-1 otherwise, as on Windows.
    virtual bool utf8Traces() { return false; }
};

}  // namespace vx
