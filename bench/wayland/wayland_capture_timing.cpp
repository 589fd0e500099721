// Capture timing of libveskar.so on a headless sway of its own (1920 x 1080): SnapShot of the whole
// output against the bare floor, a wlr-screencopy frame copied into a shared-memory buffer made once
// followed by one copy of the pixels into a buffer, and against `grim -t ppm` writing a file, the
// route a Python user has today (a process per shot), all in the same run, at the headless output's
// default 60 Hz and at 1000 Hz. Every screencopy frame waits for the compositor's next frame, so the
// refresh rate sets a floor under both. Wall-clock medians, in alternating rounds so that a busy
// moment of the machine touches each alike.
//
// Usage: wayland_capture_timing   (as root it starts sway as the user vxsway, as the tests do)
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "veskar.h"
#include "wayland/wayland_fixture.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr int kRounds = 5, kPerRound = 12, kGrimPerRound = 3;

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// The floor: one screencopy of the output into a kept wl_shm buffer, then one copy into memory.
class BareScreencopy {
  public:
    bool open() {
        m_Display = wl_display_connect(nullptr);
        if (!m_Display) return false;
        wl_registry* registry = wl_display_get_registry(m_Display);
        static const wl_registry_listener listener = {
            [](void* data, wl_registry* r, uint32_t name, const char* iface, uint32_t version) {
                auto* self = static_cast<BareScreencopy*>(data);
                if (!std::strcmp(iface, wl_shm_interface.name))
                    self->m_Shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
                else if (!std::strcmp(iface, wl_output_interface.name) && !self->m_Output)
                    self->m_Output =
                        static_cast<wl_output*>(wl_registry_bind(r, name, &wl_output_interface, 1));
                else if (!std::strcmp(iface, zwlr_screencopy_manager_v1_interface.name))
                    self->m_Manager = static_cast<zwlr_screencopy_manager_v1*>(wl_registry_bind(
                        r, name, &zwlr_screencopy_manager_v1_interface, std::min<uint32_t>(version, 3)));
            },
            [](void*, wl_registry*, uint32_t) {}};
        wl_registry_add_listener(registry, &listener, this);
        wl_display_roundtrip(m_Display);
        if (!m_Shm || !m_Output || !m_Manager) return false;
        const size_t bytes = size_t{kW} * kH * 4;
        const int fd = memfd_create("bench-screencopy", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0) return false;
        m_Addr = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        wl_shm_pool* pool = wl_shm_create_pool(m_Shm, fd, int32_t(bytes));
        m_Buffer = wl_shm_pool_create_buffer(pool, 0, kW, kH, kW * 4, WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
        close(fd);
        m_Pixels.resize(size_t{kW} * kH);
        return m_Addr != MAP_FAILED;
    }
    ~BareScreencopy() {
        if (m_Display) wl_display_disconnect(m_Display);
    }
    bool capture() {
        struct State {
            bool described = false, done = false, failed = false;
        } s;
        static const zwlr_screencopy_frame_v1_listener listener = {
            [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {},
            [](void*, zwlr_screencopy_frame_v1*, uint32_t) {},
            [](void* d, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
                static_cast<State*>(d)->done = true;
            },
            [](void* d, zwlr_screencopy_frame_v1*) { static_cast<State*>(d)->failed = true; },
            [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {},
            [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {},
            [](void* d, zwlr_screencopy_frame_v1*) { static_cast<State*>(d)->described = true; }};
        zwlr_screencopy_frame_v1* frame = zwlr_screencopy_manager_v1_capture_output(m_Manager, 0, m_Output);
        zwlr_screencopy_frame_v1_add_listener(frame, &listener, &s);
        while (!s.described && !s.failed && wl_display_dispatch(m_Display) >= 0) {
        }
        zwlr_screencopy_frame_v1_copy(frame, m_Buffer);
        while (!s.done && !s.failed && wl_display_dispatch(m_Display) >= 0) {
        }
        zwlr_screencopy_frame_v1_destroy(frame);
        std::memcpy(m_Pixels.data(), m_Addr, m_Pixels.size() * 4);
        return s.done;
    }

  private:
    wl_display* m_Display = nullptr;
    wl_shm* m_Shm = nullptr;
    wl_output* m_Output = nullptr;
    zwlr_screencopy_manager_v1* m_Manager = nullptr;
    wl_buffer* m_Buffer = nullptr;
    void* m_Addr = nullptr;
    std::vector<uint32_t> m_Pixels;
};

// One `grim -t ppm FILE` of the whole layout, process start included; negative when it failed.
double grimMs(const std::string& file) {
    const double t = nowMs();
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("grim", "grim", "-t", "ppm", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? nowMs() - t : -1;
}

}  // namespace

int main() {
    waylandtest::Sway sway(0x336699);
    if (!sway.failure().empty()) {
        std::fprintf(stderr, "wayland_capture_timing: %s\n", sway.failure().c_str());
        return 1;
    }
    BareScreencopy bare;
    if (!bare.open()) {
        std::fprintf(stderr, "wayland_capture_timing: the bare screencopy client could not start\n");
        return 1;
    }
    const std::string file = sway.folder() + "/grim.ppm";
    SetHWnd(nullptr, 1);
    std::printf("1920 x 1080 capture of a headless sway (pixman renderer), wall-clock medians\n");
    for (const char* rate : {"60Hz", "1000Hz"}) {
        sway.msg(std::string("output HEADLESS-1 mode 1920x1080@") + rate);
        if (SnapShot(0, 0, kW - 1, kH - 1, 0) != 1 || !bare.capture() || grimMs(file) < 0) {
            std::fprintf(stderr, "wayland_capture_timing: the first captures failed: %s\n",
                         GetLastErrorMsg());
            return 1;
        }
        std::vector<double> lib, floor, grim;
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < kPerRound; ++i) {
                double t = nowMs();
                bare.capture();
                floor.push_back(nowMs() - t);
                t = nowMs();
                SnapShot(0, 0, kW - 1, kH - 1, 0);
                lib.push_back(nowMs() - t);
            }
            for (int i = 0; i < kGrimPerRound; ++i) grim.push_back(grimMs(file));
        }
        const double l = median(lib), f = median(floor), g = median(grim);
        std::printf("output at %s (%zu captures each, grim %zu)\n", rate, lib.size(), grim.size());
        std::printf("  SnapShot (libveskar.so, wlr-screencopy)       %7.2f ms\n", l);
        std::printf(
            "  screencopy + one copy (the floor)              %7.2f ms   SnapShot / floor: %.2f x (target <= "
            "1.2)\n",
            f, l / f);
        std::printf(
            "  grim -t ppm to a file (a process per shot)     %7.2f ms   grim / SnapShot: %.2f x (aim >= "
            "10)\n",
            g, g / l);
    }
    return 0;
}
