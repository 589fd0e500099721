// The native build's instance: the library on a fake desktop of 1920 x 1080 at 32 bits per pixel.
#include "exports/instance.h"
#include "platform/fake/fake_desktop.h"

namespace vx {

namespace {

FakeDesktop gDesktop;
Library gLibrary(gDesktop.platform());

}  // namespace

Library& instance() { return gLibrary; }

// The native build's desktop, for hosts and tests that script it.
FakeDesktop& nativeDesktop() { return gDesktop; }

}  // namespace vx
