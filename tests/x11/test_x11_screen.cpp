// The X11 screen service on its own, on a real X server (the Xvfb displays at depth 24, 16, and 24
// without MIT-SHM): window queries, captures into a sink, the failure reasons in X11's words, the
// window's own content through Composite, outlines and painting, each checked by the pixels the
// test's own connection reads back.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/x11/x11_screen.h"
#include "soak/shm_segments.h"
#include "x11/x11_fixture.h"

namespace {

using vx::CaptureOutcome;
using vx::CaptureRequest;
using vx::CaptureStep;
using vx::Hwnd;
using x11test::Connection;
using x11test::Expected;
using x11test::Pattern;
using x11test::Window;

Hwnd Handle(uint32_t id) { return reinterpret_cast<Hwnd>(static_cast<uintptr_t>(id)); }
Hwnd Handle(const Window& w) { return Handle(w.id()); }

// A sink that keeps the pixels, or refuses them.
class Buffer : public vx::PixelSink {
  public:
    explicit Buffer(bool refuse = false) : m_Refuse(refuse) {}
    uint32_t* take(int width, int height) override {
        ++takes;
        if (m_Refuse) return nullptr;
        w = width;
        h = height;
        pixels.assign(size_t(width) * height, 0xDEADBEEF);  // garbage a capture must overwrite
        return pixels.data();
    }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * w + x]; }
    std::vector<uint32_t> pixels;
    int w = 0, h = 0, takes = 0;

  private:
    bool m_Refuse;
};

// The root's pixels as the test's own connection reads them (0x00RRGGBB; depth 16 expanded, masked).
std::vector<uint32_t> RootPixels(const Connection& c, int x, int y, int w, int h) {
    xcb_get_image_reply_t* r = xcb_get_image_reply(
        c.get(),
        xcb_get_image(c.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, c.screen()->root, int16_t(x), int16_t(y), uint16_t(w),
                      uint16_t(h), ~0u),
        nullptr);
    std::vector<uint32_t> out;
    if (!r) return out;
    const uint8_t* data = xcb_get_image_data(r);
    const bool d16 = c.depth() == 16;
    const size_t stride = d16 ? (size_t(w) * 2 + 3) / 4 * 4 : size_t(w) * 4;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            if (d16) {
                uint16_t p;
                std::memcpy(&p, data + stride * row + col * 2, 2);
                out.push_back(((p & 0xF800u) << 8) | ((p & 0x07C0u) << 5) | ((p & 0x1Fu) << 3));
            } else {
                uint32_t p;
                std::memcpy(&p, data + stride * row + col * 4, 4);
                out.push_back(p & 0xFFFFFF);
            }
        }
    std::free(r);
    return out;
}

class X11ScreenTest : public ::testing::Test {
  protected:
    // Captures with the request's fields; the outcome is kept.
    bool capture(Hwnd wnd, bool clientOnly, int left, int top, int w, int h, Buffer& sink, bool own = false) {
        CaptureRequest r;
        r.m_Window = wnd;
        r.m_ClientOnly = clientOnly;
        r.m_Left = left;
        r.m_Top = top;
        r.m_Width = w;
        r.m_Height = h;
        r.m_OwnContent = own;
        return screen.capture(r, sink, &outcome);
    }
    // Counts the pixels of `sink` at (ox, oy) that differ from `expected` (ew x eh).
    int wrongPixels(const Buffer& sink, const std::vector<uint32_t>& expected, int ew, int eh, int ox, int oy) {
        int wrong = 0;
        for (int y = 0; y < eh; ++y)
            for (int x = 0; x < ew; ++x)
                if (sink.at(ox + x, oy + y) != Expected(expected[size_t(y) * ew + x], c.depth())) ++wrong;
        return wrong;
    }

    Connection c;
    vx::X11Screen screen;
    CaptureOutcome outcome;
};

// Client area, frame and screen rectangles of a window the test reparents itself, and captures of
// both areas read straight into the sink, finished, with what lies past the area black or the frame.
TEST_F(X11ScreenTest, AreasAndTheirCaptures) {
    Window frame(c, 100, 80, 300, 200);
    frame.fill(0x3060A0);
    Window client(c, 10, 30, 200, 100, frame.id());
    const std::vector<uint32_t> pattern = Pattern(200, 100, 7);
    client.paint(pattern);

    vx::Rect r;
    ASSERT_TRUE(screen.windowRect(Handle(client), &r));
    EXPECT_EQ((std::vector<int>{r.m_Left, r.m_Top, r.m_Right, r.m_Bottom}),
              (std::vector<int>{100, 80, 400, 280}));
    ASSERT_TRUE(screen.clientRect(Handle(client), &r));
    EXPECT_EQ((std::vector<int>{r.m_Left, r.m_Top, r.m_Right, r.m_Bottom}),
              (std::vector<int>{0, 0, 200, 100}));
    vx::Point p{5, 6};
    ASSERT_TRUE(screen.clientToScreen(Handle(client), &p));
    EXPECT_EQ(p.m_X, 115);
    EXPECT_EQ(p.m_Y, 116);
    ASSERT_TRUE(screen.windowRect(nullptr, &r));
    EXPECT_EQ(r.m_Right, c.screen()->width_in_pixels);
    EXPECT_EQ(r.m_Bottom, c.screen()->height_in_pixels);
    EXPECT_EQ(screen.failureReason(), nullptr);

    Buffer sink;
    ASSERT_TRUE(capture(Handle(client), true, 0, 0, 201, 101, sink))
        << outcome.m_What << " / " << outcome.m_Why;
    EXPECT_TRUE(outcome.m_Finished);
    EXPECT_EQ(outcome.m_BitsPerPixel, c.depth() == 16 ? 16 : 32);
    EXPECT_EQ(sink.takes, 1);
    EXPECT_EQ(wrongPixels(sink, pattern, 200, 100, 0, 0), 0);
    EXPECT_EQ(sink.at(200, 0), Expected(0x3060A0, c.depth()));  // the extra column: the frame beside it

    Buffer part;
    ASSERT_TRUE(capture(Handle(client), true, 50, 20, 100, 40, part));
    std::vector<uint32_t> expected;
    for (int y = 20; y < 60; ++y)
        for (int x = 50; x < 150; ++x) expected.push_back(pattern[size_t(y) * 200 + x]);
    EXPECT_EQ(wrongPixels(part, expected, 100, 40, 0, 0), 0);

    Buffer whole;
    ASSERT_TRUE(capture(Handle(client), false, 0, 0, 300, 200, whole));
    EXPECT_EQ(wrongPixels(whole, pattern, 200, 100, 10, 30), 0);
    EXPECT_EQ(whole.at(0, 0), Expected(0x3060A0, c.depth()));
}

// The screen's whole-area capture reaches one column and row past the screen: they read black.
TEST_F(X11ScreenTest, ScreenEdgeAndOffScreenPartsReadBlack) {
    const int W = c.screen()->width_in_pixels, H = c.screen()->height_in_pixels;
    Window corner(c, W - 64, H - 48, 64, 48);
    const std::vector<uint32_t> pattern = Pattern(64, 48, 3);
    corner.paint(pattern);
    Buffer all;
    ASSERT_TRUE(capture(nullptr, true, 0, 0, W + 1, H + 1, all)) << outcome.m_Why;
    EXPECT_EQ(wrongPixels(all, pattern, 64, 48, W - 64, H - 48), 0);
    for (int y = 0; y <= H; y += 7) ASSERT_EQ(all.at(W, y), 0u) << "row " << y;
    for (int x = 0; x <= W; x += 7) ASSERT_EQ(all.at(x, H), 0u) << "column " << x;

    // Entirely off the screen: black, and the sink was still filled.
    Window edge(c, W - 20, 10, 60, 30);
    edge.paint(Pattern(60, 30, 11));
    Buffer off;
    ASSERT_TRUE(capture(Handle(edge), true, 30, 0, 30, 30, off));
    for (uint32_t v : off.pixels) ASSERT_EQ(v, 0u);
    Buffer half;
    ASSERT_TRUE(capture(Handle(edge), true, 0, 0, 60, 30, half));
    const std::vector<uint32_t> p = Pattern(60, 30, 11);
    for (int y = 0; y < 30; ++y) {
        EXPECT_EQ(half.at(5, y), Expected(p[size_t(y) * 60 + 5], c.depth()));
        EXPECT_EQ(half.at(20, y), 0u);
    }
}

// Failures say where they stopped and why, in X11's words; the next call works.
TEST_F(X11ScreenTest, FailuresCarryTheStepAndTheXError) {
    Buffer sink;
    EXPECT_FALSE(capture(Handle(0x1FFFFF0), true, 0, 0, 10, 10, sink));
    EXPECT_EQ(outcome.m_Step, CaptureStep::kAccess);
    EXPECT_EQ(outcome.m_What, "X11: can't reach the window 0x1fffff0");
    EXPECT_NE(outcome.m_Why.find("X11: BadWindow (request "), std::string::npos) << outcome.m_Why;
    EXPECT_NE(outcome.m_Why.find("resource 0x1fffff0)"), std::string::npos) << outcome.m_Why;
    EXPECT_EQ(sink.takes, 0);

    vx::Rect r;
    EXPECT_FALSE(screen.windowRect(Handle(0x1FFFFF0), &r));
    ASSERT_NE(screen.failureReason(), nullptr);
    EXPECT_STREQ(screen.failureReason(), "X11: BadWindow (request QueryTree, resource 0x1fffff0)");
    EXPECT_FALSE(screen.clientRect(Handle(0x1FFFFF0), &r));
    EXPECT_STREQ(screen.failureReason(), "X11: BadDrawable (request GetGeometry, resource 0x1fffff0)");
    char title[16];
    EXPECT_EQ(screen.windowText(Handle(0x1FFFFF0), title, sizeof title), 0);
    EXPECT_STREQ(screen.failureReason(), "X11: BadWindow (request GetProperty, resource 0x1fffff0)");
    EXPECT_FALSE(screen.isVisible(Handle(0x1FFFFF0)));
    EXPECT_STREQ(screen.failureReason(), "X11: BadWindow (request GetWindowAttributes, resource 0x1fffff0)");

    EXPECT_FALSE(capture(reinterpret_cast<Hwnd>(~uintptr_t{0}), true, 0, 0, 10, 10, sink));
    EXPECT_EQ(outcome.m_Step, CaptureStep::kAccess);
    EXPECT_NE(outcome.m_Why.find("not an X window id"), std::string::npos) << outcome.m_Why;

    Buffer refusing(true);
    EXPECT_FALSE(capture(nullptr, true, 0, 0, 10, 10, refusing));
    EXPECT_EQ(outcome.m_Step, CaptureStep::kRead);
    EXPECT_EQ(outcome.m_Why, "");
    EXPECT_EQ(refusing.takes, 1);

    // Own content: the root has none.
    EXPECT_FALSE(capture(nullptr, true, 0, 0, 10, 10, sink, true));
    EXPECT_EQ(outcome.m_Step, CaptureStep::kCopy);
    EXPECT_EQ(outcome.m_Why, "X11: the root window has no content of its own");

    ASSERT_TRUE(capture(nullptr, true, 0, 0, 10, 10, sink)) << outcome.m_Why;
    EXPECT_EQ(screen.failureReason(), nullptr);
}

// Titles: _NET_WM_NAME as UTF-8, else WM_NAME (Latin-1, given as UTF-8); cut between characters.
TEST_F(X11ScreenTest, TitlesAreUtf8AndCutBetweenCharacters) {
    Window win(c, 10, 10, 20, 20);
    char title[64];
    EXPECT_EQ(screen.windowText(Handle(win), title, sizeof title), 0);
    EXPECT_STREQ(title, "");
    EXPECT_EQ(screen.failureReason(), nullptr);

    const char latin1[] = "caf\xE9 cr\xE8me";
    xcb_change_property(c.get(), XCB_PROP_MODE_REPLACE, win.id(), XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        uint32_t(std::strlen(latin1)), latin1);
    c.sync();
    EXPECT_EQ(screen.windowText(Handle(win), title, sizeof title), 12);
    EXPECT_STREQ(title, "caf\xC3\xA9 cr\xC3\xA8me");
    EXPECT_EQ(screen.windowText(Handle(win), title, 5), 3);  // "caf" + "é" would need 5 bytes and a NUL
    EXPECT_STREQ(title, "caf");

    win.setTitle("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC");  // "été €": _NET_WM_NAME wins over WM_NAME
    EXPECT_EQ(screen.windowText(Handle(win), title, sizeof title), 9);
    EXPECT_STREQ(title, "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(screen.windowText(Handle(win), title, 8), 6);  // the euro sign's 3 bytes don't fit in 7
    EXPECT_STREQ(title, "\xC3\xA9t\xC3\xA9 ");
    EXPECT_EQ(screen.windowText(nullptr, title, sizeof title), 0);
}

// Visibility and the iconic state of ICCCM's WM_STATE.
TEST_F(X11ScreenTest, VisibleAndMinimized) {
    Window win(c, 10, 10, 20, 20);
    EXPECT_TRUE(screen.isVisible(Handle(win)));
    EXPECT_FALSE(screen.isMinimized(Handle(win)));
    xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(c.get(), xcb_intern_atom(c.get(), 0, 8, "WM_STATE"), nullptr);
    ASSERT_NE(a, nullptr);
    const uint32_t iconic[2] = {3, 0};
    xcb_change_property(c.get(), XCB_PROP_MODE_REPLACE, win.id(), a->atom, a->atom, 32, 2, iconic);
    std::free(a);
    win.unmap();
    // The atom may have been made after the library's connection looked it up: a new screen asks again.
    vx::X11Screen fresh;
    EXPECT_TRUE(fresh.isMinimized(Handle(win)));
    EXPECT_FALSE(fresh.isVisible(Handle(win)));
    EXPECT_EQ(fresh.failureReason(), nullptr);
}

// The window's own content through Composite: a covered window reads as itself once it repainted;
// what lies past it is black; endOwnContent lets it go and the screen shows the cover again.
TEST_F(X11ScreenTest, OwnContentOfACoveredWindow) {
    if (!c.hasExtension("Composite")) GTEST_SKIP() << "this X server has no Composite extension";
    Window target(c, 200, 200, 120, 90);
    const std::vector<uint32_t> pattern = Pattern(120, 90, 21);
    target.paint(pattern);
    Window cover(c, 150, 180, 120, 80);
    cover.fill(0xC02040);
    Buffer sink;
    ASSERT_TRUE(capture(Handle(target), true, 0, 0, 120, 90, sink));
    EXPECT_EQ(sink.at(0, 0), Expected(0xC02040, c.depth()));

    capture(Handle(target), true, 0, 0, 120, 90, sink, true);  // redirects it
    target.paint(pattern);
    Buffer own;
    ASSERT_TRUE(capture(Handle(target), true, 0, 0, 121, 91, own, true))
        << outcome.m_What << " / " << outcome.m_Why;
    EXPECT_EQ(wrongPixels(own, pattern, 120, 90, 0, 0), 0);
    EXPECT_EQ(own.at(120, 5), 0u);
    EXPECT_EQ(own.at(5, 90), 0u);
    Buffer inner;
    ASSERT_TRUE(capture(Handle(target), true, 100, 80, 30, 20, inner, true));
    EXPECT_EQ(inner.at(0, 0), Expected(pattern[size_t(80) * 120 + 100], c.depth()));
    EXPECT_EQ(inner.at(25, 5), 0u);

    screen.endOwnContent();
    Buffer after;
    ASSERT_TRUE(capture(Handle(target), true, 0, 0, 120, 90, after));
    EXPECT_EQ(after.at(0, 0), Expected(0xC02040, c.depth()));
}

// Outlines go on the root over every window, right and bottom exclusive; fills cover the box.
TEST_F(X11ScreenTest, OutlinesAndFillsOnTheArea) {
    Window frame(c, 400, 300, 100, 80);
    frame.fill(0x000000);
    Window client(c, 10, 20, 60, 40, frame.id());
    client.fill(0x000000);
    Window above(c, 415, 325, 10, 10);  // a window over the client: the outline shows over it
    above.fill(0x000000);
    const vx::Shape shapes[] = {{vx::Shape::kRectangle, 0x00FF00, {2, 3, 12, 13}},
                                {vx::Shape::kFilledRectangle, 0xF80080, {20, 5, 24, 8}}};
    ASSERT_TRUE(screen.outline(Handle(client), true, shapes, 2)) << screen.failureReason();
    c.sync();
    // The client's (0, 0) is at (410, 320) on the screen.
    const std::vector<uint32_t> got = RootPixels(c, 410, 320, 30, 20);
    auto at = [&](int x, int y) { return got[size_t(y) * 30 + x]; };
    const uint32_t green = Expected(0x00FF00, c.depth()), pink = Expected(0xF80080, c.depth());
    EXPECT_EQ(at(2, 3), green);
    EXPECT_EQ(at(11, 12), green);  // the last pixel inside right and bottom
    EXPECT_EQ(at(11, 8), green);   // the right edge, over the window above
    EXPECT_EQ(at(12, 13), 0u);     // right and bottom exclusive
    EXPECT_EQ(at(6, 7), 0u);       // inside: not filled
    EXPECT_EQ(at(20, 5), pink);
    EXPECT_EQ(at(23, 7), pink);
    EXPECT_EQ(at(24, 7), 0u);
    EXPECT_EQ(at(23, 8), 0u);

    // Whole window: the frame's coordinates; the screen: root coordinates.
    const vx::Shape dot[] = {{vx::Shape::kFilledRectangle, 0xFFFFFF, {1, 1, 2, 2}}};
    ASSERT_TRUE(screen.outline(Handle(client), false, dot, 1));
    const vx::Shape dot2[] = {{vx::Shape::kFilledRectangle, 0xFFFFFF, {403, 302, 404, 303}}};
    ASSERT_TRUE(screen.outline(nullptr, true, dot2, 1));
    c.sync();
    const std::vector<uint32_t> f = RootPixels(c, 400, 300, 5, 5);
    EXPECT_EQ(f[size_t(1) * 5 + 1], Expected(0xFFFFFF, c.depth()));
    EXPECT_EQ(f[size_t(2) * 5 + 3], Expected(0xFFFFFF, c.depth()));
    EXPECT_EQ(f[0], 0u);

    EXPECT_FALSE(screen.outline(Handle(0x1FFFFF0), true, shapes, 2));
    EXPECT_NE(std::string(screen.failureReason()).find("BadWindow"), std::string::npos);
}

// paint puts pixels into the area (over subwindows, clipped); a capture reads them back.
TEST_F(X11ScreenTest, PaintedPixelsReadBack) {
    Window win(c, 300, 40, 50, 40);
    win.fill(0x000000);
    Window child(c, 5, 5, 10, 10, win.id());
    child.fill(0x000000);
    const std::vector<uint32_t> pattern = Pattern(50, 40, 5);
    std::string why;
    ASSERT_TRUE(screen.paint(Handle(win), true, 0, 0, pattern.data(), 50, 40, &why)) << why;
    c.sync();
    Buffer sink;
    ASSERT_TRUE(capture(Handle(win), true, 0, 0, 50, 40, sink));
    EXPECT_EQ(wrongPixels(sink, pattern, 50, 40, 0, 0), 0);  // the child's place included

    // Partly outside: only what lies in the window changes.
    const std::vector<uint32_t> white(size_t(20) * 20, 0xFFFFFF);
    ASSERT_TRUE(screen.paint(Handle(win), true, -10, 30, white.data(), 20, 20, &why)) << why;
    c.sync();
    Buffer again;
    ASSERT_TRUE(capture(Handle(win), true, 0, 0, 50, 40, again));
    EXPECT_EQ(again.at(0, 39), Expected(0xFFFFFF, c.depth()));
    EXPECT_EQ(again.at(9, 30), Expected(0xFFFFFF, c.depth()));
    EXPECT_EQ(again.at(10, 30), Expected(pattern[size_t(30) * 50 + 10], c.depth()));

    EXPECT_FALSE(screen.paint(Handle(0x1FFFFF0), true, 0, 0, pattern.data(), 50, 40, &why));
    EXPECT_NE(why.find("X11: BadWindow"), std::string::npos) << why;
}

// A large capture (several strips without MIT-SHM) matches what the test's own connection reads.
TEST_F(X11ScreenTest, LargeCaptureMatchesTheServer) {
    const int W = c.screen()->width_in_pixels, H = c.screen()->height_in_pixels;
    Window win(c, 0, 0, W, H / 2);
    win.paint(Pattern(W, H / 2, 9));
    Buffer sink;
    ASSERT_TRUE(capture(nullptr, true, 0, 0, W, H, sink));
    const std::vector<uint32_t> server = RootPixels(c, 0, 0, W, H / 2);
    int wrong = 0;
    for (size_t i = 0; i < server.size(); ++i) wrong += sink.pixels[i] != server[i];
    EXPECT_EQ(wrong, 0);
}

// No display: the reason says so and nothing is left behind by a screen that connected.
TEST(X11ScreenNoDisplay, ReasonsAndNoSegmentLeft) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    const std::string saved = display;
    {
        vx::X11Screen screen;
        Buffer sink;
        CaptureRequest r;
        r.m_Width = r.m_Height = 4;
        ASSERT_TRUE(screen.capture(r, sink, nullptr));
    }
    EXPECT_EQ(OwnSegments(2000), 0);
    unsetenv("DISPLAY");
    {
        vx::X11Screen screen;
        Buffer sink;
        CaptureRequest r;
        r.m_Width = r.m_Height = 4;
        CaptureOutcome o;
        EXPECT_FALSE(screen.capture(r, sink, &o));
        EXPECT_EQ(o.m_Step, CaptureStep::kAccess);
        EXPECT_EQ(o.m_Why, "X11: no X display: DISPLAY is not set");
        EXPECT_FALSE(screen.outline(nullptr, true, nullptr, 0));
        std::string why;
        EXPECT_FALSE(screen.paint(nullptr, true, 0, 0, nullptr, 1, 1, &why));
        EXPECT_EQ(why, "X11: no X display: DISPLAY is not set");
    }
    setenv("DISPLAY", saved.c_str(), 1);
}

// A server that dies between calls: the next call says the connection was lost or can't be opened,
// the process lives (no SIGPIPE), and a new server is read by the same screen.
TEST(X11ScreenServerLoss, ReconnectsAfterTheServerDies) {
    const std::string saved = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    vx::X11Screen screen;
    {
        x11test::PrivateServer first;
        ASSERT_TRUE(first.started());
        setenv("DISPLAY", first.display().c_str(), 1);
        Buffer sink;
        CaptureRequest r;
        r.m_Width = 641;
        r.m_Height = 481;
        CaptureOutcome o;
        ASSERT_TRUE(screen.capture(r, sink, &o)) << o.m_Why;
        first.kill();
        EXPECT_FALSE(screen.capture(r, sink, &o));
        EXPECT_TRUE(o.m_Why.find("lost") != std::string::npos ||
                    o.m_Why.find("can't open") != std::string::npos)
            << o.m_Why;
        const vx::Shape s[] = {{vx::Shape::kRectangle, 0xFF, {0, 0, 5, 5}}};
        EXPECT_FALSE(screen.outline(nullptr, true, s, 1));
        EXPECT_FALSE(screen.capture(r, sink, &o));
        EXPECT_NE(o.m_Why.find("can't open the X display"), std::string::npos) << o.m_Why;
    }
    x11test::PrivateServer second;
    ASSERT_TRUE(second.started());
    setenv("DISPLAY", second.display().c_str(), 1);
    Buffer sink;
    CaptureRequest r;
    r.m_Width = r.m_Height = 10;
    CaptureOutcome o;
    EXPECT_TRUE(screen.capture(r, sink, &o)) << o.m_Why;
    setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
