// libveskar.so on the lean in-memory desktop (VESKAR_NATIVE_DESKTOP=memory).
#include "platform/memory/memory_desktop.h"
#include "platform/native.h"

namespace vx {

Platform nativePlatform() {
    // Made on the first call, from the library instance's constructor, so it outlives the library.
    static MemoryDesktop screen;
    return screen.platform();
}

}  // namespace vx
