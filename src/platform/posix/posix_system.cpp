#include "platform/posix/posix_system.h"

#include <cstdio>
#include <ctime>

namespace vx {

// No modal box on Linux: the caption and the text go to standard error, where nobody has to press OK.
void PosixSystem::messageBox(const char* text, const char* caption) {
    if (m_Boxes) std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
}

// Standard error is the Linux process's console: the lines appear where a terminal shows them and
// stay out of standard output, as on Windows.
void PosixSystem::consoleWrite(const char* text) {
    if (text) std::fputs(text, stderr);
}

bool PosixSystem::counterFrequency(uint64_t* frequency) {
    *frequency = m_Clock ? 1'000'000'000 : 10'000'000;
    return true;
}

uint64_t PosixSystem::counterValue() {
    if (!m_Clock) return 1'000'000;
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(t.tv_nsec);
}

}  // namespace vx
