// The OS services libveskar.so runs on. Each native desktop defines nativePlatform in a file of its own
// (desktop/desktop_native.cpp: X11 or Wayland, chosen at run time; memory/memory_native.cpp: the
// in-memory screen), and the build compiles the one that VESKAR_NATIVE_DESKTOP names.
#pragma once

#include "platform/platform.h"

namespace vx {

// The services of the one desktop of the process, made on the first call.
Platform nativePlatform();

}  // namespace vx
