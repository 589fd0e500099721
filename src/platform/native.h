// The OS services libveskar.so runs on. Each native desktop (memory/ for now) defines NativePlatform
// in a file of its own, and the build compiles the one that VESKAR_NATIVE_DESKTOP names.
#pragma once

#include "platform/platform.h"

namespace vx {

// The services of the one desktop of the process, made on the first call.
Platform NativePlatform();

}  // namespace vx
