// The process services both Linux desktops share: standard error as the console (and as the message
// box, which nobody has to close), the monotonic clock, UTF-8 traces.
#pragma once

#include "platform/system.h"

namespace vx {

class PosixSystem : public SystemServices {
  public:
    // `boxes`: whether message boxes are written to standard error (else dropped); `clock`: whether
    // the counter reads the monotonic clock (else it never moves, so that traced times read 0 and
    // runs are reproducible); `utf8`: whether traces are UTF-8 (else Latin-1, as on Windows).
    PosixSystem(bool boxes, bool clock, bool utf8) : m_Boxes(boxes), m_Clock(clock), m_Utf8(utf8) {}

    void messageBox(const char* text, const char* caption) override;
    void consoleWrite(const char* text) override;
    bool counterFrequency(uint64_t* frequency) override;
    uint64_t counterValue() override;
    bool utf8Traces() override { return m_Utf8; }

  private:
    bool m_Boxes;
    bool m_Clock;
    bool m_Utf8;
};

}  // namespace vx
