// libwayland-client, found with dlopen on first use so that libveskar.so links no Wayland library and
// an X11 user needs none installed. wayland_calls.cpp defines, inside the library, the few
// libwayland-client functions the backend and the protocols' generated code call, each forwarding to the
// loaded library; the protocol descriptions of the core interfaces (wl_output_interface, ...) are
// compiled in from wayland.xml.
#pragma once

namespace vx {

// Why libwayland-client.so.0 could not be loaded; null when it was (or has not been tried).
const char* waylandLibraryFailure();

}  // namespace vx
