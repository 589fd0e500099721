// DrawSnapShot on the fake desktop: where the snapshot lands, what is given back, the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <vector>

#include "output/image_output.h"
#include "support/lib_fixture.h"

namespace {

using vx::FakeDesktop;
using vx::FakeImaging;

uint32_t marked(int c, int r) { return static_cast<uint32_t>(0x200000 * (r + 1) | 0x008000 | (c + 1) * 5); }

void* noMemory(size_t) { return nullptr; }

class DrawSnapShot : public vxtest::LibTest {
  protected:
    void SetUp() override {
        wnd = desk->addWindow({100, 50, 300, 250}, {110, 80, 290, 240}, "target");
        desk->fillScreen({0, 0, 400, 300}, kBackground);
    }
    // The trace without the mode change line.
    std::string messages() {
        std::string m = traceMessages();
        const size_t eol = m.find('\n');
        return m.rfind("ChangeMode(", 0) == 0 && eol != std::string::npos ? m.substr(eol + 1) : m;
    }
    // Screen pixels of [left, left + w) x [top, top + h) that differ from `pixel(c, r)`.
    template <class F>
    int wrongPixels(int left, int top, int w, int h, F pixel) {
        int wrong = 0;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) wrong += desk->screenPixel(left + c, top + r) != pixel(c, r);
        return wrong;
    }
    int changedPixels() {
        return wrongPixels(0, 0, 400, 300, [](int, int) { return kBackground; });
    }
    void expectAllGivenBack() {
        EXPECT_EQ(desk->liveDCs(), 0);
        EXPECT_EQ(desk->imaging.liveImages(), 0);
        EXPECT_EQ(desk->imaging.liveGraphics(), 0);
        EXPECT_TRUE(desk->misuse.empty());
        EXPECT_TRUE(desk->imaging.misuse.empty());
    }

    static constexpr uint32_t kBackground = 0x0A0B0C;
    vx::Hwnd wnd = nullptr;
};

// The snapshot's top-left pixel lands at (m_Left, m_Top) of the client area for a client slot and
// of the whole window otherwise, upright, and nothing else changes.
TEST_F(DrawSnapShot, LandsWhereItWasCaptured) {
    struct Case {
        bool client;
        int originX, originY;
        const char* dc;
        const char* area;
    };
    for (const Case& c :
         {Case{true, 110, 80, "getDC", "Client"}, Case{false, 100, 50, "getWindowDC", "full"}}) {
        SCOPED_TRACE(c.area);
        desk->fillScreen({0, 0, 400, 300}, kBackground);
        desk->calls.clear();
        lib->setDebugMode(2);
        fillSlot(7, 3, 2, 6, 4, marked, wnd, c.client);
        EXPECT_TRUE(lib->drawSnapShot(7));
        EXPECT_EQ(wrongPixels(c.originX + 3, c.originY + 2, 6, 4, marked), 0);
        EXPECT_EQ(changedPixels(), 6 * 4);
        EXPECT_EQ(std::count(desk->calls.begin(), desk->calls.end(), c.dc), 1);
        EXPECT_EQ(std::count(desk->calls.begin(), desk->calls.end(), "releaseDC"), 1);
        const std::string m = messages();
        EXPECT_EQ(m.substr(m.rfind("DrawSnapShot")),
                  std::string("DrawSnapShot(7) - (") + c.area + " area : 6 x 4)\n");
        expectAllGivenBack();
    }
    // One session, opened by the first call and left open.
    EXPECT_EQ(std::count(desk->imaging.calls.begin(), desk->imaging.calls.end(), "startup"), 1);
    EXPECT_EQ(desk->imaging.liveSessions(), 1);
}

// A number outside the table has no slot to describe; an empty slot is described as it stands.
TEST_F(DrawSnapShot, RefusedNumbers) {
    lib->setDebugMode(2);
    struct Case {
        int n;
        std::string trace;
    };
    const std::vector<Case> cases = {
        {-1,
         "DrawSnapShot : The SnapShot N\xB0-1 do not exist\nDrawSnapShot(-1) failed - (no such SnapShot)\n"},
        {1024,
         "DrawSnapShot : The SnapShot N\xB0"
         "1024 do not exist\nDrawSnapShot(1024) failed - (no such SnapShot)\n"},
        {INT_MIN,
         "DrawSnapShot : The SnapShot N\xB0-2147483648 do not exist\nDrawSnapShot(-2147483648) failed - (no "
         "such SnapShot)\n"},
        {INT_MAX,
         "DrawSnapShot : The SnapShot N\xB0"
         "2147483647 do not exist\nDrawSnapShot(2147483647) failed - (no "
         "such SnapShot)\n"},
        {12,
         "DrawSnapShot : The SnapShot N\xB0"
         "12 is not properly initialized\nDrawSnapShot(12) failed - (full area "
         ": 1 x 1)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const std::string before = messages();
        EXPECT_FALSE(lib->drawSnapShot(c.n));
        EXPECT_EQ(messages().substr(before.size()), c.trace);
    }
    // A slot that held a client snapshot and lost its pixels.
    vx::CSnapShot& s = fillSlot(13, 5, 6, 30, 20, marked, wnd, true);
    s.release();
    const std::string before = messages();
    EXPECT_FALSE(lib->drawSnapShot(13));
    EXPECT_EQ(messages().substr(before.size()),
              "DrawSnapShot : The SnapShot N\xB0"
              "13 is not properly initialized\nDrawSnapShot(13) failed - (Client "
              "area : 30 x 20)\n");
    EXPECT_EQ(changedPixels(), 0);
    EXPECT_TRUE(desk->imaging.calls.empty());
}

// Mended: when nothing could be drawn the result says so, with an error, and everything is given back.
TEST_F(DrawSnapShot, ImagingFailuresAreReported) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no memory for the copy", [&] { desk->pictures.m_Allocate = noMemory; },
         "not enough memory for a copy of the SnapShot (status 3)"},
        {"no session", [&] { desk->imaging.failAfter(FakeImaging::Op::Startup); },
         "no image of the SnapShot (status 18)"},
        {"no image", [&] { desk->imaging.failAfter(FakeImaging::Op::CreateBitmap); },
         "no image of the SnapShot (status 3)"},
        {"no DC", [&] { desk->failAfter(FakeDesktop::Op::GetDC); },
         "no device context for the window (status 7)"},
        {"the window is gone", [&] { desk->destroyWindow(wnd); },
         "no device context for the window (status 7)"},
        {"no graphics", [&] { desk->imaging.failAfter(FakeImaging::Op::CreateGraphics); },
         "can't draw on the window (status 3)"},
        {"the draw refused", [&] { desk->imaging.failAfter(FakeImaging::Op::DrawImage); },
         "can't draw on the window (status 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lib.reset();  // before the desktop it runs on
        desk = std::make_unique<FakeDesktop>();
        std::remove(dir.file("TRACER.TXT").c_str());
        lib = std::make_unique<vx::Library>(desk->platform(), dir.file("TRACER.TXT"));
        SetUp();
        lib->setDebugMode(2);
        fillSlot(3, 0, 0, 10, 10, marked, wnd, true);
        c.arrange();
        EXPECT_FALSE(lib->drawSnapShot(3));
        EXPECT_EQ(messages(),
                  "DrawSnapShot(3) - (Client area : 10 x 10)\nDrawSnapShot(3) failed : " + c.error + "\n");
        EXPECT_EQ(changedPixels(), 0);
        expectAllGivenBack();
    }
}

}  // namespace
