// Capture timing of libveskar.so on a real X display (1920 x 1080, depth 24): SnapShot of the root's
// 1920 x 1080 pixels against the bare floor, an xcb_shm_get_image of the same rectangle into a
// segment made once followed by one copy of the pixels into a buffer, and against Pillow's
// ImageGrab.grab() (Debian's python3-pil, plain XCB GetImage), all in the same run. Wall-clock
// medians, since the X server does the copying in another process. The three are measured in
// alternating rounds so that a busy moment of the machine touches each of them alike.
//
// Usage: x11_capture_timing [PYTHON]   (PYTHON: the interpreter with Pillow, /usr/bin/python3)
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "veskar.h"

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr int kRounds = 7, kPerRound = 15;

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The floor: one SHM read of the root's rectangle and one copy of its pixels into a buffer.
class BareShm {
  public:
    bool open() {
        int screen = 0;
        m_Conn = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(m_Conn)) return false;
        m_Root = xcb_setup_roots_iterator(xcb_get_setup(m_Conn)).data->root;
        m_Id = shmget(IPC_PRIVATE, size_t{kW} * kH * 4, IPC_CREAT | 0600);
        m_Addr = shmat(m_Id, nullptr, 0);
        m_Seg = xcb_generate_id(m_Conn);
        xcb_generic_error_t* e = xcb_request_check(m_Conn, xcb_shm_attach_checked(m_Conn, m_Seg, m_Id, 0));
        shmctl(m_Id, IPC_RMID, nullptr);
        std::free(e);
        m_Buffer.resize(size_t{kW} * kH);
        return !e;
    }
    ~BareShm() {
        if (m_Addr) shmdt(m_Addr);
        if (m_Conn) xcb_disconnect(m_Conn);
    }
    bool capture() {
        xcb_shm_get_image_reply_t* r = xcb_shm_get_image_reply(
            m_Conn, xcb_shm_get_image(m_Conn, m_Root, 0, 0, kW, kH, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_Seg, 0),
            nullptr);
        if (!r) return false;
        std::free(r);
        std::memcpy(m_Buffer.data(), m_Addr, m_Buffer.size() * 4);
        return true;
    }

  private:
    xcb_connection_t* m_Conn = nullptr;
    uint32_t m_Root = 0, m_Seg = 0;
    int m_Id = -1;
    void* m_Addr = nullptr;
    std::vector<uint32_t> m_Buffer;
};

// Pillow's ImageGrab.grab(), timed inside the interpreter (its start-up is not counted): the median
// of `count` grabs, in milliseconds, or a negative value when Pillow cannot grab.
double pillowMedianMs(const std::string& python, int count) {
    const std::string command = python +
                                " -c \"import time,statistics;from PIL import ImageGrab;ImageGrab.grab();"
                                "t=[];\n"
                                "for _ in range(" +
                                std::to_string(count) +
                                "):\n s=time.perf_counter();ImageGrab.grab();t.append(time.perf_counter()-s)\n"
                                "print(statistics.median(t)*1000)\" 2>/dev/null";
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    double ms = -1;
    if (std::fscanf(p, "%lf", &ms) != 1) ms = -1;
    pclose(p);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string python = argc > 1 ? argv[1] : "/usr/bin/python3";
    BareShm bare;
    if (!bare.open()) {
        std::fprintf(stderr, "x11_capture_timing: needs an X display with MIT-SHM (DISPLAY)\n");
        return 1;
    }
    SetHWnd(nullptr, 1);
    if (SnapShot(0, 0, kW - 1, kH - 1, 0) != 1 || !bare.capture()) {
        std::fprintf(stderr, "x11_capture_timing: the first captures failed (a 1920 x 1080 display?)\n");
        return 1;
    }
    std::vector<double> lib, floor, pillow;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kPerRound; ++i) {
            double t = nowMs();
            bare.capture();
            floor.push_back(nowMs() - t);
            t = nowMs();
            SnapShot(0, 0, kW - 1, kH - 1, 0);
            lib.push_back(nowMs() - t);
        }
        const double p = pillowMedianMs(python, kPerRound);
        if (p > 0) pillow.push_back(p);
    }
    const double l = median(lib), f = median(floor);
    std::printf("1920 x 1080 capture of the root, depth 24, wall-clock medians of %d\n", kRounds * kPerRound);
    std::printf("  SnapShot (libveskar.so, MIT-SHM)          %7.2f ms\n", l);
    std::printf("  xcb_shm_get_image + one copy (the floor)  %7.2f ms   SnapShot / floor: %.2f x (target <= 1.2)\n",
                f, l / f);
    if (pillow.empty()) {
        std::printf("  Pillow ImageGrab.grab()                   not available (%s with python3-pil)\n",
                    python.c_str());
    } else {
        const double p = median(pillow);
        std::printf("  Pillow ImageGrab.grab()                   %7.2f ms   Pillow / SnapShot: %.2f x (target >= 3)\n",
                    p, p / l);
    }
    return 0;
}
