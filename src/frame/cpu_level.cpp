#include "frame/cpu_level.h"

namespace vx {

// SSE2 is part of x86-64, so every build of the library has it; AVX2 is asked of the CPU.
CpuLevel DetectCpuLevel() {
#if defined(__x86_64__) || defined(_M_X64)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? CpuLevel::Avx2 : CpuLevel::Sse2;
#else
    return CpuLevel::Plain;
#endif
}

}  // namespace vx
