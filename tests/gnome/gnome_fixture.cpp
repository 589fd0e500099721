/*
 * Starts and stops a private GNOME desktop for tests: a dbus session bus (plus a system bus when
 * gnome-shell is used), pipewire and wireplumber, then headless mutter or gnome-shell with virtual
 * monitors, all sharing one temporary runtime folder owned by the stack's user. The GnomeStack
 * constructor runs these steps in order; on a failure it stores a message in m_Failure and
 * returns, so later steps run only after earlier ones came up. Every process comes from spawn,
 * which gives it its own process group, a fixed environment pointing at the folder and, under
 * root, the stack's uid and gid; end kills that group and reaps it. inChild runs this program
 * again with VX_GNOME_CHILD set, so a static object makes one capture and reports it on stderr,
 * which inChild parses into an Outcome. Small /proc readers report resident memory, open
 * descriptors and memfd mappings.
 */
#include "gnome/gnome_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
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

#include "veskar.h"

namespace gnometest {

namespace {

// The account the stack's processes switch to when the tests run as root.
constexpr const char* kUser = "vxsway";

// Polls every 20 ms until `ms` have passed, then checks once more, so a condition met right at the
// deadline still counts; ms 10000 gives at most 500 sleeps plus a final check.
bool waitFor(const std::function<bool()>& done, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

bool isSocket(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The shell's `command -v` exits 0 only when it finds the program.
bool onPath(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string readAll(const std::string& path) {
    std::ifstream f(path);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// One line from `fd`, at most `ms` milliseconds; empty when none came.
std::string readLine(int fd, int ms) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The client's output end is non-blocking (spawn sets O_NONBLOCK), so -1 means no byte yet and
    // the loop sleeps 5 ms; 0 means the writer closed, and the partial line is returned as it
    // stands.
    while (std::chrono::steady_clock::now() < deadline) {
        char ch;
        const ssize_t n = read(fd, &ch, 1);
        if (n == 1) {
            if (ch == '\n') return line;
            line += ch;
        } else if (n == 0) {
            return line;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return line;
}

}  // namespace

// Checks every program first; each early return leaves m_Failure set and the later members
// untouched.
GnomeStack::GnomeStack(int monitors, bool shell) : m_Monitors(monitors), m_Shell(shell) {
    for (const char* p : {"dbus-daemon", "pipewire", "wireplumber", shell ? "gnome-shell" : "mutter"})
        if (!onPath(p)) {
            m_Failure = std::string(p) + " is not installed (Debian: dbus pipewire wireplumber mutter)";
            return;
        }
    char folder[] = "/tmp/veskar-gnome-XXXXXX";
    if (!mkdtemp(folder)) {
        m_Failure = "no runtime folder";
        return;
    }
    m_Folder = folder;
    m_Home = m_Folder + "/home";
    m_Uid = getuid();
    m_Gid = getgid();
    // As root the stack runs as kUser; otherwise it keeps the current user's ids.
    if (m_Uid == 0) {
        const passwd* pw = getpwnam(kUser);
        if (!pw) {
            m_Failure = std::string("mutter is started as the user ") + kUser +
                        ", who does not exist (scripts/test.sh creates it: useradd -m vxsway)";
            return;
        }
        m_Uid = pw->pw_uid;
        m_Gid = pw->pw_gid;
    }
    // The session bus of a desktop lets in its own user only; root, who runs the tests, is let in too.
    const std::string config = m_Folder + "/bus.conf";
    {
        std::ofstream c(config);
        // Takes the standard session configuration and adds a policy letting any user connect.
        c << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig><include>/usr/share/dbus-1/session.conf</include>\n"
             "<policy context=\"default\"><allow user=\"*\"/></policy></busconfig>\n";
    }
    mkdir(m_Home.c_str(), 0700);
    // The folder serves as XDG_RUNTIME_DIR of processes running as m_Uid, so they must own it, and
    // it must be private (0700).
    if (chown(m_Folder.c_str(), m_Uid, m_Gid) != 0 || chown(config.c_str(), m_Uid, m_Gid) != 0 ||
        chown(m_Home.c_str(), m_Uid, m_Gid) != 0 || chmod(m_Folder.c_str(), 0700) != 0) {
        m_Failure = "can't give the runtime folder to " + std::string(kUser);
        return;
    }
    m_Bus = "unix:path=" + m_Folder + "/bus";
    if (m_Shell) {
        // gnome-shell wants a system bus (for login1, which it does without when absent).
        m_SystemBus = "unix:path=" + m_Folder + "/system_bus";
        m_SystemBusPid = spawn({"dbus-daemon", "--nofork", "--config-file=" + config, "--address=" + m_SystemBus},
                               "system_bus.log");
    }
    m_BusPid = spawn({"dbus-daemon", "--nofork", "--config-file=" + config, "--address=" + m_Bus}, "bus.log");
    // dbus-daemon creates the socket named in --address only once it listens.
    if (!waitFor([&] { return isSocket(m_Folder + "/bus"); }, 10000)) {
        m_Failure = "dbus-daemon did not start: " + readAll(m_Folder + "/bus.log");
        return;
    }
    if (!startPipewireAndWireplumber()) return;
    startMutter();
}

bool GnomeStack::startPipewireAndWireplumber() {
    m_Pipewire = spawn({"pipewire"}, "pipewire.log");
    // pipewire puts pipewire-0 in XDG_RUNTIME_DIR, which spawn sets to the folder.
    if (!waitFor([&] { return isSocket(m_Folder + "/pipewire-0"); }, 10000)) {
        m_Failure = "pipewire did not start: " + readAll(m_Folder + "/pipewire.log");
        return false;
    }
    // Without a session manager no stream is ever linked to a node, and no frame arrives.
    m_Wireplumber = spawn({"wireplumber"}, "wireplumber.log");
    return true;
}

// Can be called again to restart the compositor: it ends the client and any running mutter, and
// removes the old socket so the wait below can't see a stale one.
bool GnomeStack::startMutter() {
    end(&m_Client);
    end(&m_Mutter);
    unlink((m_Folder + "/" + m_Display).c_str());
    std::vector<std::string> argv = {m_Shell ? "gnome-shell" : "mutter", "--headless"};
    // One 1920x1080 virtual monitor per m_Monitors; 2 adds two pairs of arguments.
    for (int i = 0; i < m_Monitors; ++i) {
        argv.push_back("--virtual-monitor");
        argv.push_back("1920x1080");
    }
    for (const char* a : {"--wayland", "--no-x11"}) argv.push_back(a);
    argv.push_back("--wayland-display=" + m_Display);
    m_Mutter = spawn(argv, "mutter.log");
    // Ready only when the Wayland socket exists and the ScreenCast name has an owner on the bus,
    // within 20 s.
    const bool up = waitFor(
        [&] {
            return isSocket(m_Folder + "/" + m_Display) &&
                   run("dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
                       "org.freedesktop.DBus.NameHasOwner string:org.gnome.Mutter.ScreenCast 2>/dev/null | "
                       "grep -q 'boolean true'");
        },
        20000);
    if (!up) {
        m_Failure = "mutter did not come up: " + readAll(m_Folder + "/mutter.log");
        return false;
    }
    if (m_Shell && !closeOverview()) return false;
    // The test process's own environment now points at this stack, so the library used in-process
    // reaches it.
    setenv("XDG_RUNTIME_DIR", m_Folder.c_str(), 1);
    setenv("WAYLAND_DISPLAY", m_Display.c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", m_Bus.c_str(), 1);
    return true;
}

bool GnomeStack::closeOverview() {
    // gnome-shell starts in the overview, and opens it again when the first window comes.
    const bool closed = waitFor(
        [&] {
            std::string state;
            run("gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell --method "
                "org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive '<false>' >/dev/null 2>&1");
            return run("gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell --method "
                       "org.freedesktop.DBus.Properties.Get org.gnome.Shell OverviewActive 2>&1",
                       &state) &&
                   state.find("false") != std::string::npos;
        },
        20000);
    if (!closed) m_Failure = "gnome-shell's overview could not be closed: " + readAll(m_Folder + "/mutter.log");
    return closed;
}

// A negative pid sends SIGKILL to the whole process group; the client is ended too.
void GnomeStack::killMutter() {
    if (m_Mutter > 0) {
        ::kill(-m_Mutter, SIGKILL);
        waitpid(m_Mutter, nullptr, 0);
        m_Mutter = -1;
    }
    end(&m_Client);
}

// Only pipewire's group is killed; wireplumber keeps running.
void GnomeStack::killPipewire() {
    if (m_Pipewire > 0) {
        ::kill(-m_Pipewire, SIGKILL);
        waitpid(m_Pipewire, nullptr, 0);
        m_Pipewire = -1;
    }
}

bool GnomeStack::startClient() {
    end(&m_Client);
    // The client must print a line beginning with "ready" within 10 s; rfind(…, 0) tests that
    // prefix.
    m_Client = spawn({VX_GNOME_CLIENT}, "client.log", &m_ClientIn, &m_ClientOut);
    const std::string line = readLine(m_ClientOut, 10000);
    if (line.rfind("ready", 0) != 0) {
        m_Failure = "the test client did not come up (" + line + "): " + readAll(m_Folder + "/client.log");
        return false;
    }
    return true;
}

bool GnomeStack::paint(uint32_t seed) {
    const std::string command = "paint " + std::to_string(seed) + "\n";
    // The exchange is "paint N\n" answered by "painted N" within 5 s; with no client running it
    // returns false at once.
    if (m_ClientIn < 0 || write(m_ClientIn, command.data(), command.size()) != ssize_t(command.size())) return false;
    return readLine(m_ClientOut, 5000) == "painted " + std::to_string(seed);
}

pid_t GnomeStack::spawn(const std::vector<std::string>& argv, const std::string& log, int* in, int* out) {
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
    // Pipes are made only when `in` is given, and then `out` must be given too; O_CLOEXEC keeps
    // them out of other spawned programs.
    if (in && (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0)) return -1;
    const std::string logPath = m_Folder + "/" + log;
    const pid_t pid = fork();
    if (pid == 0) {
        // Both stdout and stderr go to the log first; with pipes, stdout is then replaced, so only
        // stderr reaches the log.
        const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        if (in) {
            dup2(inPipe[0], 0);
            dup2(outPipe[1], 1);
        } else {
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
        }
        // Its own group lets end and the kill methods reach everything it starts.
        setpgid(0, 0);
        // Supplementary groups, then the gid, then the uid: after setuid the other two could no
        // longer be changed. Exit 126 marks a failed switch.
        if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(m_Gid) != 0 || setuid(m_Uid) != 0)) _exit(126);
        // A test program ended from outside (a ctest timeout) takes its desktop with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Nothing from the test's environment leaks in; the child sees only the variables set
        // below.
        clearenv();
        setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
        setenv("HOME", m_Home.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", m_Folder.c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", m_Bus.c_str(), 1);
        setenv("WAYLAND_DISPLAY", m_Display.c_str(), 1);
        setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
        setenv("XDG_SESSION_TYPE", "wayland", 1);
        setenv("GDK_BACKEND", "wayland", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        if (!m_SystemBus.empty()) setenv("DBUS_SYSTEM_BUS_ADDRESS", m_SystemBus.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent keeps only its own ends; the output end is made non-blocking for readLine.
    if (in) {
        close(inPipe[0]);
        close(outPipe[1]);
        *in = inPipe[1];
        *out = outPipe[0];
        fcntl(*out, F_SETFL, O_NONBLOCK);
    }
    return pid;
}

// Does nothing for pid <= 0, so it can be called on processes never started or already ended;
// ending the client also closes its pipes.
void GnomeStack::end(pid_t* pid) {
    if (*pid <= 0) return;
    ::kill(-*pid, SIGKILL);  // the process and what it started in its group
    waitpid(*pid, nullptr, 0);
    *pid = -1;
    if (pid == &m_Client) {
        if (m_ClientIn >= 0) close(m_ClientIn);
        if (m_ClientOut >= 0) close(m_ClientOut);
        m_ClientIn = m_ClientOut = -1;
    }
}

// Client and compositor go first, then the media services, then the buses they use.
GnomeStack::~GnomeStack() {
    end(&m_Client);
    end(&m_Mutter);
    end(&m_Wireplumber);
    end(&m_Pipewire);
    end(&m_BusPid);
    end(&m_SystemBusPid);
    // The document portal, started by the bus with the portal, leaves its FUSE mount behind.
    if (!m_Folder.empty()) std::system(("umount -l '" + m_Folder + "/doc' 2>/dev/null").c_str());
    // A failed removal is only reported.
    if (!m_Folder.empty() && std::system(("rm -rf '" + m_Folder + "'").c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", m_Folder.c_str());
}

// The bus and runtime folder are passed as variables on the shell line; output is read in full,
// and the result is true only for exit status 0.
bool GnomeStack::run(const std::string& command, std::string* output) const {
    // As root the command still reaches the stack: its bus lets root in.
    const std::string full = "XDG_RUNTIME_DIR='" + m_Folder + "' DBUS_SESSION_BUS_ADDRESS='" + m_Bus + "' " + command;
    FILE* p = popen(full.c_str(), "r");
    if (!p) return false;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
    const int rc = pclose(p);
    if (output) *output = text;
    return rc == 0;
}

// Reads the first monitor's four quoted strings and skips the first (the connector); for
// "(('Meta-0', 'MetaVendor', 'MetaVirtualMonitor', '0x00')" it returns MetaVendor,
// MetaVirtualMonitor and 0x00.
bool GnomeStack::monitorTriple(std::string* vendor, std::string* product, std::string* serial) const {
    std::string text;
    if (!run("gdbus call --session --dest org.gnome.Mutter.DisplayConfig --object-path /org/gnome/Mutter/DisplayConfig "
             "--method org.gnome.Mutter.DisplayConfig.GetCurrentState",
             &text))
        return false;
    // "(uint32 N, [(('Meta-0', 'MetaVendor', 'MetaVirtualMonitor', '0x00'), ..."
    const size_t at = text.find("(('");
    if (at == std::string::npos) return false;
    std::vector<std::string> fields;
    size_t pos = at + 2;
    for (int i = 0; i < 4; ++i) {
        const size_t open = text.find('\'', pos), close = text.find('\'', open + 1);
        if (open == std::string::npos || close == std::string::npos) return false;
        fields.push_back(text.substr(open + 1, close - open - 1));
        pos = close + 1;
    }
    *vendor = fields[1];
    *product = fields[2];
    *serial = fields[3];
    return true;
}

namespace {

// The child's side of inChild: its environment is set; the choice is made on its first capture.
[[noreturn]] void runChild() {
    // Two captures of slot 0: the second result is the one reported, with the pixel 0xFFFFFFFF
    // unless that capture returned 1 with data; _exit skips destructors and atexit handlers.
    SetDebugMode(0x01);  // every trace on the console
    SnapShot(0, 0, 9, 9, 0);
    const int result = SnapShot(0, 0, 9, 9, 0);
    int size = 0;
    const unsigned* px = GetRawData(0, &size);
    std::ifstream maps("/proc/self/maps");
    const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "\nmapped %d %d", mapped.find("libpipewire-0.3") != std::string::npos,
                 mapped.find("libdbus-1") != std::string::npos);
    std::fprintf(stderr, "\nresult %d pixel %u\n", result, result == 1 && px ? px[0] : 0xFFFFFFFFu);
    std::fflush(stderr);
    _exit(0);
}

// A child is this program started again with VX_GNOME_CHILD set: a fork alone would inherit the
// parent's screen-cast session in whatever state its threads left their locks.
struct ChildMode {
    // Constructed before main, so a child reports and exits before the test framework runs.
    ChildMode() {
        if (std::getenv("VX_GNOME_CHILD")) runChild();
    }
} s_ChildMode;

}  // namespace

// Each env entry is "NAME=value"; an entry ending in '=' unsets NAME. The child's stderr goes to
// the pipe.
Outcome inChild(const std::vector<std::string>& env, const GnomeStack* user, bool hideLibraries) {
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return {};
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 2);
        for (const std::string& e : env) {
            const size_t eq = e.find('=');
            if (eq + 1 == e.size())
                unsetenv(e.substr(0, eq).c_str());
            else
                setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        setenv("VX_GNOME_CHILD", "1", 1);
        if (user && getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(user->gid()) != 0 || setuid(user->uid()) != 0))
            _exit(126);
        // In a new mount namespace each library path is covered by /dev/null, so loading it fails;
        // exit 125 when a mount fails.
        if (hideLibraries) {
            const std::string script = std::string("for l in /usr/lib/x86_64-linux-gnu/libpipewire-0.3.so.0 "
                                                   "/usr/lib/x86_64-linux-gnu/libdbus-1.so.3 "
                                                   "/usr/lib/x86_64-linux-gnu/libwayland-client.so.0; do "
                                                   "mount --bind /dev/null $(readlink -f $l) || exit 125; done; exec '") +
                                       self + "'";
            execlp("unshare", "unshare", "--mount", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // argv[0] is only a label; child mode comes from VX_GNOME_CHILD.
        execl(self, "child", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    Outcome o;
    char buffer[4096];
    // Reads until every holder of the write end, the child and anything it started, has closed it.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) o.text.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // The last report wins; result and pixel stay at their defaults unless the child exited
    // normally and printed its result line.
    const size_t maps = o.text.rfind("\nmapped ");
    int pw = 0, db = 0;
    if (maps != std::string::npos && std::sscanf(o.text.c_str() + maps, "\nmapped %d %d", &pw, &db) == 2) {
        o.pipewireMapped = pw != 0;
        o.dbusMapped = db != 0;
    }
    const size_t at = o.text.rfind("\nresult ");
    if (WIFEXITED(status) && at != std::string::npos)
        std::sscanf(o.text.c_str() + at, "\nresult %d pixel %u", &o.result, &o.pixel);
    return o;
}

// The search restarts one byte after each hit, so overlapping hits count: "aa" in "aaa" gives 2.
size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// VmRSS in kB; -1 when the line is missing.
long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// The count includes "." and ".." and the descriptor opendir holds, so compare differences between
// calls rather than absolute values.
int openFiles() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// One per mapping line whose path contains "/memfd:".
int memfdMappings() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int n = 0;
    while (std::getline(maps, line)) n += line.find("/memfd:") != std::string::npos;
    return n;
}

}  // namespace gnometest
