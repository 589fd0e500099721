// What the X11 tests share: their own XCB connection, windows they create and paint with known
// pixels, and private Xvfb servers for the tests that take a server away.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace x11test {

// The test's own connection to $DISPLAY (not the library's).
class Connection {
  public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    xcb_connection_t* get() const { return m_Conn; }
    xcb_screen_t* screen() const { return m_Screen; }
    int depth() const { return m_Screen->root_depth; }
    // Waits until the server has handled every request sent so far.
    void sync() const;
    bool hasExtension(const char* name) const;

  private:
    xcb_connection_t* m_Conn = nullptr;
    xcb_screen_t* m_Screen = nullptr;
};

// A mapped window (a child of `parent`, the root when 0) whose content is painted by the test.
class Window {
  public:
    Window(const Connection& c, int x, int y, int w, int h, uint32_t parent = 0);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    uint32_t id() const { return m_Id; }
    int width() const { return m_W; }
    int height() const { return m_H; }
    // Paints `pixels` (0x00RRGGBB, width x height) into the window.
    void paint(const std::vector<uint32_t>& pixels) const;
    void fill(uint32_t rgb) const { paint(std::vector<uint32_t>(size_t(m_W) * m_H, rgb)); }
    void setTitle(const std::string& utf8) const;
    void unmap() const;
    void raise() const;

  private:
    const Connection& m_C;
    uint32_t m_Id;
    int m_W, m_H;
};

// A pattern that every depth shows exactly once masked with 0xF8F8F8 (see expected()).
std::vector<uint32_t> Pattern(int w, int h, uint32_t seed);
// What a capture returns for a colour the test painted: masked on a 16-bit screen.
uint32_t Expected(uint32_t rgb, int depth);

// An Xvfb of its own (-displayfd picks a free number), ended with the object or by kill().
class PrivateServer {
  public:
    // A 640 x 480 screen of `depth` bits.
    explicit PrivateServer(const std::vector<std::string>& extraArgs = {}, int depth = 24);
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;
    bool started() const { return !m_Display.empty(); }
    const std::string& display() const { return m_Display; }
    void kill();

  private:
    pid_t m_Pid = -1;
    std::string m_Display;
};

}  // namespace x11test
