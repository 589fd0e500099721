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
constexpr size_t kHeader = 6 + 4 + 4;
// A tree of thousands of windows is a few megabytes; more is not a reply.
constexpr uint32_t kMaxReply = 64u << 20;
constexpr int kTimeoutMs = 5000;

// Sends or receives all `n` bytes within the deadline; false with errno set.
bool Transfer(int fd, char* data, size_t n, bool sending) {
    while (n > 0) {
        pollfd p{fd, static_cast<short>(sending ? POLLOUT : POLLIN), 0};
        const int ready = poll(&p, 1, kTimeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            errno = ready == 0 ? ETIMEDOUT : errno;
            return false;
        }
        // MSG_NOSIGNAL: a sway that has gone raises no SIGPIPE in the host.
        const ssize_t k = sending ? send(fd, data, n, MSG_NOSIGNAL) : recv(fd, data, n, 0);
        if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (k <= 0) {
            if (k == 0) errno = ECONNRESET;
            return false;
        }
        data += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

struct Found {
    const JsonValue* node = nullptr;
    const JsonValue* parent = nullptr;
    const JsonValue* output = nullptr;
    const JsonValue* workspace = nullptr;
};

bool Search(const JsonValue& node, int64_t id, const JsonValue* parent, Found path, Found* out, int depth) {
    if (depth > 100) return false;
    const std::string type = node.string("type");
    if (type == "output") path.output = &node;
    if (type == "workspace") path.workspace = &node;
    if (node.integer("id", -1) == id) {
        *out = path;
        out->node = &node;
        out->parent = parent;
        return true;
    }
    for (const char* list : {"nodes", "floating_nodes"}) {
        const JsonValue* children = node.get(list);
        if (!children || children->kind != JsonValue::Array) continue;
        for (const JsonValue& child : children->items)
            if (Search(child, id, &node, path, out, depth + 1)) return true;
    }
    return false;
}

Rect RectOf(const JsonValue* v) {
    if (!v) return Rect{};
    const auto x = static_cast<int32_t>(v->integer("x")), y = static_cast<int32_t>(v->integer("y"));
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
    bool ok = Transfer(fd, header, kHeader, true) && Transfer(fd, header, kHeader, false);
    uint32_t size = 0;
    std::string body;
    if (ok) {
        std::memcpy(&size, header + 6, 4);
        if (std::memcmp(header, kMagic, 6) != 0 || size > kMaxReply) {
            ::close(fd);
            return m_Conn.fail("sway's IPC at %s answered something that is not an IPC reply", path);
        }
        body.resize(size);
        ok = Transfer(fd, &body[0], size, false);
    }
    const int error = errno;
    ::close(fd);
    if (!ok) return m_Conn.fail("sway's IPC at %s did not answer (%s)", path, std::strerror(error));
    std::string fault;
    if (!ParseJson(body, reply, &fault))
        return m_Conn.fail("sway's IPC reply is not JSON (%s)", fault.c_str());
    return true;
}

bool SwayWindows::find(Hwnd wnd, SwayWindow* out) {
    const auto id = static_cast<int64_t>(reinterpret_cast<uintptr_t>(wnd));
    JsonValue tree;
    if (!ask(kGetTree, &tree)) return false;
    Found f;
    if (!Search(tree, id, nullptr, Found{}, &f, 0))
        return m_Conn.fail("sway has no window %lld", static_cast<long long>(id));
    const std::string type = f.node->string("type");
    if (type != "con" && type != "floating_con")
        return m_Conn.fail("sway's container %lld is a%s %s, not a window", static_cast<long long>(id),
                           type == "output" ? "n" : "", type.c_str());
    const Rect rect = RectOf(f.node->get("rect"));
    const Rect inner = RectOf(f.node->get("window_rect"));
    const Rect deco = RectOf(f.node->get("deco_rect"));
    out->title = f.node->string("name");
    // window_rect is relative to the container; a container without a view of its own (a split)
    // has none, and its content is the whole container.
    if (inner.right > inner.left && inner.bottom > inner.top)
        out->content = Rect{rect.left + inner.left, rect.top + inner.top, rect.left + inner.right,
                            rect.top + inner.bottom};
    else
        out->content = rect;
    // The title bar lies above the rectangle sway gives (rect leaves it out, as i3 does).
    const int32_t bar = deco.bottom - deco.top;
    out->whole = Rect{rect.left, rect.top - (bar > 0 ? bar : 0), rect.right, rect.bottom};
    out->shown = f.node->flag("visible", true);
    out->hidden.clear();
    const std::string workspace = f.workspace ? f.workspace->string("name") : std::string();
    const std::string current = f.output ? f.output->string("current_workspace") : std::string();
    if (f.output && f.output->string("name") == "__i3") {
        out->shown = false;
        out->hidden = "in the scratchpad";
    } else if (f.workspace && workspace != current) {
        out->shown = false;
        out->hidden = "on the workspace \"" + workspace + "\", which is hidden";
    } else if (!out->shown) {
        out->hidden = "behind another tab or stacked window";
    }
    return true;
}

}  // namespace vx
