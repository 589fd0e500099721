/*
 * Runs a screen cast through the desktop portal over the session bus. start creates a portal
 * session, selects monitor sources and runs Start, which may show the portal's dialog. It then
 * opens the PipeWire remote and returns one CastMonitor per stream along with the PipeWire file
 * descriptor. Each portal step goes through request, which listens for the Request.Response signal
 * on a path it computes before the call is made. A restore token read from, and written back to, a
 * file in the state folder lets later runs skip the dialog. alive polls for the portal leaving the
 * bus or closing the session; stop closes both the session and the link, and start calls stop
 * first, so start may be called again.
 */
#include "platform/pipewire/portal_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vx {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
// kCallMs bounds plain calls and the requests that show no dialog (CreateSession, SelectSources,
// OpenPipeWireRemote); kDialogMs is only Start's default wait, and dialogLimitMs can replace it.
constexpr int kCallMs = 5000;
constexpr int kDialogMs = 30000;

// The restore token kept from the last session; empty when there is none.
std::string readToken(const std::string& path) {
    // Only the first line is read, at most 511 bytes. A missing or unreadable file leaves the
    // token empty. Trailing newline, carriage return and space bytes are cut, so the value matches
    // what writeToken stored (the token plus "\n").
    std::string token;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char line[512];
        if (std::fgets(line, sizeof line, f)) token = line;
        std::fclose(f);
    }
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r' || token.back() == ' ')) token.pop_back();
    return token;
}

// Writes the token through a file of its own made 0600 from the start, renamed over the old one, so
// that no reader sees half a token and no other user can read it at any moment.
bool writeToken(const std::string& path, const std::string& token) {
    // A path with no slash has no folder to create and is refused. For
    // "/h/u/.local/state/veskar/screencast.token" the loop calls mkdir on "/h", "/h/u",
    // "/h/u/.local", "/h/u/.local/state" and "/h/u/.local/state/veskar". Results are not checked,
    // so existing folders are passed over and a real failure shows up at open.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    // Each missing folder of the path, 0700 as XDG's state folder should be.
    for (size_t at = 1; at <= slash; ++at)
        if (path[at] == '/' || at == slash) mkdir(path.substr(0, at == slash ? slash : at).c_str(), 0700);
    const std::string temporary = path + ".new";
    // A leftover ".new" from an earlier attempt is removed first, because O_EXCL below refuses to
    // open a file that already exists.
    unlink(temporary.c_str());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string text = token + "\n";
    // A short write counts as failure: the temporary file is removed and the old token file is
    // left as it was.
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Unset, empty, unparsable, zero, negative, or 3600000 and above all give kDialogMs. For example,
// "abc" gives 30000 and "90000" gives 90000.
int dialogLimitMs() {
    const char* v = std::getenv("VESKAR_PORTAL_WAIT_MS");
    if (!v || !*v) return kDialogMs;
    const long ms = std::strtol(v, nullptr, 10);
    return ms > 0 && ms < 3600000 ? static_cast<int>(ms) : kDialogMs;
}

}  // namespace

std::string screencastTokenPath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // XDG_STATE_HOME is used only when it is an absolute path; a relative or empty value falls
    // back to HOME.
    if (state && *state == '/') return std::string(state) + "/veskar/screencast.token";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.local/state/veskar/screencast.token";
    return "";
}

bool PortalSession::request(const char* method, const std::function<void(DBusMessageIter*)>& append,
                            const std::string& token, int timeoutMs,
                            const std::function<void(DBusMessageIter*)>& read, std::string* why) {
    const DbusCalls& c = m_Link.calls();
    // The answer comes on a path made of our name and the token, known before the call is made, so the
    // signal cannot slip by before we listen for it.
    std::string sender = m_Link.uniqueName().substr(1);
    for (char& ch : sender)
        if (ch == '.') ch = '_';
    const std::string path = std::string(kPortalPath) + "/request/" + sender + "/" + token;
    std::string e;
    if (!m_Link.addMatch("type='signal',interface='org.freedesktop.portal.Request',member='Response',path='" + path + "'",
                         &e)) {
        *why = e;
        return false;
    }
    DbusMessage call = m_Link.newCall(kPortal, kPortalPath, kScreenCast, method);
    if (call) {
        DBusMessageIter args;
        c.messageIterInitAppend(call.get(), &args);
        append(&args);
    }
    // The call's own reply is only the first half: the results arrive later in the Response
    // signal, which the match added above lets through.
    if (!m_Link.call(call, kCallMs, &e)) {
        *why = std::string("ScreenCast.") + method + " failed: " + e;
        return false;
    }
    // The code starts at 3, so a Response whose code cannot be read is reported as an ended
    // request rather than a success.
    dbus_uint32_t code = 3;
    const bool answered = m_Link.waitSignal(
        [&](DBusMessage* m) {
            const char* from = c.messageGetPath(m);
            if (!c.messageIsSignal(m, "org.freedesktop.portal.Request", "Response") || !from || path != from)
                return false;
            DBusMessageIter a;
            if (c.messageIterInit(m, &a) && m_Link.readBasic(&a, DBUS_TYPE_UINT32, &code) && code == 0 &&
                c.messageIterNext(&a))
                read(&a);
            return true;
        },
        timeoutMs, &e);
    if (!answered) {
        *why = std::string("ScreenCast.") + method + ": " + e;
        return false;
    }
    // Response 1 is reported as the cancelled dialog; any other non-zero code, such as 2, is
    // reported with its number.
    if (code == 1) {
        *why = std::string("ScreenCast.") + method + ": the person cancelled the portal's dialog";
        return false;
    }
    if (code != 0) {
        *why = std::string("ScreenCast.") + method + ": the portal ended the request (response " +
               std::to_string(code) + ")";
        return false;
    }
    return true;
}

bool PortalSession::start(std::vector<CastMonitor>* monitors, int* pipewireFd, std::string* why) {
    // Closing any earlier session first lets start run again on the same object without keeping a
    // stale session handle or connection.
    stop();
    *pipewireFd = -1;
    if (!m_Link.open(why)) return false;
    const DbusCalls& c = m_Link.calls();
    // Every failure after the link opens goes through fail, which records the reason and calls
    // stop, so a half-made portal session is closed and the link dropped.
    auto fail = [&](const std::string& what) {
        *why = what;
        stop();
        return false;
    };
    if (!m_Link.nameAvailable(kPortal))
        return fail("org.freedesktop.portal.Desktop is not on the session bus and can't be started there (is "
                    "xdg-desktop-portal installed?)");
    std::string e;
    // These matches feed alive: NameOwnerChanged for the portal's name shows when it leaves the
    // bus, and Session.Closed shows when the portal ends a session.
    if (!m_Link.addMatch("type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
                             std::string(kPortal) + "'",
                         &e) ||
        !m_Link.addMatch("type='signal',interface='org.freedesktop.portal.Session',member='Closed'", &e))
        return fail(e);
    // Tokens combine the process id with a serial that stop never resets. With pid 4321, the first
    // token is "veskar4321_1" and the session token made right after reuses that serial as
    // "veskar4321_s1".
    const std::string prefix = "veskar" + std::to_string(getpid()) + "_";
    auto token = [&] { return prefix + std::to_string(++m_Serial); };

    // CreateSession: the session's handle comes in the response.
    std::string t = token();
    const std::string sessionToken = prefix + "s" + std::to_string(m_Serial);
    if (!request(
            "CreateSession",
            [&](DBusMessageIter* a) {
                m_Link.appendOptions(a, {{"handle_token", DBUS_TYPE_STRING, t},
                                         {"session_handle_token", DBUS_TYPE_STRING, sessionToken}});
            },
            t, kCallMs,
            [&](DBusMessageIter* results) {
                DBusMessageIter v;
                const char* handle = nullptr;
                // The handle is accepted as either a string or an object path. If neither reads,
                // m_Session stays empty and the check below fails start.
                if (m_Link.findOption(results, "session_handle", &v) &&
                    (m_Link.readBasic(&v, DBUS_TYPE_STRING, &handle) || m_Link.readBasic(&v, DBUS_TYPE_OBJECT_PATH, &handle)))
                    m_Session = handle;
            },
            &e))
        return fail(e);
    if (m_Session.empty()) return fail("ScreenCast.CreateSession gave no session handle");

    const std::string tokenPath = screencastTokenPath();
    // With no token path or no readable file, the restore token is empty and no restore_token
    // option is sent.
    const std::string restore = tokenPath.empty() ? "" : readToken(tokenPath);
    t = token();
    if (!request(
            "SelectSources",
            [&](DBusMessageIter* a) {
                const char* s = m_Session.c_str();
                m_Link.appendBasic(a, DBUS_TYPE_OBJECT_PATH, &s);
                std::vector<DbusOption> options = {{"handle_token", DBUS_TYPE_STRING, t},
                                                   {"types", DBUS_TYPE_UINT32, "", 1},  // monitors
                                                   {"multiple", DBUS_TYPE_BOOLEAN, "", 1},
                                                   {"cursor_mode", DBUS_TYPE_UINT32, "", 1},  // hidden
                                                   // Kept until revoked, not for this run only.
                                                   {"persist_mode", DBUS_TYPE_UINT32, "", 2}};
                if (!restore.empty()) options.push_back({"restore_token", DBUS_TYPE_STRING, restore});
                m_Link.appendOptions(a, options);
            },
            t, kCallMs, [](DBusMessageIter*) {}, &e))
        return fail(e);

    t = token();
    std::string newToken;
    const int dialogMs = dialogLimitMs();
    if (!request(
            "Start",
            [&](DBusMessageIter* a) {
                const char* s = m_Session.c_str();
                // An empty parent window identifier is sent, so the dialog names no parent window.
                const char* parent = "";
                m_Link.appendBasic(a, DBUS_TYPE_OBJECT_PATH, &s);
                m_Link.appendBasic(a, DBUS_TYPE_STRING, &parent);
                m_Link.appendOptions(a, {{"handle_token", DBUS_TYPE_STRING, t}});
            },
            t, dialogMs,
            [&](DBusMessageIter* results) {
                DBusMessageIter v;
                const char* kept = nullptr;
                if (m_Link.findOption(results, "restore_token", &v) && m_Link.readBasic(&v, DBUS_TYPE_STRING, &kept))
                    newToken = kept;
                if (!m_Link.findOption(results, "streams", &v) || c.messageIterGetArgType(&v) != DBUS_TYPE_ARRAY) return;
                DBusMessageIter list;
                c.messageIterRecurse(&v, &list);
                for (; c.messageIterGetArgType(&list) == DBUS_TYPE_STRUCT; c.messageIterNext(&list)) {
                    DBusMessageIter stream, p;
                    c.messageIterRecurse(&list, &stream);
                    CastMonitor m;
                    // The node id comes first in each stream structure; the properties dictionary
                    // follows it.
                    m_Link.readBasic(&stream, DBUS_TYPE_UINT32, &m.m_Node);
                    c.messageIterNext(&stream);
                    // x and y stay 0 without a position. For example, position (1920, 0) with size
                    // (2560, 1440) gives the place (1920, 0, 4480, 1440), right and bottom
                    // exclusive.
                    dbus_int32_t x = 0, y = 0, w = 0, h = 0;
                    if (m_Link.findOption(&stream, "position", &p) && c.messageIterGetArgType(&p) == DBUS_TYPE_STRUCT) {
                        DBusMessageIter xy;
                        c.messageIterRecurse(&p, &xy);
                        m_Link.readBasic(&xy, DBUS_TYPE_INT32, &x);
                        c.messageIterNext(&xy);
                        m_Link.readBasic(&xy, DBUS_TYPE_INT32, &y);
                    }
                    if (m_Link.findOption(&stream, "size", &p) && c.messageIterGetArgType(&p) == DBUS_TYPE_STRUCT) {
                        DBusMessageIter wh;
                        c.messageIterRecurse(&p, &wh);
                        m_Link.readBasic(&wh, DBUS_TYPE_INT32, &w);
                        c.messageIterNext(&wh);
                        m_Link.readBasic(&wh, DBUS_TYPE_INT32, &h);
                    }
                    // Without a size the frame's own is taken (the place is left empty).
                    m.m_Place = w > 0 && h > 0 ? Rect{x, y, x + w, y + h} : Rect{x, y, x, y};
                    // Names count on from the entries already in the vector, so the first stream
                    // added to an empty vector is "monitor 1".
                    m.m_Name = "monitor " + std::to_string(monitors->size() + 1);
                    monitors->push_back(m);
                }
            },
            &e)) {
        // A timeout is recognised by its reason text and replaced with a message naming the dialog
        // and the token file. The seconds come from to_string cut to four characters: 30000 gives
        // "30.000000", cut to "30.0", and 5000 gives "5.00".
        if (e.find("no answer within") != std::string::npos)
            return fail("ScreenCast.Start: the portal's screen-sharing dialog (\"Select monitor\") was not answered "
                        "within " + std::to_string(dialogMs / 1000.0).substr(0, 4) + " s and no restore token in " +
                        (tokenPath.empty() ? std::string("$XDG_STATE_HOME/veskar/screencast.token") : tokenPath) +
                        " let the portal skip it: answer the dialog once (the choice is then kept) or raise "
                        "VESKAR_PORTAL_WAIT_MS");
        return fail(e);
    }
    if (monitors->empty()) return fail("ScreenCast.Start gave no stream");
    // Rewritten even when the portal gives the same token back: the file is then ours, 0600, whoever made it.
    if (!newToken.empty() && !tokenPath.empty() && !writeToken(tokenPath, newToken))
        return fail("can't keep the portal's restore token in " + tokenPath + ": " + std::strerror(errno));

    DbusMessage open = m_Link.newCall(kPortal, kPortalPath, kScreenCast, "OpenPipeWireRemote");
    if (open) {
        DBusMessageIter a;
        c.messageIterInitAppend(open.get(), &a);
        const char* s = m_Session.c_str();
        m_Link.appendBasic(&a, DBUS_TYPE_OBJECT_PATH, &s);
        // OpenPipeWireRemote takes the session handle and an empty options dictionary; its reply
        // carries the file descriptor.
        m_Link.appendOptions(&a, {});
    }
    DbusMessage opened = m_Link.call(open, kCallMs, &e);
    DBusMessageIter a;
    int fd = -1;
    // A missing reply, a reply without arguments, an unreadable descriptor or one below 0 all fail
    // start, and fail then closes the session.
    if (!opened || !c.messageIterInit(opened.get(), &a) || !m_Link.readBasic(&a, DBUS_TYPE_UNIX_FD, &fd) || fd < 0)
        return fail("ScreenCast.OpenPipeWireRemote failed: " + e);
    *pipewireFd = fd;  // libdbus gave us our own duplicate
    return true;
}

bool PortalSession::alive(std::string* why) {
    bool gone = false;
    const DbusCalls& c = m_Link.calls();
    // Each message poll hands over is checked against the two signals matched in start; connected
    // reports whether the bus connection still stands.
    const bool connected = m_Link.poll([&](DBusMessage* m) {
        if (c.messageIsSignal(m, "org.freedesktop.DBus", "NameOwnerChanged")) {
            DBusMessageIter a;
            const char* name = nullptr;
            const char* owner = nullptr;
            // NameOwnerChanged carries the name, the old owner and the new owner. The two
            // messageIterNext calls step past the old owner, and an empty new owner for the
            // portal's name means it left the bus.
            if (c.messageIterInit(m, &a) && m_Link.readBasic(&a, DBUS_TYPE_STRING, &name) && c.messageIterNext(&a) &&
                c.messageIterNext(&a) && m_Link.readBasic(&a, DBUS_TYPE_STRING, &owner) &&
                std::strcmp(name, kPortal) == 0 && !*owner) {
                *why = "the portal left the session bus";
                gone = true;
            }
        } else if (c.messageIsSignal(m, "org.freedesktop.portal.Session", "Closed")) {
            const char* from = c.messageGetPath(m);
            // Closed is matched by object path, so a Closed signal for another session leaves this
            // one running.
            if (from && m_Session == from) {
                *why = "the portal closed the screen-cast session";
                gone = true;
            }
        }
    });
    // A reason set inside the callback takes precedence; the bus reason is used only when no
    // signal explained the end.
    if (!connected && !gone) *why = "the session bus closed the connection";
    return connected && !gone;
}

void PortalSession::stop() {
    // The Close call is sent without waiting for a reply, and only when the link is open and a
    // handle is known. Clearing the handle afterwards means a later stop, from the destructor or
    // the next start, sends no second Close.
    if (m_Link.isOpen() && !m_Session.empty())
        m_Link.send(m_Link.newCall(kPortal, m_Session.c_str(), "org.freedesktop.portal.Session", "Close"));
    m_Session.clear();
    m_Link.close();
}

}  // namespace vx
