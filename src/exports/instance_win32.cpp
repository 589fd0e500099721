// The Windows build's instance: the real display and system services, then the library. Both are
// constructed in this order when the DLL is loaded and destroyed in reverse when it is unloaded.
#include "exports/instance.h"
#include "platform/win32/win32_platform.h"

namespace vx {

namespace {

Win32Display gDisplay;
Win32System gSystem;
Library gLibrary(Platform{gDisplay, gSystem});

}  // namespace

Library& instance() { return gLibrary; }

}  // namespace vx
