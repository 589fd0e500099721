// The GNOME tests' own window: a fullscreen xdg-shell toplevel painted with clientPattern() (gnome_fixture.h)
// in shared memory at the size mutter configures. Prints "ready WIDTH HEIGHT" once its first buffer
// is on screen; then each line "paint N" on standard input paints it with seed N and prints
// "painted N" once mutter has the new buffer. Runs until killed or the compositor goes.
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gnome/gnome_fixture.h"
#include "xdg-shell-client-protocol.h"

namespace {

// State that every listener reaches through its user-data pointer: width and height are the size
// the last toplevel configure asked for (0 leaves it to the client), bufferWidth and bufferHeight
// the size last painted, and seed the paint number that paintBuffer draws with.
struct Client {
    wl_display* display = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    wl_buffer* buffer = nullptr;
    int width = 0, height = 0;
    int bufferWidth = 0, bufferHeight = 0;
    uint32_t seed = 0;
    bool configured = false;
};

// Binds the compositor at version 4 and shm and xdg_wm_base at version 1, and ignores every other
// global; main gives up after its roundtrip if any of the three is missing.
void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* c = static_cast<Client*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        c->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        c->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
        c->wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {onGlobal, onGlobalRemove};

// xdg-shell requires a pong for every ping, or the compositor may treat the window as
// unresponsive.
void onPing(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBase = {onPing};

// Only records the size; it takes effect in onSurfaceConfigure, which ends each configure
// sequence.
void onToplevelConfigure(void* data, xdg_toplevel*, int32_t w, int32_t h, wl_array*) {
    auto* c = static_cast<Client*>(data);
    c->width = w;
    c->height = h;
}
void onToplevelClose(void*, xdg_toplevel*) {}
const xdg_toplevel_listener kToplevel = {onToplevelConfigure, onToplevelClose, nullptr, nullptr};

void onBufferRelease(void*, wl_buffer*) {}
const wl_buffer_listener kBuffer = {onBufferRelease};

// Draws into a fresh memfd of stride × h bytes, for example 1920 × 1080 at a stride of 7680 gives
// 8,294,400 bytes. It returns false when memfd_create, ftruncate or mmap fails. The pool, the
// mapping and the fd are all released right after the wl_buffer is made from them.
bool paintBuffer(Client* c, int w, int h) {
    const size_t stride = size_t(w) * 4, bytes = stride * size_t(h);
    const int fd = memfd_create("veskar-gnome-client", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) return false;
    auto* pixels = static_cast<uint32_t*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (pixels == MAP_FAILED) return false;
    // Every pixel comes from clientPattern with the current seed, so the tests can predict each
    // captured pixel.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels[size_t(y) * w + x] = gnometest::clientPattern(x, y, c->seed);
    wl_shm_pool* pool = wl_shm_create_pool(c->shm, fd, static_cast<int32_t>(bytes));
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, w, h, static_cast<int32_t>(stride), WL_SHM_FORMAT_XRGB8888);
    wl_buffer_add_listener(buffer, &kBuffer, nullptr);
    wl_shm_pool_destroy(pool);
    munmap(pixels, bytes);
    close(fd);
    wl_surface_attach(c->surface, buffer, 0, 0);
    wl_surface_damage(c->surface, 0, 0, w, h);
    wl_surface_commit(c->surface);
    // The old buffer is destroyed only after the new one is attached and committed.
    if (c->buffer) wl_buffer_destroy(c->buffer);
    c->buffer = buffer;
    c->bufferWidth = w;
    c->bufferHeight = h;
    return true;
}

// The ack must come before the commit that answers the configure. A size of 0 falls back to 640 ×
// 480. When the size is unchanged, a bare commit is enough to answer.
void onSurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    auto* c = static_cast<Client*>(data);
    xdg_surface_ack_configure(surface, serial);
    const int w = c->width > 0 ? c->width : 640, h = c->height > 0 ? c->height : 480;
    if (w != c->bufferWidth || h != c->bufferHeight)
        paintBuffer(c, w, h);
    else
        wl_surface_commit(c->surface);
    c->configured = true;
}
const xdg_surface_listener kXdgSurface = {onSurfaceConfigure};

}  // namespace

int main() {
    Client c;
    c.display = wl_display_connect(nullptr);
    if (!c.display) {
        std::fprintf(stderr, "gnome test client: no compositor\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(c.display);
    wl_registry_add_listener(registry, &kRegistry, &c);
    wl_display_roundtrip(c.display);
    if (!c.compositor || !c.shm || !c.wmBase) return 1;
    xdg_wm_base_add_listener(c.wmBase, &kWmBase, nullptr);
    c.surface = wl_compositor_create_surface(c.compositor);
    c.xdgSurface = xdg_wm_base_get_xdg_surface(c.wmBase, c.surface);
    xdg_surface_add_listener(c.xdgSurface, &kXdgSurface, &c);
    c.toplevel = xdg_surface_get_toplevel(c.xdgSurface);
    xdg_toplevel_add_listener(c.toplevel, &kToplevel, &c);
    xdg_toplevel_set_title(c.toplevel, "veskar gnome client");
    xdg_toplevel_set_fullscreen(c.toplevel, nullptr);
    wl_surface_commit(c.surface);
    // Ready once a buffer of the fullscreen size is committed and the compositor has answered.
    while (!(c.configured && c.bufferWidth >= 1920))
        if (wl_display_dispatch(c.display) < 0) return 1;
    // The roundtrip makes sure mutter has processed that commit before "ready" is printed.
    wl_display_roundtrip(c.display);
    std::printf("ready %d %d\n", c.bufferWidth, c.bufferHeight);
    std::fflush(stdout);
    char line[64];
    // The second entry is fd 0, standard input, where the "paint N" commands arrive.
    pollfd fds[2] = {{wl_display_get_fd(c.display), POLLIN, 0}, {0, POLLIN, 0}};
    for (;;) {
        wl_display_flush(c.display);
        // A failed poll, for example one interrupted by a signal, is simply retried.
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
            if (wl_display_dispatch(c.display) < 0) return 0;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            // End of input also ends the client. Lines that don't parse as "paint N" are ignored.
            if (!std::fgets(line, sizeof line, stdin)) return 0;
            unsigned seed = 0;
            if (std::sscanf(line, "paint %u", &seed) == 1) {
                c.seed = seed;
                // The repaint keeps the current buffer size. The roundtrip that follows makes sure
                // mutter has the new buffer before "painted" is printed.
                paintBuffer(&c, c.bufferWidth, c.bufferHeight);
                wl_display_roundtrip(c.display);
                std::printf("painted %u\n", seed);
                std::fflush(stdout);
            }
        }
    }
}
