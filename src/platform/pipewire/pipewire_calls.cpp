/*
 * Loads libpipewire-0.3 once per process and fills a table of its calls. std::call_once makes
 * concurrent first callers wait for a single load, and every later call returns that load's
 * result, the table or the failure text, without trying again.
 */
#include "platform/pipewire/pipewire_calls.h"

#include <dlfcn.h>

#include <mutex>

namespace vx {

const PipewireCalls* loadPipewire(std::string* why) {
    // Never closed: PipeWire keeps its plugins and their threads loaded once initialised.
    static std::once_flag once;
    static PipewireCalls calls;
    static bool loaded = false;
    static std::string failure;
    std::call_once(once, [] {
        // RTLD_NOW resolves every symbol at load time, and RTLD_LOCAL keeps the library's symbols
        // out of the global namespace.
        void* lib = dlopen("libpipewire-0.3.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* e = dlerror();
            failure = std::string("libpipewire-0.3.so.0 could not be loaded (Debian: libpipewire-0.3-0): ") +
                      (e ? e : "?");
            return;
        }
// Each call is looked up by name and cast to its declared type; the first missing one stops the
// load with loaded still false.
#define VX_PIPEWIRE_LOAD(field, name)                                        \
    calls.field = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name));    \
    if (!calls.field) {                                                       \
        failure = "libpipewire-0.3.so.0 has no " #name;                       \
        return;                                                               \
    }
        VX_PIPEWIRE_CALLS(VX_PIPEWIRE_LOAD)
#undef VX_PIPEWIRE_LOAD
        calls.init(nullptr, nullptr);
        loaded = true;
    });
    // `why` may be null here; it is filled only on failure.
    if (!loaded && why) *why = failure;
    return loaded ? &calls : nullptr;
}

}  // namespace vx
