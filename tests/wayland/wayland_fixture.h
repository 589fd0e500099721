// What the Wayland tests share: a headless sway of their own (started as the unprivileged user
// vxsway when the tests run as root, since sway refuses root), sway's IPC through swaymsg, the test
// client's windows and the pattern they show.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace waylandtest {

// The test client's pixel at (x, y) of its client area: every neighbour differs, and no pixel has
// a top byte.
inline uint32_t TestPattern(int x, int y) {
    return (uint32_t(x * 7 + y * 3) & 0xFFu) << 16 | (uint32_t(x) & 0xFFu) << 8 |
           (uint32_t(y * 5 + x) & 0xFFu);
}

// A headless sway with one 1920 x 1080 output HEADLESS-1 whose background is `background`, in a
// runtime folder of its own. The environment of this process names it (XDG_RUNTIME_DIR,
// WAYLAND_DISPLAY, SWAYSOCK) while it runs.
class Sway {
  public:
    explicit Sway(uint32_t background = 0x102030);
    ~Sway();
    Sway(const Sway&) = delete;
    Sway& operator=(const Sway&) = delete;

    // Empty when it started; else why not (no sway installed, no user vxsway, it did not come up).
    const std::string& failure() const { return m_Failure; }
    const std::string& folder() const { return m_Folder; }
    // Runs swaymsg with `arguments` (shell words); its output, and false when it failed.
    bool msg(const std::string& arguments, std::string* output = nullptr) const;
    // One pixel of the layout as grim reads it (0xFFFFFFFF when it cannot).
    uint32_t Pixel(int x, int y) const;
    // Ends sway at once (SIGKILL), as a crash would.
    void kill();

  private:
    pid_t m_Pid = -1;
    std::string m_Folder, m_Failure;
};

// A window of the test client, started on the current workspace; its container id once sway shows it.
class ClientWindow {
  public:
    ClientWindow(const Sway& sway, const std::string& title);
    ~ClientWindow();
    ClientWindow(const ClientWindow&) = delete;
    ClientWindow& operator=(const ClientWindow&) = delete;
    // 0 when the window did not appear.
    int64_t id() const { return m_Id; }

  private:
    pid_t m_Pid = -1;
    int64_t m_Id = 0;
};

// What sway says of container `id`: its rectangles (rect, window_rect, deco_rect) and whether it is
// visible; false when there is no such container.
struct Container {
    int x = 0, y = 0, width = 0, height = 0;             // rect
    int innerX = 0, innerY = 0, innerW = 0, innerH = 0;  // window_rect, relative to rect
    int decoHeight = 0;
    bool visible = false;
};
bool FindContainer(const Sway& sway, int64_t id, Container* out);
// The id of the first view whose title is `title`; 0 when none.
int64_t FindTitle(const Sway& sway, const std::string& title);

// The resident memory of this process, in kB.
long ResidentKb();
// Files in /dev/shm now.
int ShmFiles();

}  // namespace waylandtest
