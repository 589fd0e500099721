// What every operation receives from the library frame: the OS services, the process stopwatch,
// the tracer and the CPU level its kernels may use.
#pragma once

#include "frame/chrono.h"
#include "frame/cpu_level.h"
#include "frame/tracer.h"
#include "platform/platform.h"

namespace vx {

struct Frame {
    Platform& m_Os;
    CChrono& ProcessChrono;
    CTracer& m_Tracer;
    CpuLevel m_Cpu;
};

}  // namespace vx
