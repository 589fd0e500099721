// The stopwatch on the raw performance counter, formatted only when read.
#pragma once

#include <cstdint>

#include "platform/system.h"

namespace vx {

class CChrono {
  public:
    // Reads the counter frequency and starts the clock.
    explicit CChrono(SystemServices& system);

    // Starts timing anew from now.
    void Restart();
    // Stops the clock (if running) and returns the elapsed time as text; restarts it when asked.
    const char* GetText(bool restart);

    char m_szText[32] = {};
    bool m_bHasCounter = false;
    uint64_t m_Start = 0;
    uint64_t m_Stop = 0;
    uint64_t m_Frequency = 0;

  private:
    SystemServices& m_System;
};

// Formats an elapsed time of `ticks` at `frequency` the way GetText does; false (and "0") when
// the time is not measurable.
bool formatElapsed(uint64_t ticks, uint64_t frequency, char (&text)[32]);

}  // namespace vx
