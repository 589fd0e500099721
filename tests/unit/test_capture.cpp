// The target window (SetHWnd) and capture (SnapShot) on the fake desktop: geometry, depths, every
// failure step with its message, what the slot keeps, and that every DC and bitmap is given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "snapshot/capture.h"
#include "support/lib_fixture.h"

namespace {

using vx::CSnapShot;
using vx::FakeDesktop;
using Op = vx::FakeDesktop::Op;

// Prints a handle's bits through the given printf format into a 32-byte buffer. The trace uses two
// forms: "%08X" pads with zeros, as in the opening piece, and "%8X" pads with spaces, as in the
// result line, so callers pick the one the line they rebuild uses.
template <class H>
std::string hex(const char* format, H h) {
    char text[32];
    std::snprintf(text, sizeof text, format, vx::handleBits(h));
    return text;
}

// Matches `text` against `pattern`, where each "{H}" stands for a handle printed with "%8X".
bool matchesWithHandles(const std::string& text, const std::string& pattern) {
    // `t` walks the text while `p` walks the pattern. A "{H}" consumes exactly eight text
    // characters, each a space or an uppercase hex digit; `p += 2` plus the loop's own step moves
    // past the placeholder. Any other pattern character must equal the next text character. At the
    // end the text must be used up, so trailing text fails. For example, "GetDC({H})" matches
    // "GetDC(  1A2B3C)" but not "GetDC(1a2b3c4d)", because lowercase digits are refused.
    size_t t = 0;
    for (size_t p = 0; p < pattern.size(); ++p) {
        if (pattern.compare(p, 3, "{H}") == 0) {
            for (int i = 0; i < 8; ++i, ++t)
                if (t >= text.size() || std::string(" 0123456789ABCDEF").find(text[t]) == std::string::npos)
                    return false;
            p += 2;
        } else if (t >= text.size() || text[t++] != pattern[p]) {
            return false;
        }
    }
    return t == text.size();
}

// Mixes x and y by multiplication, xor and a shift into a value masked to 24 bits, so the top byte
// is always zero. Neighbouring pixels get different values, so a capture read from the wrong
// offset shows up as a pixel mismatch.
uint32_t screenColor(int x, int y) {
    uint32_t v = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
    v ^= v >> 15;
    return v & 0xFFFFFF;
}

// A desktop painted with a known pattern and one window: frame (100, 50)-(740, 530), client area
// (108, 80)-(732, 522), so the measured area is 624 x 442 client-only and 640 x 480 whole.
class Capture : public vxtest::LibTest {
  protected:
    // Paints every screen pixel before adding the window. The client area's corner (108, 80) and
    // the frame's corner (100, 50) are the offsets that the screen positions and pixel checks
    // below add to slot coordinates.
    Capture() {
        for (int y = 0; y < desk->screenHeight(); ++y)
            for (int x = 0; x < desk->screenWidth(); ++x) desk->setScreenPixel(x, y, screenColor(x, y));
        wnd = desk->addWindow({100, 50, 740, 530}, {108, 80, 732, 522}, "Notepad");
    }
    // Debug mode 1 sends text traces to the fake console. Clearing it here means later comparisons
    // see only what follows.
    void traceToConsole() {
        lib->setDebugMode(1);
        desk->console.clear();
    }
    // Returns a reference into the library's table, so later captures into the same slot show
    // through it.
    CSnapShot& slot(int n) { return lib->m_Snapshots.SnapShotTable[n]; }
    // The opening piece of every SnapShot line for `wnd`.
    std::string opening(const std::string& args, const char* title, bool client) {
        // Reads CurrentWindow when called, so it must come after the setHWnd that picks the
        // target. The handle is zero-padded here, unlike in `result`.
        return "SnapShot( " + args + ") hWnd:" + hex("%08X", lib->m_Snapshots.CurrentWindow) + " \"" + title +
               "\" Client Only:" + (client ? "true" : "false") + " => ";
    }
    // Rebuilds the text result line with a space-padded handle and the blank line before the
    // processing time. The tests expect that time to be 0.
    std::string result(bool ok, int w, int h) {
        return std::string("SnapShot : ") + (ok ? "Success" : "Failed") +
               " - hWnd = " + hex("%8X", lib->m_Snapshots.CurrentWindow) + " - Size = " + std::to_string(w) +
               "x" + std::to_string(h) + " - \n\nProcessing time: 0\n";
    }
    // Checks that no DC or bitmap the fake handed out is still alive, and that the fake logged no
    // misuse. gtest streams the message only when the check fails, so `front()` is never reached
    // on an empty list.
    void expectEverythingGivenBack() {
        EXPECT_EQ(desk->liveDCs(), 0);
        EXPECT_EQ(desk->liveBitmaps(), 0);
        EXPECT_TRUE(desk->misuse.empty()) << desk->misuse.front();
    }
    // True when the fake recorded either kind of DC request since `calls` was last cleared.
    // Refusal tests use it to show they stopped before touching the desktop.
    bool askedForADc() const {
        return std::count(desk->calls.begin(), desk->calls.end(), "getDC") +
                   std::count(desk->calls.begin(), desk->calls.end(), "getWindowDC") >
               0;
    }

    // Every pixel of slot `s` against the screen at (originX, originY) through `expected`.
    template <class F>
    void expectPixels(const CSnapShot& s, int originX, int originY, F expected) {
        // Slots are row-major with a stride equal to their width. ASSERT stops at the first bad
        // pixel, and `expected` lets depth tests mask the screen value first.
        for (int r = 0; r < s.m_Height; ++r)
            for (int c = 0; c < s.m_Width; ++c)
                ASSERT_EQ(s.m_pPixels[static_cast<size_t>(r) * s.m_Width + c],
                          expected(desk->screenPixel(originX + c, originY + r)))
                    << "pixel " << c << "," << r;
    }

    // The test window created by the constructor; every Capture test targets it unless it adds
    // another.
    vx::Hwnd wnd;
};

using vxtest::expectFilledSlotConsistent;

// The rectangle is inclusive: (3, 4)-(12, 9) gives 10 x 6. Its screen position is the client
// corner plus the offset, 108 + 3 = 111 and 80 + 4 = 84.
TEST_F(Capture, ClientAndWholeWindowCaptures) {
    lib->setHWnd(wnd, true);
    EXPECT_EQ(lib->snapShot(3, 4, 12, 9, 1), 1);
    const CSnapShot& client = slot(1);
    expectFilledSlotConsistent(client);
    EXPECT_EQ(client.m_Width, 10);
    EXPECT_EQ(client.m_Height, 6);
    EXPECT_EQ(client.m_Left, 3);
    EXPECT_EQ(client.m_Top, 4);
    EXPECT_EQ(client.m_Right, 12);
    EXPECT_EQ(client.m_Bottom, 9);
    EXPECT_TRUE(client.m_bClientOnly);
    EXPECT_EQ(client.m_hWnd, wnd);
    EXPECT_EQ(client.m_ScreenX, 111);
    EXPECT_EQ(client.m_ScreenY, 84);
    expectPixels(client, 111, 84, [](uint32_t v) { return v; });

    // Clearing the call log here makes the DC counts below cover only the whole-window capture.
    // That capture starts from the frame corner (100 + 3 = 103, 50 + 4 = 54) and takes its DC
    // through getWindowDC alone.
    desk->calls.clear();
    lib->setHWnd(wnd, false);
    EXPECT_EQ(lib->snapShot(3, 4, 12, 9, 2), 1);
    const CSnapShot& whole = slot(2);
    expectFilledSlotConsistent(whole);
    EXPECT_FALSE(whole.m_bClientOnly);
    EXPECT_EQ(whole.m_ScreenX, 103);
    EXPECT_EQ(whole.m_ScreenY, 54);
    expectPixels(whole, 103, 54, [](uint32_t v) { return v; });
    EXPECT_EQ(std::count(desk->calls.begin(), desk->calls.end(), "getWindowDC"), 1);
    EXPECT_EQ(std::count(desk->calls.begin(), desk->calls.end(), "getDC"), 0);
    expectEverythingGivenBack();
}

// The client area measures 624 x 442. A right edge equal to that width is still accepted and
// yields 625 pixels, while 625 is refused. Bottom follows the same rule with 442 accepted and 443
// refused.
TEST_F(Capture, RectanglesAgainstTheMeasuredArea) {
    traceToConsole();
    lib->setHWnd(wnd, true);
    // Each comparison below expects console() to hold only one snapshot's text, so setHWnd's trace
    // line is taken out first.
    console();
    struct Case {
        int left, top, right, bottom;
        // A zero width marks a case the library refuses as too big; such a case then expects no
        // result line, only the refusal message.
        int w, h;  // 0: refused as too big
    };
    const Case client[] = {{0, 0, 623, 441, 624, 442},
                           {0, 0, 624, 442, 625, 443},
                           {10, 10, 10, 10, 1, 1},
                           {0, 0, 625, 10, 0, 0},
                           {0, 0, 10, 443, 0, 0}};
    for (const Case& c : client) {
        SCOPED_TRACE(c.right);
        const int ok = lib->snapShot(c.left, c.top, c.right, c.bottom, 0);
        const std::string args = "(" + std::to_string(c.left) + "," + std::to_string(c.top) + "," +
                                 std::to_string(c.right) + "," + std::to_string(c.bottom) + "), 0";
        if (c.w) {
            EXPECT_EQ(ok, 1);
            EXPECT_EQ(slot(0).m_Width, c.w);
            EXPECT_EQ(slot(0).m_Height, c.h);
            EXPECT_EQ(console(), opening(args, "Notepad", true) + result(true, c.w, c.h));
        } else {
            EXPECT_EQ(ok, 0);
            EXPECT_EQ(console(), opening(args, "Notepad", true) + "SnapShot(left:" + std::to_string(c.left) +
                                     ",top:" + std::to_string(c.top) + ",right:" + std::to_string(c.right) +
                                     ",bottom:" + std::to_string(c.bottom) +
                                     ",NoSnapShot:0) failed : the window \"Notepad\" client area is not big "
                                     "enough (0, 0, 624, 442)\n");
        }
    }
    // Measured by the frame, the window is 640 x 480. A right edge of 640 passes and gives 641
    // columns, while 641 is refused even with a zero bottom.
    lib->setHWnd(wnd, false);
    console();
    EXPECT_EQ(lib->snapShot(0, 0, 640, 480, 0), 1);
    EXPECT_EQ(slot(0).m_Width, 641);
    console();
    EXPECT_EQ(lib->snapShot(0, 0, 641, 0, 0), 0);
    EXPECT_EQ(console(),
              opening("(0,0,641,0), 0", "Notepad", false) +
                  "SnapShot(left:0,top:0,right:641,bottom:0,NoSnapShot:0) failed : the window \"Notepad\" "
                  "full window area is not big enough (0, 0, 640, 480)\n");
    expectEverythingGivenBack();
}

// Right after load the target is the desktop, measured by its client area as 1920 x 1080. The
// all-zero rectangle asks for the whole area, which with inclusive edges is 1921 x 1081. The
// desktop's origin is (0, 0), so slot pixels equal screen pixels at the same coordinates.
TEST_F(Capture, WholeAreaOfTheDesktopRightAfterLoad) {
    traceToConsole();
    EXPECT_EQ(lib->snapShot(0, 0, 0, 0, 0), 1);
    const CSnapShot& s = slot(0);
    expectFilledSlotConsistent(s);
    EXPECT_EQ(s.m_Width, 1921);
    EXPECT_EQ(s.m_Height, 1081);
    EXPECT_EQ(s.m_Right, 1920);
    EXPECT_EQ(s.m_Bottom, 1080);
    EXPECT_EQ(s.m_hWnd, desk->desktopWindow());
    EXPECT_TRUE(s.m_bClientOnly);
    EXPECT_EQ(lib->vxGetPixel(1919, 1079, 0), static_cast<int>(screenColor(1919, 1079)));
    const std::string desktop = hex("%08X", desk->desktopWindow());
    EXPECT_EQ(console(),
              opening("(0,0,0,0), 0", "", true) + "SnapShot(N\xB0:0, HWND:0x" + desktop +
                  ") => Window Position (Title:\"\") = (0, 0, 1920, 1080) => (0, 0, 1920, 1080)\n" +
                  result(true, 1921, 1081));
    expectEverythingGivenBack();
}

// In the whole-area trace, the "Window Position" shows the frame rectangle even for a client-only
// target. The area after "=>" and the slot size (625 x 443) come from the client measurement.
TEST_F(Capture, WholeAreaOfAWindowUsesItsWindowRectangleInTheTrace) {
    lib->setHWnd(wnd, true);
    traceToConsole();
    EXPECT_EQ(lib->snapShot(0, 0, 0, 0, 4), 1);
    EXPECT_EQ(slot(4).m_Width, 625);
    EXPECT_EQ(slot(4).m_Height, 443);
    EXPECT_EQ(console(),
              opening("(0,0,0,0), 4", "Notepad", true) + "SnapShot(N\xB0:4, HWND:0x" + hex("%08X", wnd) +
                  ") => Window Position (Title:\"Notepad\") = (100, 50, 740, 530) => (0, 0, 624, 442)\n" +
                  result(true, 625, 443));
}

// Slot 9 is filled first so the refusals can be shown to leave its buffer and width alone. The
// cases cover a slot number outside 0 to 1023, negative or inverted corners, and the full int
// range, which are all refused as invalid limits. The last case passes those checks but is too big
// for the client area, and its message uses the other argument names. None of them asks for a DC.
TEST_F(Capture, RefusalsBeforeAnyDcTouchNoSlot) {
    lib->setHWnd(wnd, true);
    ASSERT_EQ(lib->snapShot(0, 0, 4, 4, 9), 1);
    const uint32_t* before = slot(9).m_pPixels;
    traceToConsole();
    struct Case {
        int l, t, r, b, n;
        std::string message;
    };
    const Case cases[] = {
        {0, 0, 10, 10, 1024, "SnapShot(0,0,10,10,1024) : NoSnapShot is not in proper range [0 - 1023]!\n"},
        {0, 0, 10, 10, -1, "SnapShot(0,0,10,10,-1) : NoSnapShot is not in proper range [0 - 1023]!\n"},
        {5, 0, 4, 10, 9, "SnapShot(left:5,top:0,right:4,bottom:10,SnapNb:9) : SnapShot limits are invalid\n"},
        {-1, 0, 10, 10, 9,
         "SnapShot(left:-1,top:0,right:10,bottom:10,SnapNb:9) : SnapShot limits are invalid\n"},
        {0, -1, 10, 10, 9,
         "SnapShot(left:0,top:-1,right:10,bottom:10,SnapNb:9) : SnapShot limits are invalid\n"},
        {0, 5, 10, 4, 9, "SnapShot(left:0,top:5,right:10,bottom:4,SnapNb:9) : SnapShot limits are invalid\n"},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 9,
         "SnapShot(left:-2147483648,top:-2147483648,right:2147483647,bottom:2147483647,SnapNb:9) : SnapShot "
         "limits "
         "are invalid\n"},
        {0, 0, INT_MAX, INT_MAX, 9,
         "SnapShot(left:0,top:0,right:2147483647,bottom:2147483647,NoSnapShot:9) failed : the window "
         "\"Notepad\" "
         "client area is not big enough (0, 0, 624, 442)\n"},
    };
    for (const Case& c : cases) {
        desk->calls.clear();
        EXPECT_EQ(lib->snapShot(c.l, c.t, c.r, c.b, c.n), 0);
        const std::string args = "(" + std::to_string(c.l) + "," + std::to_string(c.t) + "," +
                                 std::to_string(c.r) + "," + std::to_string(c.b) + "), " +
                                 std::to_string(c.n);
        EXPECT_EQ(console(), opening(args, "Notepad", true) + c.message);
        EXPECT_FALSE(askedForADc());
    }
    EXPECT_EQ(slot(9).m_pPixels, before);
    EXPECT_EQ(slot(9).m_Width, 5);
    expectEverythingGivenBack();
}

// Without tracing, a too-big refusal writes nothing to the console. It reads the window title once
// rather than again for the message.
TEST_F(Capture, TooBigIsSilentWithoutTracingAndSkipsTheSecondTitle) {
    lib->setHWnd(wnd, true);
    desk->calls.clear();
    EXPECT_EQ(lib->snapShot(0, 0, 625, 0, 1), 0);
    EXPECT_EQ(std::count(desk->calls.begin(), desk->calls.end(), "windowText"), 1);  // step 2 only
    EXPECT_EQ(desk->console, "");
}

// One injected desktop failure. `successes` is how many calls of `op` succeed before the failing
// one. `resultLine` says whether the Failed result line follows the message, and `emptiesSlot`
// says whether the slot ends with no pixels rather than its previous content.
struct Injection {
    Op op;
    int successes;
    bool clientOnly;
    const char* message;  // after the opening piece; {H} is a handle
    bool resultLine;
    bool emptiesSlot;
};

// Lets gtest show each parameter by its expected message rather than as raw bytes.
void PrintTo(const Injection& c, std::ostream* os) { *os << c.message; }

class CaptureFailure : public Capture, public ::testing::WithParamInterface<Injection> {};

// A 10 x 10 capture fills slot 5 first, and its first 100 pixels and screen X are kept. The
// failing capture of (2, 2)-(20, 20) would be 19 x 19, which the result line reports. Failures up
// to the blit leave the old slot whole; failures in the pixel conversion empty it. A last capture
// then shows the library still works.
TEST_P(CaptureFailure, LeavesAValidSlotAndGivesEverythingBack) {
    const Injection& c = GetParam();
    lib->setHWnd(wnd, c.clientOnly);
    ASSERT_EQ(lib->snapShot(0, 0, 9, 9, 5), 1);
    CSnapShot& s = slot(5);
    const std::vector<uint32_t> previous(s.m_pPixels, s.m_pPixels + 100);
    const int previousScreenX = s.m_ScreenX;
    lib->setHWnd(wnd, true);
    lib->setHWnd(wnd, c.clientOnly);  // the same target, so the previous content stays meaningful
    traceToConsole();
    // Arms the fake so the chosen operation fails once its allowed successes are used up;
    // clearFailures below disarms it before the final capture.
    desk->failAfter(c.op, c.successes);

    EXPECT_EQ(lib->snapShot(2, 2, 20, 20, 5), 0);
    desk->clearFailures();
    const std::string expected = opening("(2,2,20,20), 5", "Notepad", c.clientOnly) + c.message +
                                 (c.resultLine ? result(false, 19, 19) : std::string());
    const std::string text = console();
    EXPECT_TRUE(matchesWithHandles(text, expected)) << text << "\nexpected\n" << expected;
    if (c.emptiesSlot) {
        EXPECT_EQ(s.m_pPixels, nullptr);
        int size = 1;
        EXPECT_EQ(lib->getRawData(5, &size), nullptr);
    } else {
        // Untouched: previous pixels with their previous rectangle, window and flag.
        expectFilledSlotConsistent(s);
        EXPECT_EQ(s.m_Width, 10);
        EXPECT_EQ(s.m_Left, 0);
        EXPECT_EQ(s.m_Right, 9);
        EXPECT_EQ(s.m_hWnd, wnd);
        EXPECT_EQ(s.m_bClientOnly, c.clientOnly);
        EXPECT_EQ(s.m_ScreenX, previousScreenX);
        EXPECT_EQ(std::vector<uint32_t>(s.m_pPixels, s.m_pPixels + 100), previous);
    }
    expectEverythingGivenBack();
    // The library is still usable afterwards.
    EXPECT_EQ(lib->snapShot(2, 2, 20, 20, 5), 1);
    expectFilledSlotConsistent(s);
    EXPECT_EQ(s.m_Width, 19);
}

// GetDC and GetWindowDC failures share this message, which uses a different argument form from the
// other steps and is followed by no result line. "{H}" is the window handle.
const char kGetDc[] = "SnapShot(2,2,20,20,N\xB0:5) : GetDC({H}) failed\n";

// The CreateCompatibleDC case with one success lets the capture's memory DC be made and fails the
// conversion's own DC. That, like the format and read failures, reports getbits() and empties the
// slot.
INSTANTIATE_TEST_SUITE_P(
    EachStep, CaptureFailure,
    ::testing::Values(
        Injection{Op::GetDC, 0, true, kGetDc, false, false},
        Injection{Op::GetWindowDC, 0, false, kGetDc, false, false},
        Injection{Op::CreateCompatibleDC, 0, true, "SnapShot(2,2,20,20,5) : CreateCompatibleDC({H}) failed\n",
                  true, false},
        Injection{Op::CreateCompatibleBitmap, 0, true,
                  "SnapShot(2,2,20,20,5) : CreateCompatibleBitmap({H}, 19, 19) failed\n", true, false},
        Injection{Op::SelectObject, 0, false, "SnapShot(2,2,20,20,5) : SelectObject({H}, {H}) failed\n", true,
                  false},
        Injection{Op::BitBlt, 0, true, "SnapShot(2,2,20,20,5) : BitBlt(relPos:2,2) failed\n", true, false},
        // The pixel conversion: its own DC, the format, the read.
        Injection{Op::CreateCompatibleDC, 1, true, "SnapShot(2,2,20,20,5) : getbits() failed\n", true, true},
        Injection{Op::GetDIBitsFormat, 0, true, "SnapShot(2,2,20,20,5) : getbits() failed\n", true, true},
        Injection{Op::GetDIBitsRead, 0, false, "SnapShot(2,2,20,20,5) : getbits() failed\n", true, true}));

TEST_F(Capture, CleanUpOrder) {
    lib->setHWnd(wnd, true);
    desk->calls.clear();
    ASSERT_EQ(lib->snapShot(0, 0, 3, 3, 0), 1);
    // The conversion gives back its own DC first; then the window DC, the memory DC with its original
    // bitmap selected back, and the bitmap. The slot's screen position is read after the clean-up.
    const auto released = std::find(desk->calls.begin(), desk->calls.end(), "releaseDC");
    ASSERT_NE(released, desk->calls.end());
    // Takes the four calls that start at the first releaseDC. The counts below require one
    // window-DC release, one blit and one bit read per capture.
    const std::vector<std::string> tail(released, released + 4);
    EXPECT_EQ(tail, (std::vector<std::string>{"releaseDC", "selectObject", "deleteDC", "deleteObject"}));
    EXPECT_EQ(std::count(desk->calls.begin(), desk->calls.end(), "releaseDC"), 1);
    EXPECT_EQ(std::count(desk->calls.begin(), desk->calls.end(), "bitBlt"), 1);
    EXPECT_EQ(std::count(desk->calls.begin(), desk->calls.end(), "getDIBits"), 1);
    expectEverythingGivenBack();
}

// Caps slot memory at 10 * 10 * 4 - 1 = 399 bytes, one byte short of a 10 x 10 capture at four
// bytes a pixel. The conversion then cannot get its buffer, the slot is emptied, and the result
// line still reports the requested 10 x 10.
TEST_F(Capture, ConversionWithoutMemoryEmptiesTheSlot) {
    lib->setHWnd(wnd, true);
    ASSERT_EQ(lib->snapShot(0, 0, 4, 4, 6), 1);
    traceToConsole();
    lib->m_Hooks.m_MaxSlotBytes = 10 * 10 * 4 - 1;
    EXPECT_EQ(lib->snapShot(0, 0, 9, 9, 6), 0);
    EXPECT_EQ(console(), opening("(0,0,9,9), 6", "Notepad", true) +
                             "SnapShot(0,0,9,9,6) : getbits() failed\n" + result(false, 10, 10));
    EXPECT_EQ(slot(6).m_pPixels, nullptr);
    expectEverythingGivenBack();
}

// The fake reports a bitmap format of another size. Both a huge one and one a single row short (10
// x 9 for a 10 x 10 capture) are refused and leave the slot empty.
TEST_F(Capture, AFormatOfAnotherSizeIsRefused) {
    // A slot whose fields disagreed with its buffer would let readers run past it.
    lib->setHWnd(wnd, true);
    ASSERT_EQ(lib->snapShot(0, 0, 4, 4, 6), 1);
    desk->reportedBitmapWidth = 100000;
    desk->reportedBitmapHeight = 100000;
    EXPECT_EQ(lib->snapShot(0, 0, 9, 9, 6), 0);
    EXPECT_EQ(slot(6).m_pPixels, nullptr);
    desk->reportedBitmapWidth = 10;
    desk->reportedBitmapHeight = 9;
    EXPECT_EQ(lib->snapShot(0, 0, 9, 9, 6), 0);
    EXPECT_EQ(slot(6).m_pPixels, nullptr);
    expectEverythingGivenBack();
}

// The frame spans the whole int range and the client area runs from (0, 0) to INT_MAX. This checks
// that widths, positions and client offsets are computed without wrapping.
TEST_F(Capture, ExtremeWindowGeometryDoesNotOverflow) {
    const vx::Hwnd huge =
        desk->addWindow({INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {0, 0, INT_MAX, INT_MAX}, "huge");
    traceToConsole();
    lib->setHWnd(huge, false);
    console();
    // The measured width stops one below INT_MAX, so right - left + 1 still fits.
    EXPECT_EQ(lib->snapShot(0, 0, INT_MAX, 0, 1), 0);
    EXPECT_NE(console().find("not big enough (0, 0, 2147483646, 2147483646)"), std::string::npos);
    // The whole-area case passes measurement, but the fake refuses a 2147483647-square bitmap. The
    // trace shows the measured area and the failed CreateCompatibleBitmap.
    EXPECT_EQ(lib->snapShot(0, 0, 0, 0, 1), 0);  // the whole area: no bitmap that big
    EXPECT_TRUE(matchesWithHandles(
        console(), opening("(0,0,0,0), 1", "huge", false) + "SnapShot(N\xB0:1, HWND:0x" + hex("%08X", huge) +
                       ") => Window Position (Title:\"huge\") = (-2147483648, -2147483648, "
                       "2147483647, 2147483647) => (0, 0, 2147483646, 2147483646)\n"
                       "SnapShot(0,0,2147483646,2147483646,1) : CreateCompatibleBitmap({H}, "
                       "2147483647, 2147483647) failed\n" +
                       result(false, INT_MAX, INT_MAX)));
    EXPECT_EQ(slot(1).m_pPixels, nullptr);
    // A small rectangle far inside it works, and its screen position saturates instead of wrapping.
    EXPECT_EQ(lib->snapShot(5, 6, 7, 8, 1), 1);
    // The screen X is the frame's left edge INT_MIN plus 5, which fits in an int.
    EXPECT_EQ(slot(1).m_ScreenX, INT_MIN + 5);
    EXPECT_EQ(slot(1).m_Width, 3);
    lib->setHWnd(huge, true);
    EXPECT_EQ(lib->snapShot(0, 0, 0, 0, 2),
              1);  // client corners beyond int range from the window's corner saturate
    EXPECT_EQ(slot(2).m_Width, 1);
    expectEverythingGivenBack();
}

// A destroyed window measures as (0, 0, 0, 0) with an empty title. The whole area asks for 1 x 1
// but gets no DC, so the trace ends at the GetDC message with no result line. A 5 x 5 rectangle is
// refused as too big, and slot 3 never holds pixels.
TEST_F(Capture, AWindowThatCannotBeMeasured) {
    const vx::Hwnd gone = desk->addWindow({0, 0, 50, 50}, {0, 0, 50, 50}, "gone");
    desk->destroyWindow(gone);
    lib->setHWnd(gone, true);
    traceToConsole();
    // Measured as empty: only the whole area passes, and it finds no DC.
    EXPECT_EQ(lib->snapShot(0, 0, 0, 0, 3), 0);
    EXPECT_EQ(console(), opening("(0,0,0,0), 3", "", true) + "SnapShot(N\xB0:3, HWND:0x" + hex("%08X", gone) +
                             ") => Window Position (Title:\"\") = (0, 0, 0, 0) => (0, 0, 0, 0)\n" +
                             "SnapShot(0,0,0,0,N\xB0:3) : GetDC(" + hex("%8X", gone) + ") failed\n");
    EXPECT_EQ(lib->snapShot(0, 0, 5, 5, 3), 0);
    EXPECT_EQ(console(),
              opening("(0,0,5,5), 3", "", true) +
                  "SnapShot(left:0,top:0,right:5,bottom:5,NoSnapShot:3) failed : the window \"\" client "
                  "area is not big enough (0, 0, 0, 0)\n");
    EXPECT_EQ(slot(3).m_pPixels, nullptr);
    expectEverythingGivenBack();
}

// A 100 x 50 client capture is followed by a whole-window capture of another window into the same
// slot. Every field must then describe the second: (1, 2)-(4, 3) is 4 x 2, positioned at 300 + 1,
// 300 + 2. getRawData reports 4 * 2 * 4 = 32 bytes.
TEST_F(Capture, ASecondCaptureReplacesEverything) {
    lib->setHWnd(wnd, true);
    ASSERT_EQ(lib->snapShot(0, 0, 99, 49, 8), 1);
    const vx::Hwnd other = desk->addWindow({300, 300, 400, 400}, {300, 300, 400, 400}, "other");
    lib->setHWnd(other, false);
    ASSERT_EQ(lib->snapShot(1, 2, 4, 3, 8), 1);
    const CSnapShot& s = slot(8);
    expectFilledSlotConsistent(s);
    EXPECT_EQ(s.m_Width, 4);
    EXPECT_EQ(s.m_Height, 2);
    EXPECT_EQ(s.m_hWnd, other);
    EXPECT_FALSE(s.m_bClientOnly);
    EXPECT_EQ(s.m_ScreenX, 301);
    int size = 0;
    lib->getRawData(8, &size);
    EXPECT_EQ(size, 32);
    expectPixels(s, 301, 302, [](uint32_t v) { return v; });
}

// Captures w x 3 pixels at client (1, 2) for every width from 1 to 9, so that every row padding of
// an 8-bit read occurs.
class CaptureDepth : public Capture {
  protected:
    // The rectangle (1, 2)-(w, 4) is w wide and 3 high, at client (1, 2), which is screen (109,
    // 82). `expect16` is the depth flag each capture must leave, and `expected` maps a screen
    // value to the pixel the slot must hold.
    template <class F>
    void captureEveryWidth(bool expect16, F expected) {
        lib->setHWnd(wnd, true);
        for (int w = 1; w <= 9; ++w) {
            SCOPED_TRACE(w);
            ASSERT_EQ(lib->snapShot(1, 2, w, 4, 0), 1);
            EXPECT_EQ(lib->m_Snapshots.b16Bits, expect16);
            expectFilledSlotConsistent(slot(0));
            EXPECT_EQ(slot(0).m_Width, w);
            expectPixels(slot(0), 109, 82, expected);
        }
        expectEverythingGivenBack();
    }
};

// At 32 and 24 bits the slot must hold the screen value's low 24 bits, and the 16-bit flag stays
// clear.
TEST_F(CaptureDepth, TrueColourClearsTheTopByte) {
    for (int depth : {32, 24}) {
        desk->setDepth(depth);
        captureEveryWidth(false, [](uint32_t v) { return v & 0xFFFFFF; });
    }
}

// At 16 bits each channel keeps only its top five bits, so 0x123456 becomes 0x103050, and the
// capture sets b16Bits.
TEST_F(CaptureDepth, SixteenBitsMasksEveryChannel) {
    desk->setDepth(16);
    captureEveryWidth(true, [](uint32_t v) { return v & 0xF8F8F8; });
    // A later true-colour capture clears the flag again.
    desk->setDepth(32);
    ASSERT_EQ(lib->snapShot(0, 0, 1, 1, 0), 1);
    EXPECT_FALSE(lib->m_Snapshots.b16Bits);
}

TEST_F(CaptureDepth, EightBitsExpandsPaletteIndexes) {
    // A palette of distinct colours, and a screen showing only palette colours, so each pixel's index
    // is known. The read's indexes refer to its own colour table (which the fake makes differ from
    // the system palette) and its row padding is filled with 0xEE.
    for (int i = 0; i < 256; ++i)
        desk->palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                            static_cast<uint8_t>(i * 37)};
    // Red is the index itself, so every palette colour is distinct and maps back to one index.
    auto color = [&](int i) {
        const vx::PaletteEntry& p = desk->palette[i];
        return uint32_t{p.red} << 16 | uint32_t{p.green} << 8 | p.blue;
    };
    // Paints palette colours over client (0, 0)-(11, 9), which covers every captured pixel: at
    // most 9 columns from x 109 and 3 rows from y 82.
    for (int y = 80; y < 90; ++y)
        for (int x = 108; x < 120; ++x) desk->setScreenPixel(x, y, color((x * 31 + y * 17) % 256));
    desk->setDepth(8);
    captureEveryWidth(false, [](uint32_t v) { return v; });
    // Checks the last, 9-wide capture by index. At r = 0, c = 0 the index is (109 * 31 + 82 * 17)
    // % 256 = 4773 % 256 = 165, so the pixel is red 0xA5, green 90, blue 165 * 37 % 256 = 217.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 9; ++c)
            EXPECT_EQ(slot(0).m_pPixels[r * 9 + c], color(((109 + c) * 31 + (82 + r) * 17) % 256));
}

// Rows of 8-bit indexes are padded to a multiple of four bytes: w = 5 gives a stride of 8. The
// buffer of w * h 32-bit pixels holds stride * h bytes, since the stride never exceeds 4w. Index r
// * 16 + c is unique per position, padding bytes are 0xEE, and each index i must become colors[i].
// For example, w = 5, r = 1, c = 2 reads index 18 from byte 10 and expects 0x1200ED.
TEST(CaptureKernels, PaletteExpansionInPlace) {
    uint32_t colors[256];
    for (uint32_t i = 0; i < 256; ++i) colors[i] = i << 16 | (i ^ 0xFF);
    for (int w = 1; w <= 9; ++w) {
        const int h = 4;
        const size_t stride = (static_cast<size_t>(w) + 3) / 4 * 4;
        std::vector<uint32_t> buffer(static_cast<size_t>(w) * h, 0xDEADBEEF);
        auto* bytes = reinterpret_cast<uint8_t*>(buffer.data());
        for (int r = 0; r < h; ++r)
            for (size_t c = 0; c < stride; ++c)
                bytes[r * stride + c] = c < static_cast<size_t>(w) ? r * 16 + c : 0xEE;
        vx::expandPaletteIndexes(buffer.data(), w, h, colors);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                const uint32_t i = r * 16 + c;
                ASSERT_EQ(buffer[r * w + c], i << 16 | (i ^ 0xFF)) << w << ":" << c << "," << r;
            }
    }
}

// Debug mode 2 writes to the trace file, where the opening piece and the result share one line.
// The result line's two newlines before the processing time appear there as two tabs.
TEST_F(Capture, ResultAndOpeningPieceInTheTraceFile) {
    lib->setHWnd(wnd, true);
    lib->setDebugMode(2);
    ASSERT_EQ(lib->snapShot(0, 0, 9, 9, 1), 1);
    // The opening piece has no prefix; the folded result line completes it.
    const std::string line =
        "\nSnapShot( (0,0,9,9), 1) hWnd:" + hex("%08X", wnd) +
        " \"Notepad\" Client Only:true =>                    0|SnapShot : Success - hWnd = " +
        hex("%8X", wnd) + " - Size = 10x10 - \t\tProcessing time: 0\n";
    EXPECT_NE(trace().find(line), std::string::npos) << trace();
}

// The fake's counter is moved forward before the capture, so a restarted stopwatch has a larger
// start. A nonzero stop shows the end time was read for the result line.
TEST_F(Capture, RestartsTheProcessStopwatch) {
    lib->setDebugMode(1);
    desk->counter = 5'000'000;
    lib->setHWnd(wnd, true);
    const uint64_t before = lib->ProcessChrono.m_Start;
    ASSERT_EQ(lib->snapShot(0, 0, 1, 1, 0), 1);
    EXPECT_GT(lib->ProcessChrono.m_Start, before);
    EXPECT_NE(lib->ProcessChrono.m_Stop, 0u);  // read for the result line
}

// --- SetHWnd ---

TEST_F(Capture, SetHWndNullRightAfterLoadChangesNothing) {
    // Console tracing and overlays are both on, yet the null handle only resolves the desktop. The
    // target is already the desktop measured by its client area, so nothing is traced or drawn.
    lib->setDebugMode(1 | 4);
    desk->console.clear();
    desk->calls.clear();
    lib->setHWnd(nullptr, false);
    EXPECT_EQ(desk->calls, std::vector<std::string>({"desktopWindow"}));
    EXPECT_TRUE(lib->m_Snapshots.bClientOnly);
    EXPECT_EQ(lib->m_Snapshots.CurrentWindow, desk->desktopWindow());
    EXPECT_EQ(desk->console, "");
    EXPECT_TRUE(desk->drawings.empty());
}

// A null handle means the desktop and forces client-only measurement, unless the target is already
// the desktop. In that case the call returns at once and leaves the flag false.
TEST_F(Capture, SetHWndStateRules) {
    lib->setHWnd(wnd, false);
    EXPECT_EQ(lib->m_Snapshots.CurrentWindow, wnd);
    EXPECT_FALSE(lib->m_Snapshots.bClientOnly);
    lib->setHWnd(nullptr, false);  // back to the desktop, measured by its client area
    EXPECT_EQ(lib->m_Snapshots.CurrentWindow, desk->desktopWindow());
    EXPECT_TRUE(lib->m_Snapshots.bClientOnly);

    lib->setHWnd(desk->desktopWindow(), false);
    lib->setHWnd(nullptr, true);  // already the desktop: returns at once
    EXPECT_FALSE(lib->m_Snapshots.bClientOnly);

    // Any handle is taken as given.
    const vx::Hwnd bogus = reinterpret_cast<vx::Hwnd>(uintptr_t{0x1234});
    // An arbitrary handle is stored unchecked; only a capture against it fails, returning 0 with
    // nothing left allocated.
    lib->setHWnd(bogus, true);
    EXPECT_EQ(lib->m_Snapshots.CurrentWindow, bogus);
    EXPECT_EQ(lib->snapShot(0, 0, 0, 0, 0), 0);
    expectEverythingGivenBack();
}

// Without debug modes, switching between client-only and whole-window on the same handle asks the
// desktop nothing. Only the null handle needs a call, to find the desktop window.
TEST_F(Capture, SetHWndAsksNothingWhenQuiet) {
    desk->calls.clear();
    lib->setHWnd(wnd, true);
    lib->setHWnd(wnd, false);
    EXPECT_TRUE(desk->calls.empty());
    lib->setHWnd(nullptr, false);
    EXPECT_EQ(desk->calls, std::vector<std::string>({"desktopWindow"}));
}

// Overlay mode draws an unfilled green rectangle on the screen DC in screen coordinates: the
// client area for client-only, then the frame for the whole window.
TEST_F(Capture, SetHWndOutlinesTheTargetInGreen) {
    lib->setDebugMode(4);  // overlays without text tracing: the title is not read
    desk->calls.clear();
    lib->setHWnd(wnd, true);
    lib->setHWnd(wnd, false);
    ASSERT_EQ(desk->drawings.size(), 2u);
    const vx::Rect expected[] = {{108, 80, 732, 522}, {100, 50, 740, 530}};
    for (int i = 0; i < 2; ++i) {
        const FakeDesktop::Drawing& d = desk->drawings[i];
        EXPECT_EQ(d.shape, "rectangle");
        EXPECT_EQ(d.wnd, nullptr);  // on the screen DC
        EXPECT_FALSE(d.clientDc);
        EXPECT_FALSE(d.filled);
        EXPECT_EQ(d.penColor, 0x00FF00u);
        EXPECT_EQ(d.rect.m_Left, expected[i].m_Left);
        EXPECT_EQ(d.rect.m_Top, expected[i].m_Top);
        EXPECT_EQ(d.rect.m_Right, expected[i].m_Right);
        EXPECT_EQ(d.rect.m_Bottom, expected[i].m_Bottom);
    }
    EXPECT_EQ(std::count(desk->calls.begin(), desk->calls.end(), "windowText"), 0);
    EXPECT_EQ(desk->console, "");
    expectEverythingGivenBack();
}

// The traced rectangle follows the flag: the frame for the whole window, the client area for
// client-only. The desktop appears untitled at 1920 x 1080. No drawings appear because mode 1
// traces text only.
TEST_F(Capture, SetHWndTracesTheTitleAndRectangle) {
    traceToConsole();
    lib->setHWnd(wnd, false);
    EXPECT_EQ(console(),
              "SetHWnd(" + hex("%8X", wnd) + ") => Window position (Title:Notepad) = (100, 50, 740, 530)\n");
    lib->setHWnd(wnd, true);
    EXPECT_EQ(console(),
              "SetHWnd(" + hex("%8X", wnd) + ") => Window position (Title:Notepad) = (108, 80, 732, 522)\n");
    lib->setHWnd(nullptr, false);
    EXPECT_EQ(console(), "SetHWnd(" + hex("%8X", desk->desktopWindow()) +
                             ") => Window position (Title:) = (0, 0, 1920, 1080)\n");
    EXPECT_TRUE(desk->drawings.empty());
}

}  // namespace

// --- Capture mode 1 (PrintWindow) ---

// SetCaptureMode returns the previous mode, refuses anything but 0 and 1, and traces each call.
TEST_F(Capture, SetCaptureModeResultsAndTraces) {
    // The first call returns the starting mode 0, and the second returns the 1 the first set.
    traceToConsole();
    EXPECT_EQ(lib->setCaptureMode(1), 0);
    EXPECT_EQ(lib->setCaptureMode(1), 1);
    EXPECT_EQ(console(), "SetCaptureMode(1) => previous mode 0\nSetCaptureMode(1) => previous mode 1\n");
    for (int bad : {-1, 2, INT_MIN, INT_MAX}) {
        EXPECT_EQ(lib->setCaptureMode(bad), -1);
        EXPECT_EQ(console(), "SetCaptureMode(" + std::to_string(bad) +
                                 ") : unknown mode (0: what the screen shows, 1: the window's own content)\n");
    }
    EXPECT_EQ(lib->m_Snapshots.m_CaptureMode, 1);  // unchanged by the refusals
    // Nothing is let go while the mode stays 1.
    EXPECT_EQ(desk->printEnds, 0);
    EXPECT_EQ(lib->setCaptureMode(0), 1);
    EXPECT_EQ(desk->printEnds, 1);  // leaving mode 1 lets go of what it kept
}

// Mode 1 reads the window's own content, not what covers it on the screen: the whole area is
// rendered from the window's (0, 0) with the full-content flag (and client-only for the client
// area), and the rectangle is copied from it; the extra column and row of a whole-area capture are
// black. Everything is given back.
TEST_F(Capture, ModeOneReadsTheWindowsOwnContent) {
    // Each value of the window's own content is masked to 24 bits and differs from the screen
    // pattern, so a pixel read from the screen would not match.
    std::vector<uint32_t> own(640 * 480);
    for (size_t i = 0; i < own.size(); ++i) own[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    desk->setOwnContent(wnd, own);
    lib->setCaptureMode(1);
    struct Case {
        bool client;
        int left, top, right, bottom;
        int originX, originY;  // the area's offset in the whole window
        unsigned flags;
    };
    // For the client area the offset into the whole window is the client corner minus the frame
    // corner: 108 - 100 = 8 and 80 - 50 = 30. Client (5, 7) therefore reads own content at (13,
    // 37).
    for (const Case& c : {Case{false, 30, 20, 99, 59, 0, 0, vx::kPrintRenderFullContent},
                          Case{true, 5, 7, 40, 30, 8, 30, vx::kPrintRenderFullContent | vx::kPrintClientOnly}}) {
        SCOPED_TRACE(c.client ? "client area" : "whole window");
        lib->setHWnd(wnd, c.client);
        desk->printFlags.clear();
        ASSERT_EQ(lib->snapShot(c.left, c.top, c.right, c.bottom, 1), 1);
        EXPECT_EQ(desk->printFlags, std::vector<unsigned>{c.flags});
        const CSnapShot& s = slot(1);
        int wrong = 0;
        for (int y = c.top; y <= c.bottom; ++y)
            for (int x = c.left; x <= c.right; ++x)
                wrong += s.m_pPixels[(y - c.top) * s.m_Width + (x - c.left)] !=
                         own[size_t(c.originY + y) * 640 + (c.originX + x)];
        EXPECT_EQ(wrong, 0);
        // The first pixel must differ from what the screen shows at the same place, so the capture
        // did not come from the screen.
        EXPECT_NE(s.m_pPixels[0], screenColor(100 + c.originX + c.left, 50 + c.originY + c.top));
        expectEverythingGivenBack();
    }
    lib->setHWnd(wnd, false);
    ASSERT_EQ(lib->snapShot(0, 0, 0, 0, 2), 1);  // 641 x 481
    // In a 641 x 481 slot, index 640 is row 0's extra column, and 480 * 641 + 3 lies in the extra
    // row; both are black. Index 641 + 1 is row 1, column 1, which is own[640 + 1].
    EXPECT_EQ(slot(2).m_pPixels[640], 0u);
    EXPECT_EQ(slot(2).m_pPixels[480 * 641 + 3], 0u);
    EXPECT_EQ(slot(2).m_pPixels[641 + 1], own[640 + 1]);
    expectEverythingGivenBack();
}

// On the desktop mode 1 is mode 0, and says so; a window minimised or not shown is refused before
// any DC is taken; a PrintWindow that fails is traced and gives everything back.
TEST_F(Capture, ModeOneOnTheDesktopHiddenWindowsAndFailures) {
    // The target is still the desktop here, so PrintWindow is never called. The trace says mode 1
    // acts as mode 0, and the pixels are the screen's.
    lib->setCaptureMode(1);
    traceToConsole();
    ASSERT_EQ(lib->snapShot(0, 0, 9, 9, 1), 1);
    EXPECT_TRUE(desk->printFlags.empty());
    EXPECT_NE(console().find("=> SnapShot : capture mode 1 reads the desktop as mode 0 does\n"), std::string::npos);
    EXPECT_EQ(slot(1).m_pPixels[0], screenColor(0, 0));

    lib->setHWnd(wnd, true);
    // Minimised and hidden windows are refused in turn, each before any DC is asked for. Slot 1
    // keeps the desktop capture's first pixel, and each list is emptied before the next case.
    for (auto* list : {&desk->iconic, &desk->hidden}) {
        list->push_back(wnd);
        desk->calls.clear();
        console();
        EXPECT_EQ(lib->snapShot(0, 0, 9, 9, 1), 0);
        EXPECT_NE(console().find("SnapShot(0,0,9,9,1) : the window " + hex("%8X", wnd) +
                                 " is minimised or not shown: capture mode 1 has no content to read\n"),
                  std::string::npos);
        EXPECT_FALSE(askedForADc());
        EXPECT_EQ(slot(1).m_pPixels[0], screenColor(0, 0));  // untouched
        list->clear();
    }
    // A failing PrintWindow is traced with the window's handle and still gives back every DC and
    // bitmap. After the failure is cleared, the same capture succeeds.
    desk->failAfter(Op::PrintWindow);
    console();
    EXPECT_EQ(lib->snapShot(0, 0, 9, 9, 1), 0);
    EXPECT_NE(console().find("SnapShot(0,0,9,9,1) : PrintWindow(" + hex("%8X", wnd) + ") failed\n"),
              std::string::npos);
    expectEverythingGivenBack();
    desk->clearFailures();
    EXPECT_EQ(lib->snapShot(0, 0, 9, 9, 1), 1);
}

// What mode 1 keeps is for one target: changing the target lets go of it; mode 0 keeps nothing.
TEST_F(Capture, ModeOneLetsGoWhenTheTargetChanges) {
    // In mode 0 changing the target lets go of nothing. In mode 1 each change to another window
    // counts one release, while changing only the client-only flag on the same window does not.
    lib->setHWnd(wnd, true);
    lib->setHWnd(nullptr, true);
    EXPECT_EQ(desk->printEnds, 0);
    lib->setCaptureMode(1);
    lib->setHWnd(wnd, true);
    EXPECT_EQ(desk->printEnds, 1);
    lib->setHWnd(wnd, false);  // the same window
    EXPECT_EQ(desk->printEnds, 1);
    lib->setHWnd(nullptr, true);
    EXPECT_EQ(desk->printEnds, 2);
}
