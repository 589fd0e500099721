// The native build's instance: the library on the desktop chosen at configure time
// (VESKAR_NATIVE_DESKTOP).
#include "exports/instance.h"
#include "platform/native.h"

namespace vx {

namespace {

Library gLibrary(nativePlatform());

}  // namespace

Library& instance() { return gLibrary; }

}  // namespace vx
