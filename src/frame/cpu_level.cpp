#include "frame/cpu_level.h"

namespace vx {

// SSE2 is part of x86-64, so every build of the library has it; AVX2 and AVX-512 are asked of the CPU.
CpuLevel detectCpuLevel() {
#if defined(__x86_64__) || defined(_M_X64)
    __builtin_cpu_init();
    // libgcc's answer includes the operating system's consent (XCR0) to the wider registers. Each level
    // asks for every instruction set its code is compiled with (simd.h's VX_AVX2_BEGIN and
    // VX_AVX512_BEGIN), since the compiler may use any of them anywhere in that code.
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    if (avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi"))
        return CpuLevel::kAvx512;
    return avx2 ? CpuLevel::kAvx2 : CpuLevel::kSse2;
#else
    return CpuLevel::Plain;
#endif
}

}  // namespace vx
