// Process services the core takes from the system: message box, console, clock, trace encoding.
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
    // A monotonic counter and its ticks per second.
    virtual bool counterFrequency(uint64_t* frequency) = 0;
    virtual uint64_t counterValue() = 0;
    // Whether traces are written in UTF-8 (Linux, where window titles are UTF-8); the library's own
    // texts are Latin-1 otherwise, as on Windows.
    virtual bool utf8Traces() { return false; }
};

}  // namespace vx
