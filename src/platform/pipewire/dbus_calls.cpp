#include "platform/pipewire/dbus_calls.h"

#include <dlfcn.h>

#include <mutex>

namespace vx {

const DbusCalls* loadDbus(std::string* why) {
    // Loaded once and never closed: a library that started threads or registered handlers may not be
    // unloaded under them, and it costs nothing to keep.
    static std::once_flag once;
    static DbusCalls calls;
    static bool loaded = false;
    static std::string failure;
    std::call_once(once, [] {
        void* lib = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* e = dlerror();
            failure = std::string("libdbus-1.so.3 could not be loaded (Debian: libdbus-1-3): ") + (e ? e : "?");
            return;
        }
#define VX_DBUS_LOAD(field, name)                                                          \
    calls.field = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name));                  \
    if (!calls.field) {                                                                     \
        failure = "libdbus-1.so.3 has no " #name;                                           \
        return;                                                                             \
    }
        VX_DBUS_CALLS(VX_DBUS_LOAD)
#undef VX_DBUS_LOAD
        loaded = true;
    });
    if (!loaded && why) *why = failure;
    return loaded ? &calls : nullptr;
}

}  // namespace vx
