// What the GNOME tests share: a headless GNOME stack of their own, started as the unprivileged user
// vxsway when the tests run as root (a private session bus that lets root in, pipewire, wireplumber,
// mutter with one or more virtual monitors), the tests' own client of known pixels, and, for the
// portal, xdg-desktop-portal with its GNOME backend, started by the bus on demand. Every process is
// started here and ended here by its process id (with the group it leads).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gnometest {

// The client's pixel at (x, y) of the screen after the paint numbered `seed`: every neighbour
// differs, no pixel has a top byte, and each paint differs from the last at every pixel.
inline uint32_t clientPattern(int x, int y, uint32_t seed) {
    const uint32_t base = (uint32_t(x * 7 + y * 3) & 0xFFu) << 16 | (uint32_t(x) & 0xFFu) << 8 |
                          (uint32_t(y * 5 + x) & 0xFFu);
    return base ^ ((seed * 0x3F1F0Fu + seed) & 0xFFFFFFu) ^ (seed ? 0x010101u : 0u);
}

class GnomeStack {
  public:
    // `monitors` virtual monitors of 1920 x 1080; `shell`: gnome-shell instead of bare mutter (with a
    // second private bus as its system bus, and its overview closed). The bus starts the ScreenCast
    // portal and its GNOME backend when a program first calls them.
    explicit GnomeStack(int monitors = 1, bool shell = false);
    ~GnomeStack();
    GnomeStack(const GnomeStack&) = delete;
    GnomeStack& operator=(const GnomeStack&) = delete;

    // Empty when everything came up; else what did not.
    const std::string& failure() const { return m_Failure; }
    const std::string& folder() const { return m_Folder; }
    const std::string& busAddress() const { return m_Bus; }
    uid_t uid() const { return m_Uid; }
    gid_t gid() const { return m_Gid; }

    // Starts mutter (again) and waits until it is on the bus with its socket; false with m_Failure.
    bool startMutter();
    // Closes gnome-shell's overview; false with m_Failure.
    bool closeOverview();
    // Ends mutter at once (SIGKILL), as a crash would; the client goes with it.
    void killMutter();
    void killPipewire();
    // Starts the test client fullscreen and waits until it has painted (seed 0).
    bool startClient();
    // Paints the client anew with `seed` and waits until the compositor has it.
    bool paint(uint32_t seed);
    // Runs a command as the stack's user in its environment; its output, and false when it failed.
    bool run(const std::string& command, std::string* output = nullptr) const;
    // The (vendor, product, serial) of the first monitor as DisplayConfig gives them.
    bool monitorTriple(std::string* vendor, std::string* product, std::string* serial) const;

  private:
    bool startPipewireAndWireplumber();
    pid_t spawn(const std::vector<std::string>& argv, const std::string& log, int* in = nullptr,
                int* out = nullptr);
    void end(pid_t* pid);

    int m_Monitors;
    bool m_Shell;
    std::string m_SystemBus;
    pid_t m_SystemBusPid = -1;
    std::string m_Folder, m_Home, m_Bus, m_Display = "veskar-gnome", m_Failure;
    uid_t m_Uid = 0;
    gid_t m_Gid = 0;
    pid_t m_BusPid = -1, m_Pipewire = -1, m_Wireplumber = -1, m_Mutter = -1, m_Client = -1;
    int m_ClientIn = -1, m_ClientOut = -1;
};

// What a child process saw: the result of its second capture of the desktop's corner, that corner's
// pixel, and its traces (every one, on its standard error).
struct Outcome {
    int result = -1;
    uint32_t pixel = 0xFFFFFFFFu;
    std::string text;
    // Whether libpipewire-0.3 and libdbus-1 were mapped in the child at its end.
    bool pipewireMapped = false, dbusMapped = false;
};
// Captures the desktop's corner twice in a child with `env` (NAME=VALUE, or NAME= to unset): the
// choice of desktop is made once per process.
// `user`: run the child as the stack's user (the portal answers only its own user's programs).
// `hideLibraries`: the child runs in a mount namespace of its own where libpipewire-0.3, libdbus-1 and
// libwayland-client are empty files, as on a system without them (needs root).
Outcome inChild(const std::vector<std::string>& env, const GnomeStack* user = nullptr, bool hideLibraries = false);
size_t countOf(const std::string& text, const std::string& what);

// The resident memory of this process, in kB; its open descriptors; its memfd mappings.
long residentKb();
int openFiles();
int memfdMappings();

}  // namespace gnometest
