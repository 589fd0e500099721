// The instruction sets the pixel kernels may use: checked once per library instance, and each kernel
// family picks its body from the level it is handed. Tests lower it per instance to run every body.
#pragma once

namespace vx {

// In increasing order: a level can run every body below it. Avx512 means AVX-512 F, BW and VBMI
// (the byte permutes of the list tables); families without a body of their own run AVX2 there.
enum class CpuLevel { kPlain, kSse2, kAvx2, kAvx512 };

inline constexpr CpuLevel kCpuLevels[] = {CpuLevel::kPlain, CpuLevel::kSse2, CpuLevel::kAvx2,
                                          CpuLevel::kAvx512};
inline constexpr int kCpuLevelCount = 4;

// The best level this machine runs.
CpuLevel detectCpuLevel();

inline const char* cpuLevelName(CpuLevel level) {
    return level == CpuLevel::kAvx512 ? "avx512"
           : level == CpuLevel::kAvx2 ? "avx2"
           : level == CpuLevel::kSse2 ? "sse2"
                                      : "plain";
}

}  // namespace vx
