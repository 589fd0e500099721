// libveskar.so on a Linux desktop (VESKAR_NATIVE_DESKTOP=x11, the default): X11 or Wayland, chosen at
// run time (desktop_choice.h).
#include "platform/codecs/codec_pictures.h"
#include "platform/desktop/desktop_choice.h"
#include "platform/native.h"
#include "platform/posix/posix_system.h"

namespace vx {

Platform nativePlatform() {
    // Made on the first call, from the library instance's constructor, so they outlive the library;
    // neither backend connects until a call needs the screen.
    static DesktopChoice screen;
    static CodecPictures pictures;
    static PosixSystem system(/*boxes*/ true, /*clock*/ true, /*utf8*/ true);
    return Platform{screen, pictures, system};
}

}  // namespace vx
