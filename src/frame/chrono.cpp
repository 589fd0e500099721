#include "frame/chrono.h"

#include <cstdio>

namespace vx {

CChrono::CChrono(SystemServices& system) : m_System(system) {
    m_Start = 0;
    m_Stop = 0;
    m_bHasCounter = m_System.counterFrequency(&m_Frequency);
    m_Start = m_System.counterValue();
}

void CChrono::Restart() {
    m_Stop = 0;
    m_Start = 0;
    m_Start = m_System.counterValue();
}

bool formatElapsed(uint64_t ticks, uint64_t frequency, char (&text)[32]) {
    // The quotient is deliberately single precision, and the first two bounds are compared in
    // double precision: one microsecond (10 ticks at 10 MHz) then still reads "1000.000nS".
    const float e = static_cast<float>(ticks) / static_cast<float>(frequency);
    if (!(e > 0.0f)) {
        std::snprintf(text, sizeof text, "0");
        return false;
    }
    if (static_cast<double>(e) <= 0.000001) {
        std::snprintf(text, sizeof text, "%5.3fnS", static_cast<double>(e * 1e9f));
    } else if (static_cast<double>(e) <= 0.001) {
        std::snprintf(text, sizeof text, "%5.3f\xB5S", static_cast<double>(e * 1e6f));
    } else if (e <= 1.0f) {
        std::snprintf(text, sizeof text, "%5.3fmS", static_cast<double>(e * 1000.0f));
    } else if (e < 60.0f) {
        std::snprintf(text, sizeof text, "%6.3fS", static_cast<double>(e));
    } else {
        // Truncation to a 32-bit int saturates instead of overflowing for absurd spans.
        const long s = e < 2147483647.0f ? static_cast<long>(static_cast<int32_t>(e)) : 2147483647L;
        if (s < 3600) {
            std::snprintf(text, sizeof text, "%02ld:%02ld", s / 60, s % 60);
        } else {
            std::snprintf(text, sizeof text, "%02ld:%02ld:%02d", s / 3600, (s / 60) % 60,
                          static_cast<int>(s % 60));
        }
    }
    return true;
}

const char* CChrono::GetText(bool restart) {
    if (m_Stop == 0) m_Stop = m_System.counterValue();
    if (!m_bHasCounter || m_Frequency == 0) {
        std::snprintf(m_szText, sizeof m_szText, "0");
        return m_szText;
    }
    if (formatElapsed(m_Stop - m_Start, m_Frequency, m_szText) && restart) Restart();
    return m_szText;
}

}  // namespace vx
