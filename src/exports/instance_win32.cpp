// The Windows build's instance: the real display and system services, then the library. Both are
// constructed in this order when the DLL is loaded and destroyed in reverse when it is unloaded.
#include "exports/instance.h"
#include "platform/win32/win32_imaging.h"
#include "platform/win32/win32_platform.h"

namespace vx {

namespace {

Win32Display gDisplay;
Win32System gSystem;
Win32Imaging gImaging;
Library gLibrary(Platform{gDisplay, gSystem, gImaging});

}  // namespace

Library& instance() { return gLibrary; }

}  // namespace vx
