// What every operation receives from the library frame: the OS services, the process stopwatch
// and the tracer.
#pragma once

#include "frame/chrono.h"
#include "frame/tracer.h"
#include "platform/platform.h"

namespace vx {

struct Frame {
    Platform& os;
    CChrono& ProcessChrono;
    CTracer& tracer;
};

}  // namespace vx
