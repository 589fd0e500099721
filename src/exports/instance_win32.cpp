// The Windows build's instance: the real system calls, the screen and pictures made of them, then the
// library. They are constructed in this order when the DLL is loaded and destroyed in reverse when it
// is unloaded.
#include "exports/instance.h"
#include "platform/win32/gdi_backend.h"
#include "platform/win32/win32_imaging.h"
#include "platform/win32/win32_platform.h"

namespace vx {

namespace {

Win32Display gCalls;
Win32System gSystem;
Win32Imaging gGdiPlus;
GdiBackend gBackend(gCalls, gGdiPlus, gSystem);
Library gLibrary(gBackend.platform());

}  // namespace

Library& instance() { return gLibrary; }

}  // namespace vx
