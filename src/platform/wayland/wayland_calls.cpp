#include "platform/wayland/wayland_calls.h"

#include <dlfcn.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace vx {

namespace {

#define VX_WAYLAND_CALLS(X)                                   \
    X(displayConnect, wl_display_connect)                     \
    X(displayDisconnect, wl_display_disconnect)               \
    X(displayCancelRead, wl_display_cancel_read)              \
    X(displayDispatchPending, wl_display_dispatch_pending)    \
    X(displayFlush, wl_display_flush)                         \
    X(displayGetError, wl_display_get_error)                  \
    X(displayGetFd, wl_display_get_fd)                        \
    X(displayGetProtocolError, wl_display_get_protocol_error) \
    X(displayPrepareRead, wl_display_prepare_read)            \
    X(displayReadEvents, wl_display_read_events)              \
    X(proxyAddListener, wl_proxy_add_listener)                \
    X(proxyDestroy, wl_proxy_destroy)                         \
    X(proxyGetVersion, wl_proxy_get_version)                  \
    X(proxyGetClass, wl_proxy_get_class)                      \
    X(proxyMarshalArrayFlags, wl_proxy_marshal_array_flags)

struct WaylandCalls {
#define VX_WAYLAND_FIELD(field, name) decltype(&::name) field = nullptr;
    VX_WAYLAND_CALLS(VX_WAYLAND_FIELD)
#undef VX_WAYLAND_FIELD
};

std::string g_Failure;

// The calls, loaded once and kept (a library whose proxies may still be alive is never unloaded).
const WaylandCalls* calls() {
    static std::once_flag once;
    static WaylandCalls table;
    static bool loaded = false;
    std::call_once(once, [] {
        void* lib = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* e = dlerror();
            g_Failure = std::string("libwayland-client.so.0 could not be loaded (Debian: libwayland-client0): ") +
                        (e ? e : "?");
            return;
        }
#define VX_WAYLAND_LOAD(field, name)                                           \
    table.field = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name));      \
    if (!table.field) {                                                         \
        g_Failure = "libwayland-client.so.0 has no " #name;                     \
        return;                                                                 \
    }
        VX_WAYLAND_CALLS(VX_WAYLAND_LOAD)
#undef VX_WAYLAND_LOAD
        loaded = true;
    });
    return loaded ? &table : nullptr;
}

// libwayland's own limit on a message's arguments.
constexpr int kMaxArguments = 20;

// Every interface whose requests the backend sends, by name: a request's signature says how to read
// the variadic arguments of wl_proxy_marshal_flags.
const wl_interface* const kInterfaces[] = {
    &wl_display_interface,           &wl_registry_interface,       &wl_callback_interface,
    &wl_shm_interface,               &wl_shm_pool_interface,       &wl_buffer_interface,
    &wl_output_interface,            &zwlr_screencopy_manager_v1_interface,
    &zwlr_screencopy_frame_v1_interface, &zxdg_output_manager_v1_interface, &zxdg_output_v1_interface,
};

const wl_interface* interfaceNamed(const char* name) {
    for (const wl_interface* i : kInterfaces)
        if (std::strcmp(i->name, name) == 0) return i;
    return nullptr;
}

}  // namespace

const char* waylandLibraryFailure() { return g_Failure.empty() ? nullptr : g_Failure.c_str(); }

}  // namespace vx

// The functions the generated protocol code and the backend call, with libwayland's own names so that
// the code reads as it would with the library linked. Hidden like every symbol of libveskar.so.
extern "C" {

wl_display* wl_display_connect(const char* name) {
    const vx::WaylandCalls* c = vx::calls();
    if (!c) {
        errno = ELIBACC;
        return nullptr;
    }
    return c->displayConnect(name);
}

// Every other call comes after a display was connected, so the table is loaded.
void wl_display_disconnect(wl_display* d) { vx::calls()->displayDisconnect(d); }
void wl_display_cancel_read(wl_display* d) { vx::calls()->displayCancelRead(d); }
int wl_display_dispatch_pending(wl_display* d) { return vx::calls()->displayDispatchPending(d); }
int wl_display_flush(wl_display* d) { return vx::calls()->displayFlush(d); }
int wl_display_get_error(wl_display* d) { return vx::calls()->displayGetError(d); }
int wl_display_get_fd(wl_display* d) { return vx::calls()->displayGetFd(d); }
uint32_t wl_display_get_protocol_error(wl_display* d, const wl_interface** interface, uint32_t* id) {
    return vx::calls()->displayGetProtocolError(d, interface, id);
}
int wl_display_prepare_read(wl_display* d) { return vx::calls()->displayPrepareRead(d); }
int wl_display_read_events(wl_display* d) { return vx::calls()->displayReadEvents(d); }
int wl_proxy_add_listener(wl_proxy* p, void (**implementation)(void), void* data) {
    return vx::calls()->proxyAddListener(p, implementation, data);
}
void wl_proxy_destroy(wl_proxy* p) { vx::calls()->proxyDestroy(p); }
uint32_t wl_proxy_get_version(wl_proxy* p) { return vx::calls()->proxyGetVersion(p); }

// The variadic form cannot be forwarded as it is: its arguments are read here as the request's
// signature says (as libwayland reads them) and passed on as an array.
wl_proxy* wl_proxy_marshal_flags(wl_proxy* proxy, uint32_t opcode, const wl_interface* interface, uint32_t version,
                                 uint32_t flags, ...) {
    const vx::WaylandCalls* c = vx::calls();
    const wl_interface* own = vx::interfaceNamed(c->proxyGetClass(proxy));
    if (!own || opcode >= static_cast<uint32_t>(own->method_count)) return nullptr;  // not a request we send
    wl_argument args[vx::kMaxArguments] = {};
    int n = 0;
    va_list ap;
    va_start(ap, flags);
    for (const char* s = own->methods[opcode].signature; *s && n < vx::kMaxArguments; ++s) {
        switch (*s) {
            case 'i': args[n++].i = va_arg(ap, int32_t); break;
            case 'u': args[n++].u = va_arg(ap, uint32_t); break;
            case 'f': args[n++].f = va_arg(ap, wl_fixed_t); break;
            case 's': args[n++].s = va_arg(ap, const char*); break;
            case 'o': args[n++].o = va_arg(ap, wl_object*); break;
            case 'n': args[n++].o = va_arg(ap, wl_object*); break;
            case 'a': args[n++].a = va_arg(ap, wl_array*); break;
            case 'h': args[n++].h = va_arg(ap, int32_t); break;
            default: break;  // a version number or '?' (nullable): no argument of its own
        }
    }
    va_end(ap);
    return c->proxyMarshalArrayFlags(proxy, opcode, interface, version, flags, args);
}

}  // extern "C"
