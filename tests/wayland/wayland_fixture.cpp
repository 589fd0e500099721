/*
 * Runs a private headless sway for the Wayland tests and gives them ways to drive it. The Sway
 * constructor never throws: a step that fails stores its reason, which tests read through
 * failure() before going on. Once sway is up, the constructor points this whole process's
 * XDG_RUNTIME_DIR, WAYLAND_DISPLAY and SWAYSOCK at its sockets, so msg, FindContainer, FindTitle,
 * ClientWindow and the library all reach this sway. kill leaves those variables naming sockets
 * that nothing serves. ResidentKb and ShmFiles measure the test process for the leak checks.
 */
#include "wayland/wayland_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/wayland/json_reader.h"

namespace waylandtest {

namespace {

// The account sway runs under when the tests run as root.
constexpr const char* kUser = "vxsway";

// Polls every 20 ms, then checks once more after the loop, so a condition met right at the
// deadline still counts: 15000 ms gives 750 polls plus that last check.
bool WaitFor(const std::function<bool()>& done, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// The first file of `folder` whose name starts with `prefix` and is a socket; empty when none.
std::string SocketIn(const std::string& folder, const char* prefix) {
    std::string found;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string path = folder + "/" + e->d_name;
            struct stat st {};
            // The name is compared over the prefix's length only, and stat follows the full path,
            // so the entry must really be a socket.
            if (std::strncmp(e->d_name, prefix, std::strlen(prefix)) == 0 && stat(path.c_str(), &st) == 0 &&
                S_ISSOCK(st.st_mode))
                found = path;
        }
        closedir(d);
    }
    return found;
}

// Asks the shell, and system returns 0 only when command -v found the program.
bool OnPath(const char* program) {
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace

Sway::Sway(uint32_t background) {
    // All four programs are checked before anything is created, so a missing one leaves no folder
    // behind.
    if (!OnPath("sway") || !OnPath("swaybg") || !OnPath("swaymsg") || !OnPath("grim")) {
        m_Failure = "sway, swaybg, swaymsg or grim is not installed (Debian: sway, swaybg, grim)";
        return;
    }
    char folder[] = "/tmp/veskar-sway-XXXXXX";
    if (!mkdtemp(folder)) {
        m_Failure = "no runtime folder";
        return;
    }
    m_Folder = folder;
    uid_t uid = getuid();
    gid_t gid = getgid();
    // sway refuses to run as root, so the folder, its config and the child are handed to vxsway's
    // ids instead.
    if (uid == 0) {
        const passwd* pw = getpwnam(kUser);
        if (!pw) {
            m_Failure = std::string("sway refuses to run as root and there is no user ") + kUser +
                        " to run it (scripts/test.sh creates it: useradd -m vxsway)";
            return;
        }
        uid = pw->pw_uid;
        gid = pw->pw_gid;
    }
    char colour[8];
    // Six hex digits of the low 24 bits plus the terminator fill the 8 bytes: 0x102030 becomes
    // 102030, written as bg #102030.
    std::snprintf(colour, sizeof colour, "%06X", background & 0xFFFFFFu);
    const std::string config = m_Folder + "/config";
    {
        std::ofstream c(config);
        // The normal border gives windows the title bar that the capture tests measure through
        // deco_rect.
        c << "output HEADLESS-1 mode 1920x1080 position 0 0 bg #" << colour << " solid_color\n"
          << "default_border normal 2\n"
          << "focus_follows_mouse no\n";
    }
    // The runtime folder belongs to sway's user, 0700, as XDG_RUNTIME_DIR must.
    if (chown(m_Folder.c_str(), uid, gid) != 0 || chown(config.c_str(), uid, gid) != 0 ||
        chmod(m_Folder.c_str(), 0700) != 0) {
        m_Failure = "can't give the runtime folder to " + std::string(kUser);
        return;
    }
    const std::string log = m_Folder + "/sway.log";
    m_Pid = fork();
    if (m_Pid == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        // A new process group led by sway, so the group signal sent by kill also reaches what sway
        // starts.
        setpgid(0, 0);
        // The order is groups, then gid, then uid, because once the uid is dropped the process can
        // no longer change its groups. Exit code 126 keeps this failure apart from 127, a failed
        // exec.
        if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(126);
        // A headless, software-rendered session with no input devices, cut off from any display
        // the tests themselves were started in.
        setenv("XDG_RUNTIME_DIR", m_Folder.c_str(), 1);
        setenv("WLR_BACKENDS", "headless", 1);
        setenv("WLR_RENDERER", "pixman", 1);
        setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SWAYSOCK");
        execlp("sway", "sway", "-c", config.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string wayland, ipc;
    // sway counts as up only once both the Wayland socket and the IPC socket exist, within 15
    // seconds.
    const bool up = WaitFor(
        [&] {
            wayland = SocketIn(m_Folder, "wayland-");
            ipc = SocketIn(m_Folder, "sway-ipc");
            return !wayland.empty() && !ipc.empty();
        },
        15000);
    if (!up) {
        std::ifstream l(log);
        const std::string text((std::istreambuf_iterator<char>(l)), std::istreambuf_iterator<char>());
        m_Failure = "sway did not come up; its log:\n" + text;
        return;
    }
    setenv("XDG_RUNTIME_DIR", m_Folder.c_str(), 1);
    // WAYLAND_DISPLAY is a name inside XDG_RUNTIME_DIR, so the folder and its slash are stripped:
    // /tmp/veskar-sway-abc123/wayland-1 gives wayland-1.
    setenv("WAYLAND_DISPLAY", wayland.substr(m_Folder.size() + 1).c_str(), 1);
    setenv("SWAYSOCK", ipc.c_str(), 1);
    // The background is drawn by swaybg a moment after sway is up (sway's own grey until then): read
    // one pixel with grim, not with the library, whose choice of desktop the tests watch.
    const bool drawn = WaitFor([&] { return Pixel(0, 0) == (background & 0xFFFFFFu); }, 10000);
    // sway is left running after this failure, and the destructor still kills it.
    if (!drawn) m_Failure = "swaybg did not draw the background (is swaybg installed?)";
}

// grim writes a 1x1 PPM to its standard output, and the last three bytes of that output are the
// pixel's red, green and blue. Any failure gives 0xFFFFFFFF, which no 24-bit colour equals, so a
// WaitFor on a colour keeps polling.
uint32_t Sway::Pixel(int x, int y) const {
    const std::string command =
        "grim -g '" + std::to_string(x) + "," + std::to_string(y) + " 1x1' -t ppm - 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return 0xFFFFFFFFu;
    std::string text;
    char buffer[256];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
    if (pclose(p) != 0 || text.size() < 3) return 0xFFFFFFFFu;
    const auto* b = reinterpret_cast<const unsigned char*>(text.data() + text.size() - 3);
    return uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2];
}

// kill runs first, so sway no longer uses the folder when it is removed.
Sway::~Sway() {
    kill();
    if (!m_Folder.empty()) {
        const std::string command = "rm -rf '" + m_Folder + "'";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", m_Folder.c_str());
    }
}

// m_Pid is set to -1 after a kill, so a later call, such as the one in the destructor, does
// nothing. It is also -1 when fork failed.
void Sway::kill() {
    if (m_Pid <= 0) return;
    ::kill(-m_Pid, SIGKILL);  // sway and swaybg, its child, in the group it leads
    // Reaps sway so that it leaves no zombie.
    waitpid(m_Pid, nullptr, 0);
    m_Pid = -1;
}

// Reads SWAYSOCK at each call, so it talks to whichever sway set it last and fails when it is
// unset. arguments reach the shell as they are, which is why callers quote their criteria.
// Standard error is merged into output, and only exit status 0 counts as success.
bool Sway::msg(const std::string& arguments, std::string* output) const {
    const char* sock = std::getenv("SWAYSOCK");
    if (!sock) return false;
    const std::string command = std::string("swaymsg -s '") + sock + "' " + arguments + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return false;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
    const int rc = pclose(p);
    if (output) *output = text;
    return rc == 0;
}

namespace {

// Searches depth first, the node before its children and tiled children before floating ones, and
// returns the first match.
const vx::JsonValue* FindNode(const vx::JsonValue& node,
                              const std::function<bool(const vx::JsonValue&)>& match) {
    if (match(node)) return &node;
    for (const char* list : {"nodes", "floating_nodes"}) {
        const vx::JsonValue* children = node.get(list);
        if (!children) continue;
        for (const vx::JsonValue& child : children->m_Items)
            if (const vx::JsonValue* found = FindNode(child, match)) return found;
    }
    return nullptr;
}

bool Tree(const Sway& sway, vx::JsonValue* tree) {
    std::string text, error;
    // -r asks swaymsg for raw JSON; the result is false when swaymsg fails or the text does not
    // parse.
    return sway.msg("-t get_tree -r", &text) && vx::parseJson(text, tree, &error);
}

}  // namespace

bool FindContainer(const Sway& sway, int64_t id, Container* out) {
    vx::JsonValue tree;
    if (!Tree(sway, &tree)) return false;
    const vx::JsonValue* n =
        FindNode(tree, [&](const vx::JsonValue& v) { return v.integer("id", -1) == id; });
    if (!n) return false;
    const vx::JsonValue* r = n->get("rect");
    const vx::JsonValue* w = n->get("window_rect");
    const vx::JsonValue* d = n->get("deco_rect");
    // window_rect is relative to the container, so tests add rect and window_rect to get screen
    // coordinates; of deco_rect only the height is kept.
    if (!r || !w || !d) return false;
    *out = Container{int(r->integer("x")),      int(r->integer("y")),      int(r->integer("width")),
                     int(r->integer("height")), int(w->integer("x")),      int(w->integer("y")),
                     int(w->integer("width")),  int(w->integer("height")), int(d->integer("height")),
                     n->flag("visible")};
    return true;
}

int64_t FindTitle(const Sway& sway, const std::string& title) {
    vx::JsonValue tree;
    if (!Tree(sway, &tree)) return 0;
    // Only nodes that carry a pid can match, so a workspace or output with the same name cannot; 0
    // means no such window.
    const vx::JsonValue* n =
        FindNode(tree, [&](const vx::JsonValue& v) { return v.get("pid") && v.string("name") == title; });
    return n ? n->integer("id") : 0;
}

ClientWindow::ClientWindow(const Sway& sway, const std::string& title) {
    m_Pid = fork();
    // The client's standard output goes to /dev/null, while its standard error stays the test's.
    if (m_Pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        execl(VX_TEST_CLIENT, VX_TEST_CLIENT, title.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Shown once sway has it in its tree with the size it gave, and the first buffer is on screen.
    WaitFor(
        [&] {
            m_Id = FindTitle(sway, title);
            Container c;
            return m_Id != 0 && FindContainer(sway, m_Id, &c) && c.innerW > 0;
        },
        10000);
    // The wait's result is not checked, so m_Id can still be 0 after 10 seconds, which callers
    // test. sway's tree gives no sign of the first buffer, so a fixed pause covers it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

ClientWindow::~ClientWindow() {
    // SIGTERM, then a wait, so the client process has exited when the destructor returns.
    if (m_Pid <= 0) return;
    ::kill(m_Pid, SIGTERM);
    waitpid(m_Pid, nullptr, 0);
}

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // VmRSS is in kB and strtol skips the spaces after the colon; the result is -1 when the line
    // is missing.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

int ShmFiles() {
    int n = 0;
    if (DIR* d = opendir("/dev/shm")) {
        // Every entry whose name does not start with a dot counts, which leaves out . and ..
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

}  // namespace waylandtest
