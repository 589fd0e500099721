/*
 * Provides the X11 test fixture: an XCB connection of the tests' own, override-redirect windows
 * painted with known pixels through PutImage, and Xvfb child processes started with -displayfd. A
 * Window holds a reference to its Connection, so the connection must outlive every window made on
 * it. Each window change ends with sync(), so the server has applied it before a capture reads the
 * screen. PrivateServer reads its display number from a pipe, and kill() reaps the child, doing
 * nothing once it has been reaped.
 */
#include "x11/x11_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace x11test {

Connection::Connection() {
    int screen = 0;
    m_Conn = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(m_Conn)) throw std::runtime_error("the tests can't open $DISPLAY");
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_Conn));
    // xcb_connect reports the preferred screen number, and the roots iterator is stepped that many
    // times to reach it.
    for (int i = 0; i < screen; ++i) xcb_screen_next(&it);
    m_Screen = it.data;
}

Connection::~Connection() { xcb_disconnect(m_Conn); }

// A GetInputFocus reply only arrives after the server has processed all earlier requests; the
// reply itself is unused and freed.
void Connection::sync() const { std::free(xcb_get_input_focus_reply(m_Conn, xcb_get_input_focus(m_Conn), nullptr)); }

bool Connection::hasExtension(const char* name) const {
    xcb_query_extension_reply_t* r = xcb_query_extension_reply(
        m_Conn, xcb_query_extension(m_Conn, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const bool present = r && r->present;
    std::free(r);
    return present;
}

Window::Window(const Connection& c, int x, int y, int w, int h, uint32_t parent)
    : m_C(c), m_Id(xcb_generate_id(c.get())), m_W(w), m_H(h) {
    // Override-redirect: no window manager moves it, and Xvfb has none anyway.
    const uint32_t values[] = {0, 1};
    // The values follow the mask's bit order: background pixel 0, then override-redirect 1.
    xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, m_Id, parent ? parent : c.screen()->root,
                      static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(w),
                      static_cast<uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, c.screen()->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c.get(), m_Id);
    c.sync();
}

Window::~Window() {
    xcb_destroy_window(m_C.get(), m_Id);
    m_C.sync();
}

void Window::paint(const std::vector<uint32_t>& pixels) const {
    xcb_connection_t* c = m_C.get();
    const uint32_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, m_Id, 0, nullptr);
    const bool d16 = m_C.depth() == 16;
    // On a 16-bit screen a row takes 2 bytes per pixel, padded to a multiple of 4: a width of 41
    // gives 82 bytes, rounded up to 84. Other depths take 4 bytes per pixel.
    const size_t stride = d16 ? (size_t(m_W) * 2 + 3) / 4 * 4 : size_t(m_W) * 4;
    // Strips of 32 rows keep each request small.
    for (int y0 = 0; y0 < m_H; y0 += 32) {
        const int rows = std::min(32, m_H - y0);
        std::vector<uint8_t> data(stride * rows);
        for (int r = 0; r < rows; ++r) {
            for (int x = 0; x < m_W; ++x) {
                const uint32_t v = pixels[size_t(y0 + r) * m_W + x];
                if (d16) {
                    // Keeps the top 5 bits of red, 6 of green and 5 of blue: 0x102030 becomes
                    // 0x1000 | 0x0100 | 0x06 = 0x1106.
                    const uint16_t p =
                        static_cast<uint16_t>(((v >> 8) & 0xF800) | ((v >> 5) & 0x07E0) | ((v >> 3) & 0x1F));
                    std::memcpy(&data[stride * r + size_t(x) * 2], &p, 2);
                } else {
                    std::memcpy(&data[stride * r + size_t(x) * 4], &v, 4);
                }
            }
        }
        // Each strip is drawn at destination row y0 with the screen's depth, so the byte layout
        // above must match that depth.
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_Id, gc, static_cast<uint16_t>(m_W),
                      static_cast<uint16_t>(rows), 0, static_cast<int16_t>(y0), 0, static_cast<uint8_t>(m_C.depth()),
                      static_cast<uint32_t>(data.size()), data.data());
    }
    xcb_free_gc(c, gc);
    m_C.sync();
}

void Window::setTitle(const std::string& utf8) const {
    xcb_connection_t* c = m_C.get();
    auto atom = [&](const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const uint32_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    };
    // A failed atom lookup yields 0, which the server would reject, and sync() then waits for that
    // error.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_Id, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        static_cast<uint32_t>(utf8.size()), utf8.data());
    m_C.sync();
}

void Window::unmap() const {
    xcb_unmap_window(m_C.get(), m_Id);
    m_C.sync();
}

void Window::raise() const {
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(m_C.get(), m_Id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    m_C.sync();
}

std::vector<uint32_t> Pattern(int w, int h, uint32_t seed) {
    std::vector<uint32_t> p(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[size_t(y) * w + x] = (((x * 8 + seed) & 0xF8) << 16) | (((y * 8 + seed * 3) & 0xF8) << 8) |
                                   (((x + y) * 8 + seed) & 0xF8);
    return p;
}

// On a 16-bit screen the low three bits of each channel are lost, so 0x123456 reads back as
// 0x103050.
uint32_t Expected(uint32_t rgb, int depth) { return depth == 16 ? rgb & 0xF8F8F8 : rgb & 0xFFFFFF; }

PrivateServer::PrivateServer(const std::vector<std::string>& extraArgs, int depth) {
    int fds[2];
    // With no pipe there is no child, and the empty display makes started() false.
    if (pipe(fds) != 0) return;
    m_Pid = fork();
    if (m_Pid == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                         "640x480x" + std::to_string(depth), "-nolisten", "tcp",
                                         // A server resets, refusing connections for a moment, each time
                                         // its last client leaves, as the library's does after a refusal.
                                         "-noreset"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp("Xvfb", argv.data());
        // Reached only when exec fails; _exit keeps the child from running the parent's test code.
        // The pipe then closes, the parent's read ends, and started() is false.
        _exit(127);
    }
    // The parent drops its write end so that read() sees end of file if the child exits without
    // writing.
    close(fds[1]);
    char number[16] = {};
    size_t got = 0;
    // -displayfd writes the number and a newline once the server accepts connections.
    while (got < sizeof number - 1) {
        const ssize_t n = read(fds[0], number + got, sizeof number - 1 - got);
        if (n <= 0) break;
        got += size_t(n);
        if (std::memchr(number, '\n', got)) break;
    }
    close(fds[0]);
    // The text "42\n" becomes ":42". Without a newline the display stays empty.
    if (got > 0 && std::strchr(number, '\n')) m_Display = ":" + std::string(number, std::strcspn(number, "\n"));
}

PrivateServer::~PrivateServer() { kill(); }

void PrivateServer::kill() {
    // A pid of -1 covers a failed fork and a server that has already been killed.
    if (m_Pid <= 0) return;
    ::kill(m_Pid, SIGKILL);
    // Reaping waits until the server is gone, so no zombie is left behind.
    waitpid(m_Pid, nullptr, 0);
    m_Pid = -1;
}

}  // namespace x11test
