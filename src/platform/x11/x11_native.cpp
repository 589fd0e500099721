// libveskar.so on the X11 desktop (VESKAR_NATIVE_DESKTOP=x11, the default).
#include "platform/codecs/codec_pictures.h"
#include "platform/native.h"
#include "platform/posix/posix_system.h"
#include "platform/x11/x11_screen.h"

namespace vx {

Platform NativePlatform() {
    // Made on the first call, from the library instance's constructor, so they outlive the library;
    // the screen does not connect to the X server until a call needs it.
    static X11Screen screen;
    static CodecPictures pictures;
    static PosixSystem system(/*boxes*/ true, /*clock*/ true, /*utf8*/ true);
    return Platform{screen, pictures, system};
}

}  // namespace vx
