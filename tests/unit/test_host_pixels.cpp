// PutSnapShot (a host's pixels into a slot), GetSnapShotRect and GetTargetRect on the fake desktop:
// what the slot becomes, every refusal leaving it untouched, and the rectangles a host needs to
// capture exactly the target and to click on what it found.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "support/lib_fixture.h"

namespace {

using vx::CSnapShot;

// One window: frame (100, 50)-(740, 530), client area (108, 80)-(732, 522): 624 x 442 client-only.
class HostPixels : public vxtest::LibTest {
  protected:
    // The window becomes the target, client area only, and mode 1 traces each call to the console.
    // This first console() read takes the setup's output, so each test compares only its own
    // calls.
    HostPixels() {
        wnd = desk->addWindow({100, 50, 740, 530}, {108, 80, 732, 522}, "Notepad");
        lib->setHWnd(wnd, true);
        lib->setDebugMode(1);
        console();
    }
    CSnapShot& slot(int n) { return lib->m_Snapshots.SnapShotTable[n]; }
    // The handle as the traces print it: %8X pads it to eight hex digits with spaces, and 16 bytes
    // hold that text with its terminator.
    std::string handle() const {
        char text[16];
        std::snprintf(text, sizeof text, "%8X", vx::handleBits(wnd));
        return text;
    }
    vx::Hwnd wnd;
};

TEST_F(HostPixels, PutCopiesRowsAtTheirStrideAndKeepsTopBytes) {
    // 3 x 2 pixels in rows of 5: the two padding pixels of each row must not be read.
    const std::vector<unsigned> rows = {0x01102030, 0x00405060, 0xFF708090, 0xDEAD, 0xBEEF,  //
                                        0x00AABBCC, 0x00000000, 0x00FFFFFF, 0xDEAD, 0xBEEF};
    // The arguments are pixels, width, height, stride in pixels and slot. The second row is read
    // from index 5, so 0xDEAD and 0xBEEF are skipped, and top bytes such as 0x01 and 0xFF pass
    // through unchanged.
    ASSERT_EQ(lib->putSnapShot(rows.data(), 3, 2, 5, 7), 1);
    const CSnapShot& s = slot(7);
    vxtest::expectFilledSlotConsistent(s);
    EXPECT_EQ(std::vector<uint32_t>(s.m_pPixels, s.m_pPixels + 6),
              (std::vector<uint32_t>{0x01102030, 0x00405060, 0xFF708090, 0x00AABBCC, 0, 0x00FFFFFF}));
    // The rectangle is inclusive: a 3 x 2 picture at (0, 0) ends at right 2 = 0 + 3 - 1 and bottom
    // 1.
    EXPECT_EQ(s.m_Left, 0);
    EXPECT_EQ(s.m_Top, 0);
    EXPECT_EQ(s.m_Right, 2);
    EXPECT_EQ(s.m_Bottom, 1);
    // A picture of the target at (0, 0), as LoadSnapShot makes one.
    EXPECT_EQ(s.m_hWnd, wnd);
    EXPECT_TRUE(s.m_bClientOnly);
    // Its screen origin is the client area's corner (108, 80), since the target is client-only.
    EXPECT_EQ(s.m_ScreenX, 108);
    EXPECT_EQ(s.m_ScreenY, 80);
    EXPECT_EQ(console(), "PutSnapShot(3, 2, 5, 7) => 3 x 2 pixels, hWnd = " + handle() + ", Client area\n");

    // The caller's buffer is not kept: changing it afterwards changes nothing.
    std::vector<unsigned> contiguous(rows.begin(), rows.begin() + 3);
    // A stride equal to the width is the contiguous case; the later write to the vector must not
    // show in slot 8.
    ASSERT_EQ(lib->putSnapShot(contiguous.data(), 3, 1, 3, 8), 1);
    contiguous[0] = 0x123456;
    EXPECT_EQ(static_cast<uint32_t>(lib->vxGetPixel(0, 0, 8)), 0x01102030u);
}

TEST_F(HostPixels, PixelsFromTheSlotItselfAreCopiedBeforeItsBlockIsReplaced) {
    // A host may hand back a view of the very slot it puts into (a NumPy view of to_numpy(copy=False)):
    // its right three columns of 4 x 3, and then the whole of it again at another size.
    fillSlot(6, 0, 0, 4, 3, [](int c, int r) { return static_cast<uint32_t>(r * 16 + c); });
    // Columns 1 to 3 of each 4-pixel row give 1, 2, 3, then 17, 18, 19 and 33, 34, 35 under the
    // fill r * 16 + c.
    ASSERT_EQ(lib->putSnapShot(slot(6).m_pPixels + 1, 3, 3, 4, 6), 1);
    EXPECT_EQ(std::vector<uint32_t>(slot(6).m_pPixels, slot(6).m_pPixels + 9),
              (std::vector<uint32_t>{1, 2, 3, 17, 18, 19, 33, 34, 35}));
    // The 9 kept pixels are read again as one 9 x 1 row: right becomes 8 and the last pixel still
    // holds 35.
    ASSERT_EQ(lib->putSnapShot(slot(6).m_pPixels, 9, 1, 9, 6), 1);
    EXPECT_EQ(slot(6).m_Right, 8);
    EXPECT_EQ(slot(6).m_pPixels[8], 35u);
}

TEST_F(HostPixels, APutPictureIsFoundWhereItCameFrom) {
    // A 5 x 4 piece is read out of slot 1 at (21, 12) with vxGetPixel, then put into slot 2.
    fillSlot(1, 0, 0, 40, 30, [](int c, int r) { return static_cast<uint32_t>(c * 7 + r * 131) & 0xFFFFFF; });
    std::vector<unsigned> piece;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c)
            piece.push_back(static_cast<unsigned>(lib->vxGetPixel(21 + c, 12 + r, 1)));
    ASSERT_EQ(lib->putSnapShot(piece.data(), 5, 4, 5, 2), 1);
    int x = 0, y = 0;
    // Picture slot 2 is searched in slot 1 from the reference point (0, 0) with no shade, no
    // ignored colour and no misses. Slot 1 starts at (0, 0), so the match is reported at the
    // corner where the piece was cut.
    EXPECT_EQ(lib->imageSearch(2, &x, &y, 0, -1, 0, 1), 1);
    EXPECT_EQ(x, 21);
    EXPECT_EQ(y, 12);
}

// One refused call: name becomes the test's name, nullPixels passes a null source, and why is the
// reason the trace must end with.
struct Refusal {
    const char* name;
    bool nullPixels;
    int width, height, stride, slot;
    const char* why;
};

class PutRefusal : public HostPixels, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PutRefusal, LeavesTheSlotUntouched) {
    const Refusal& c = GetParam();
    // With 16000 bytes per slot, 100 x 41 pixels need 16400 bytes and are refused, while 100 x 40
    // would fit exactly.
    lib->m_Hooks.m_MaxSlotBytes = 4000 * 4;  // a slot of 4000 pixels at most
    // Slot 5 is filled at (2, 3) with 4 x 4 pixels so that its pointer, origin and last pixel can
    // be checked after the refusal.
    fillSlot(5, 2, 3, 4, 4, [](int, int) { return 0x123456u; });
    const uint32_t* before = slot(5).m_pPixels;
    console();
    std::vector<unsigned> pixels(64, 0xABCDEF);
    const unsigned* source = c.nullPixels ? nullptr : pixels.data();
    EXPECT_EQ(lib->putSnapShot(source, c.width, c.height, c.stride, c.slot), 0);
    EXPECT_EQ(console(), "PutSnapShot(" + std::to_string(c.width) + ", " + std::to_string(c.height) + ", " +
                             std::to_string(c.stride) + ", " + std::to_string(c.slot) + ") failed : " + c.why +
                             "\n");
    EXPECT_EQ(slot(5).m_pPixels, before);
    EXPECT_EQ(slot(5).m_Left, 2);
    EXPECT_EQ(slot(5).m_pPixels[15], 0x123456u);
}

// The limits shown: each side at most 32767 pixels and slots 0 to 1023. Negative sizes and strides
// are reported with their value, INT_MIN included.
INSTANTIATE_TEST_SUITE_P(
    Each, PutRefusal,
    ::testing::Values(
        Refusal{"NullPixels", true, 2, 2, 2, 5, "no pixels (null pointer)"},
        Refusal{"NoWidth", false, 0, 2, 2, 5, "the picture has no pixels (0 x 2)"},
        Refusal{"NegativeHeight", false, 2, INT_MIN, 2, 5, "the picture has no pixels (2 x -2147483648)"},
        Refusal{"SideAboveTheLimit", false, 32768, 1, 32768, 5,
                "the picture is 32768 x 1 pixels, above the limit of 32767"},
        Refusal{"MoreThanASlotHolds", false, 100, 41, 100, 5,
                "the picture is 100 x 41 pixels (16400 bytes), more than a slot may hold (16000 bytes)"},
        Refusal{"StrideBelowWidth", false, 4, 2, 3, 5, "the stride (3 pixels) is less than the width"},
        Refusal{"NegativeStride", false, 4, 2, INT_MIN, 5, "the stride (-2147483648 pixels) is less than the width"},
        Refusal{"SlotBelowRange", false, 2, 2, 2, -1, "NoSnapShot is not in proper range [0 - 1023]"},
        Refusal{"SlotAboveRange", false, 2, 2, 2, 1024, "NoSnapShot is not in proper range [0 - 1023]"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(HostPixels, SnapShotRectOfFilledAndEmptySlots) {
    // A 10 x 5 slot at (30, 40) spans (30, 40)-(39, 44), both corners inclusive.
    fillSlot(4, 30, 40, 10, 5, [](int, int) { return 0u; });
    int l = -7, t = -7, r = -7, b = -7;
    EXPECT_EQ(lib->getSnapShotRect(4, &l, &t, &r, &b), 1);
    EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{30, 40, 39, 44}));
    EXPECT_EQ(console(), "GetSnapShotRect(4) => (30, 40, 39, 44)\n");

    // Refused: nothing is written.
    l = t = r = b = -7;
    // An empty slot, a slot out of range and a null output pointer each return 0 and leave all
    // four -7 sentinels unwritten.
    EXPECT_EQ(lib->getSnapShotRect(9, &l, &t, &r, &b), 0);
    EXPECT_EQ(console(), "GetSnapShotRect : The SnapShot N\xB0" "9 is not properly initialized\n");
    EXPECT_EQ(lib->getSnapShotRect(1024, &l, &t, &r, &b), 0);
    EXPECT_EQ(console(), "GetSnapShotRect : The SnapShot N\xB0" "1024 do not exist\n");
    EXPECT_EQ(lib->getSnapShotRect(4, &l, &t, nullptr, &b), 0);
    EXPECT_EQ(console(), "GetSnapShotRect(4) failed : an output pointer is null\n");
    EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{-7, -7, -7, -7}));
}

TEST_F(HostPixels, TargetRectIsExactlyWhatAWholeCaptureWithoutTheExtraEdgeTakes) {
    struct Case {
        vx::Hwnd target;
        bool clientOnly;
        std::vector<int> rect;
        const char* area;
    };
    // The client area (108, 80)-(732, 522) gives right 731 and bottom 521, one less than the
    // window's edge; a null target measures the whole screen.
    for (const Case& c : {Case{wnd, true, {108, 80, 731, 521}, "client area"},
                          Case{wnd, false, {100, 50, 739, 529}, "full window area"},
                          Case{nullptr, true, {0, 0, desk->screenWidth() - 1, desk->screenHeight() - 1},
                               "client area"}}) {
        lib->setHWnd(c.target, c.clientOnly);
        console();
        int l = 0, t = 0, r = 0, b = 0;
        ASSERT_EQ(lib->getTargetRect(&l, &t, &r, &b), 1) << c.area;
        EXPECT_EQ((std::vector<int>{l, t, r, b}), c.rect) << c.area;
        char line[128];
        // The trace names CurrentWindow as the library holds it, not the case's target, which is
        // null in the last case.
        std::snprintf(line, sizeof line, "GetTargetRect(hWnd:%8X, %s) => (%d, %d, %d, %d)\n",
                      vx::handleBits(lib->m_Snapshots.CurrentWindow), c.area, l, t, r, b);
        EXPECT_EQ(console(), line);
        // The capture of (0, 0, right - left, bottom - top) is the target's W x H pixels, starting at
        // (left, top) on the screen.
        ASSERT_EQ(lib->snapShot(0, 0, r - l, b - t, 3), 1);
        // Capturing 0..r-l and 0..b-t takes r - l + 1 pixels across, 624 for the client area, and
        // places the slot at (left, top) on screen.
        EXPECT_EQ(slot(3).m_Width, r - l + 1);
        EXPECT_EQ(slot(3).m_ScreenX, l);
        EXPECT_EQ(slot(3).m_ScreenY, t);
    }
}

TEST_F(HostPixels, TargetRectRefusals) {
    int l = -7, t = -7, r = -7, b = -7;
    EXPECT_EQ(lib->getTargetRect(&l, nullptr, &r, &b), 0);
    EXPECT_EQ(console(), "GetTargetRect(hWnd:" + handle() + ", client area) failed : an output pointer is null\n");
    // A destroyed window stays the target but can't be measured. The trace is matched by its end
    // only, and the outputs keep their -7.
    const vx::Hwnd gone = desk->addWindow({0, 0, 50, 50}, {0, 0, 50, 50}, "gone");
    desk->destroyWindow(gone);
    lib->setHWnd(gone, false);
    console();
    EXPECT_EQ(lib->getTargetRect(&l, &t, &r, &b), 0);
    EXPECT_NE(console().find("failed : the window can't be measured or has no area"), std::string::npos);
    EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{-7, -7, -7, -7}));
}

}  // namespace
