/*
 * Reads one window's place and state from sway. ask opens the socket named by SWAYSOCK, sends an
 * empty i3-ipc message, reads the fixed header and then the body it announces, and parses that
 * body as JSON. find asks for the whole tree and searches it depth-first through nodes and
 * floating_nodes for the container whose id equals the handle, noting the last output and
 * workspace passed on the way. From that container's rectangles and its output's current
 * workspace, find derives the content area, the whole area and why the window is hidden. Every
 * failure is reported through the connection's fail.
 */
#include "platform/wayland/sway_windows.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vx {

namespace {

constexpr uint32_t kGetTree = 4;
constexpr char kMagic[] = "i3-ipc";
// Magic (6 bytes), payload length (4) and message type (4), in host byte order as memcpy lays
// them: 14 bytes.
constexpr size_t kHeader = 6 + 4 + 4;
// A tree of thousands of windows is a few megabytes; more is not a reply.
constexpr uint32_t kMaxReply = 64u << 20;
constexpr int kTimeoutMs = 5000;

// Sends or receives all `n` bytes within the deadline; false with errno set.
bool transfer(int fd, char* data, size_t n, bool sending) {
    while (n > 0) {
        pollfd p{fd, static_cast<short>(sending ? POLLOUT : POLLIN), 0};
        const int ready = poll(&p, 1, kTimeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            // A zero from poll means this wait's deadline passed. Each wait gets its own 5
            // seconds, so a slow trickle can take longer in all. A negative result keeps poll's
            // errno.
            errno = ready == 0 ? ETIMEDOUT : errno;
            return false;
        }
        // MSG_NOSIGNAL: a sway that has gone raises no SIGPIPE in the host.
        const ssize_t k = sending ? send(fd, data, n, MSG_NOSIGNAL) : recv(fd, data, n, 0);
        if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (k <= 0) {
            // recv returning 0 means the peer closed. errno is set so the caller's strerror names
            // that.
            if (k == 0) errno = ECONNRESET;
            return false;
        }
        data += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

struct Found {
    const JsonValue* m_Node = nullptr;
    const JsonValue* m_Parent = nullptr;
    const JsonValue* m_Output = nullptr;
    const JsonValue* m_Workspace = nullptr;
};

// path is passed by value, so each branch carries only the output and workspace above it. A node
// is matched before its children are searched, and a branch deeper than 100 levels counts as not
// found.
bool search(const JsonValue& node, int64_t id, const JsonValue* parent, Found path, Found* out, int depth) {
    if (depth > 100) return false;
    const std::string type = node.string("type");
    if (type == "output") path.m_Output = &node;
    if (type == "workspace") path.m_Workspace = &node;
    if (node.integer("id", -1) == id) {
        *out = path;
        out->m_Node = &node;
        out->m_Parent = parent;
        return true;
    }
    for (const char* list : {"nodes", "floating_nodes"}) {
        const JsonValue* children = node.get(list);
        if (!children || children->m_Kind != JsonValue::kArray) continue;
        for (const JsonValue& child : children->m_Items)
            if (search(child, id, &node, path, out, depth + 1)) return true;
    }
    return false;
}

Rect rectOf(const JsonValue* v) {
    if (!v) return Rect{};
    const auto x = static_cast<int32_t>(v->integer("x")), y = static_cast<int32_t>(v->integer("y"));
    // Turns x, y, width and height into edges; a missing member reads as 0. For example, x=10 and
    // width=300 give left 10 and right 310.
    return Rect{x, y, x + static_cast<int32_t>(v->integer("width")),
                y + static_cast<int32_t>(v->integer("height"))};
}

}  // namespace

bool SwayWindows::ask(uint32_t type, JsonValue* reply) {
    const char* path = std::getenv("SWAYSOCK");
    if (!path || !*path)
        return m_Conn.fail(
            "windows are known through sway's IPC and SWAYSOCK is not set: on this compositor only the "
            "desktop (the null handle) is read");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof addr.sun_path)
        return m_Conn.fail("SWAYSOCK is too long for a socket path");
    std::strcpy(addr.sun_path, path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return m_Conn.fail("can't make a socket for sway's IPC (%s)", std::strerror(errno));
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int error = errno;
        ::close(fd);
        return m_Conn.fail("can't reach sway's IPC at %s (%s)", path, std::strerror(error));
    }
    char header[kHeader];
    std::memcpy(header, kMagic, 6);
    const uint32_t length = 0;
    std::memcpy(header + 6, &length, 4);
    std::memcpy(header + 10, &type, 4);
    // The one buffer is sent, then overwritten by the reply's header. The reply's message type is
    // not checked.
    bool ok = transfer(fd, header, kHeader, true) && transfer(fd, header, kHeader, false);
    uint32_t size = 0;
    std::string body;
    if (ok) {
        std::memcpy(&size, header + 6, 4);
        // The size is checked against kMaxReply before resize, so an absurd length allocates
        // nothing.
        if (std::memcmp(header, kMagic, 6) != 0 || size > kMaxReply) {
            ::close(fd);
            return m_Conn.fail("sway's IPC at %s answered something that is not an IPC reply", path);
        }
        body.resize(size);
        ok = transfer(fd, &body[0], size, false);
    }
    // Saved before close, which may change errno.
    const int error = errno;
    ::close(fd);
    if (!ok) return m_Conn.fail("sway's IPC at %s did not answer (%s)", path, std::strerror(error));
    std::string fault;
    if (!parseJson(body, reply, &fault))
        return m_Conn.fail("sway's IPC reply is not JSON (%s)", fault.c_str());
    return true;
}

bool SwayWindows::find(Hwnd wnd, SwayWindow* out) {
    // The handle carries the container id itself, cast through uintptr_t.
    const auto id = static_cast<int64_t>(reinterpret_cast<uintptr_t>(wnd));
    JsonValue tree;
    if (!ask(kGetTree, &tree)) return false;
    Found f;
    if (!search(tree, id, nullptr, Found{}, &f, 0))
        return m_Conn.fail("sway has no window %lld", static_cast<long long>(id));
    const std::string type = f.m_Node->string("type");
    if (type != "con" && type != "floating_con")
        return m_Conn.fail("sway's container %lld is a%s %s, not a window", static_cast<long long>(id),
                           type == "output" ? "n" : "", type.c_str());
    const Rect rect = rectOf(f.m_Node->get("rect"));
    const Rect inner = rectOf(f.m_Node->get("window_rect"));
    const Rect deco = rectOf(f.m_Node->get("deco_rect"));
    out->m_Title = f.m_Node->string("name");
    // window_rect is relative to the container; a container without a view of its own (a split)
    // has none, and its content is the whole container.
    if (inner.m_Right > inner.m_Left && inner.m_Bottom > inner.m_Top)
        out->m_Content = Rect{rect.m_Left + inner.m_Left, rect.m_Top + inner.m_Top,
                              rect.m_Left + inner.m_Right, rect.m_Top + inner.m_Bottom};
    else
        out->m_Content = rect;
    // The title bar lies above the rectangle sway gives (rect leaves it out, as i3 does).
    const int32_t bar = deco.m_Bottom - deco.m_Top;
    // A deco height of 0 or less leaves the top as is. A height of 24 with a rect top of 50 gives
    // a whole top of 26.
    out->m_Whole = Rect{rect.m_Left, rect.m_Top - (bar > 0 ? bar : 0), rect.m_Right, rect.m_Bottom};
    out->m_Shown = f.m_Node->flag("visible", true);
    out->m_Hidden.clear();
    const std::string workspace = f.m_Workspace ? f.m_Workspace->string("name") : std::string();
    const std::string current = f.m_Output ? f.m_Output->string("current_workspace") : std::string();
    // Tested first, so a scratchpad window is reported as such whatever its workspace says.
    if (f.m_Output && f.m_Output->string("name") == "__i3") {
        out->m_Shown = false;
        out->m_Hidden = "in the scratchpad";
    } else if (f.m_Workspace && workspace != current) {
        out->m_Shown = false;
        out->m_Hidden = "on the workspace \"" + workspace + "\", which is hidden";
    } else if (!out->m_Shown) {
        out->m_Hidden = "behind another tab or stacked window";
    }
    return true;
}

}  // namespace vx
