// libveskar.so on the X11 desktop (VESKAR_NATIVE_DESKTOP=x11, the default).
#include "platform/native.h"
#include "platform/x11/x11_desktop.h"

namespace vx {

Platform NativePlatform() {
    // Made on the first call, from the library instance's constructor, so it outlives the library;
    // it does not connect to the X server until a call needs it.
    static X11Desktop desktop;
    return desktop.platform();
}

}  // namespace vx
