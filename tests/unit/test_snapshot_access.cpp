// The slot check and direct access to a slot's pixels: lending the buffer, single pixels, duplication.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "snapshot/pixel_access.h"
#include "support/lib_fixture.h"

namespace {

using vx::CSnapShot;

// Tracing to the console only: the fake keeps its text exactly as formatted, without file prefixes.
class SnapshotAccess : public vxtest::LibTest {
  protected:
    // Debug mode 1 sends traces to the fake console, and the console is emptied so each test's
    // expected text starts from nothing.
    void SetUp() override {
        lib->setDebugMode(1);
        desk->console.clear();
    }
    // The 100 x 50 capture of the examples: rectangle (10, 20, 109, 69), pixel (c, r) = r * 1000 + c.
    CSnapShot& fillExample(int n) {
        // Rectangle ends are inclusive: right = 10 + 100 - 1 = 109 and bottom = 20 + 50 - 1 = 69.
        // Pixel index r * 100 + c holds r * 1000 + c, so index 4999 (c 99, r 49) holds 49099.
        return fillSlot(n, 10, 20, 100, 50, [](int c, int r) { return static_cast<uint32_t>(r * 1000 + c); });
    }
};

using vxtest::expectFilledSlotConsistent;

// Numbers outside 0..1023 are reported as not existing, and table entries that were never filled
// as not properly initialized. Each message starts with the caller name passed in, here "Op".
TEST_F(SnapshotAccess, SlotCheckAnswersAndMessages) {
    fillExample(7);
    struct Case {
        int n;
        const char* message;  // null: accepted silently
    };
    // The cases sit just past both ends of the table and at both int extremes, then on the two
    // empty end slots and on the filled slot 7.
    const Case cases[] = {
        {-1, "Op : The SnapShot N\xB0-1 do not exist\n"},
        {1024,
         "Op : The SnapShot N\xB0"
         "1024 do not exist\n"},
        {INT_MIN, "Op : The SnapShot N\xB0-2147483648 do not exist\n"},
        {INT_MAX,
         "Op : The SnapShot N\xB0"
         "2147483647 do not exist\n"},
        {0,
         "Op : The SnapShot N\xB0"
         "0 is not properly initialized\n"},
        {1023,
         "Op : The SnapShot N\xB0"
         "1023 is not properly initialized\n"},
        {7, nullptr},
    };
    // console() hands back the text gathered since the last call and empties it, so each case sees
    // only its own message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        // On success the result is the table entry itself, not a copy.
        vx::CSnapShot* s = vx::CheckSnapShot(lib->m_Tracer, lib->m_Snapshots.SnapShotTable, c.n, "Op");
        if (c.message) {
            EXPECT_EQ(s, nullptr);
            EXPECT_EQ(console(), c.message);
        } else {
            EXPECT_EQ(s, &lib->m_Snapshots.SnapShotTable[c.n]);
            EXPECT_EQ(console(), "");
        }
    }
    // Errors reach the message box as well, and GetLastErrorMsg keeps the last one.
    EXPECT_EQ(desk->messageBoxes.size(), 6u);
    // The last failure in the loop is slot 1023, so its text is the one kept.
    EXPECT_STREQ(lib->getLastErrorMsg(),
                 "Op : The SnapShot N\xB0"
                 "1023 is not properly initialized\n");
}

TEST_F(SnapshotAccess, GetRawDataLendsTheBufferItself) {
    CSnapShot& s = fillExample(3);
    // The -7 start value shows that the size is written on success.
    int size = -7;
    EXPECT_EQ(lib->getRawData(3, &size), s.m_pPixels);
    // The size is in bytes: 100 * 50 pixels * 4 bytes = 20000.
    EXPECT_EQ(size, 20000);
    // The host writes through it; the library sees the change.
    lib->getRawData(3, &size)[1] = 0x00ABCDEF;
    EXPECT_EQ(lib->vxGetPixel(11, 20, 3), 0x00ABCDEF);
    EXPECT_EQ(console(), "");
}

// Slot 4 is empty because this test fills no slot.
TEST_F(SnapshotAccess, GetRawDataRefusals) {
    struct Case {
        int n;
        const char* message;
    };
    const Case cases[] = {
        {4,
         "GetRawData : The SnapShot N\xB0"
         "4 is not properly initialized\n"},
        {1024,
         "GetRawData : The SnapShot N\xB0"
         "1024 do not exist\n"},
        {-5, "GetRawData : The SnapShot N\xB0-5 do not exist\n"},
    };
    for (const Case& c : cases) {
        // 12345 is a marker that shows the size is reset to 0 on every refusal.
        int size = 12345;
        EXPECT_EQ(lib->getRawData(c.n, &size), nullptr);
        EXPECT_EQ(size, 0);
        // Unlike vxGetPixel, a refusal here produces exactly one check message.
        EXPECT_EQ(console(), c.message);
    }
}

TEST_F(SnapshotAccess, GetRawDataWithoutASizePointer) {
    // Chosen behaviour: the buffer is still lent, only the size is not reported.
    CSnapShot& s = fillExample(3);
    // With a null size pointer, success and failure show only in the returned pointer.
    EXPECT_EQ(lib->getRawData(3, nullptr), s.m_pPixels);
    EXPECT_EQ(console(), "");
    EXPECT_EQ(lib->getRawData(4, nullptr), nullptr);
    EXPECT_EQ(console(),
              "GetRawData : The SnapShot N\xB0"
              "4 is not properly initialized\n");
}

// Both the first and the last row and column of the rectangle are readable.
TEST_F(SnapshotAccess, GetPixelEdgesAreInclusive) {
    fillExample(2);
    struct Case {
        int x, y;
        int expected;
    };
    // Each expected value is (y - 20) * 1000 + (x - 10). For example, (55, 33) gives 13 * 1000 +
    // 45 = 13045.
    const Case inside[] = {{10, 20, 0}, {109, 69, 49099}, {109, 20, 99}, {10, 69, 49000}, {55, 33, 13045}};
    for (const Case& c : inside) {
        EXPECT_EQ(lib->vxGetPixel(c.x, c.y, 2), c.expected) << c.x << "," << c.y;
    }
    // The same pixel read directly at index 49 * 100 + 99 shows that the read goes to that index.
    EXPECT_EQ(lib->vxGetPixel(109, 69, 2),
              static_cast<int>(lib->m_Snapshots.SnapShotTable[2].m_pPixels[4999]));
    EXPECT_EQ(console(), "");

    // Points one step outside each edge plus the int extremes, which show that the bounds test
    // does not wrap.
    const int outside[][2] = {{110, 20},     {9, 20},       {10, 19},      {10, 70},           {INT_MIN, 20},
                              {INT_MAX, 20}, {10, INT_MIN}, {10, INT_MAX}, {INT_MIN, INT_MIN}, {-1, -1}};
    for (const auto& p : outside) {
        // An outside point returns -1 and writes one trace line that names the slot's rectangle.
        EXPECT_EQ(lib->vxGetPixel(p[0], p[1], 2), -1);
        EXPECT_EQ(console(), "VxGetPixel(x:" + std::to_string(p[0]) + ", y:" + std::to_string(p[1]) +
                                 ", Snap:2): this point is outside the SnapShot boundaries (10,20,109,69) => "
                                 "returns -1\n");
    }
}

// A bad slot number produces the check message twice, then one line that says the slot is not
// valid.
TEST_F(SnapshotAccess, GetPixelOnABadSlotReportsTheCheckTwice) {
    EXPECT_EQ(lib->vxGetPixel(0, 0, 1024), -1);
    EXPECT_EQ(console(),
              "VxGetPixel : The SnapShot N\xB0"
              "1024 do not exist\n"
              "VxGetPixel : The SnapShot N\xB0"
              "1024 do not exist\n"
              "VxGetPixel(x:0, y:0, Snap:1024): SnapShot N\xB0"
              "1024 is not valid => returns -1\n");
    // -1 takes the "do not exist" path, like 1024.
    EXPECT_EQ(lib->vxGetPixel(0, 0, -1), -1);
    EXPECT_EQ(console(),
              "VxGetPixel : The SnapShot N\xB0-1 do not exist\n"
              "VxGetPixel : The SnapShot N\xB0-1 do not exist\n"
              "VxGetPixel(x:0, y:0, Snap:-1): SnapShot N\xB0-1 is not valid => returns -1\n");
    // Slot 9 is in range but empty, so it takes the "not properly initialized" path.
    EXPECT_EQ(lib->vxGetPixel(3, 4, 9), -1);
    EXPECT_EQ(console(),
              "VxGetPixel : The SnapShot N\xB0"
              "9 is not properly initialized\n"
              "VxGetPixel : The SnapShot N\xB0"
              "9 is not properly initialized\n"
              "VxGetPixel(x:3, y:4, Snap:9): SnapShot N\xB0"
              "9 is not valid => returns -1\n");
    // Three calls with two check messages each make six boxes. The closing "not valid" line adds
    // no box.
    EXPECT_EQ(desk->messageBoxes.size(), 6u);
}

TEST_F(SnapshotAccess, SetPixelStoresTheValueAsGiven) {
    CSnapShot& s = fillExample(2);
    EXPECT_TRUE(lib->vxSetPixel(109, 69, 0x12345678, 2));
    // (109, 69) is index 4999, and the value is stored there unchanged.
    EXPECT_EQ(s.m_pPixels[4999], 0x12345678u);
    EXPECT_EQ(lib->vxGetPixel(109, 69, 2), 0x12345678);
    // A pixel of all ones reads back as -1, the same value as a failure (and without a message).
    EXPECT_TRUE(lib->vxSetPixel(10, 20, -1, 2));
    EXPECT_EQ(s.m_pPixels[0], 0xFFFFFFFFu);
    EXPECT_EQ(lib->vxGetPixel(10, 20, 2), -1);
    EXPECT_EQ(console(), "");
    EXPECT_EQ(s.m_pPixels[1], 1u);  // neighbours untouched
}

// Only slot 2 is filled here, so slot 3 counts as uninitialized.
TEST_F(SnapshotAccess, SetPixelRefusals) {
    CSnapShot& s = fillExample(2);
    EXPECT_FALSE(lib->vxSetPixel(110, 69, 0xABC, 2));
    // The colour is printed in hex with at least six digits, so 0xABC appears as 0x000ABC.
    EXPECT_EQ(
        console(),
        "VxSetPixel(x:110, y:69, Color:0x000ABC, Snap:2): this point is outside the SnapShot boundaries "
        "(10,20,109,69) => returns -1\n");
    // -1 prints as 0xFFFFFFFF in the trace, and the extreme coordinates are printed in full.
    EXPECT_FALSE(lib->vxSetPixel(INT_MIN, INT_MAX, -1, 2));
    EXPECT_EQ(console(),
              "VxSetPixel(x:-2147483648, y:2147483647, Color:0xFFFFFFFF, Snap:2): this point is outside the "
              "SnapShot boundaries (10,20,109,69) => returns -1\n");
    EXPECT_FALSE(lib->vxSetPixel(10, 20, 0x123456, 3));
    EXPECT_EQ(console(),
              "VxSetPixel : The SnapShot N\xB0"
              "3 is not properly initialized\n"
              "VxSetPixel : The SnapShot N\xB0"
              "3 is not properly initialized\n"
              "VxSetPixel(x:10, y:20, Color:0x123456, Snap:3): SnapShot N\xB0"
              "3 is not valid => returns -1\n");
    EXPECT_FALSE(lib->vxSetPixel(10, 20, 0x123456, 1024));
    EXPECT_EQ(console(),
              "VxSetPixel : The SnapShot N\xB0"
              "1024 do not exist\n"
              "VxSetPixel : The SnapShot N\xB0"
              "1024 do not exist\n"
              "VxSetPixel(x:10, y:20, Color:0x123456, Snap:1024): SnapShot N\xB0"
              "1024 is not valid => returns "
              "-1\n");
    // After every refusal, each pixel still holds the fill value: row i / 100, column i % 100.
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(s.m_pPixels[i], static_cast<uint32_t>((i / 100) * 1000 + i % 100));
}

// Slot 7 is larger than the source, so the copy must replace its buffer and its geometry.
TEST_F(SnapshotAccess, DuplicateOverALargerSlot) {
    const vx::Hwnd wnd = desk->addWindow({10, 10, 200, 200}, {14, 30, 196, 196}, "w");
    // The source is a 7 x 3 capture at (5, 6) tied to a window, with clientOnly false and pixel
    // value 0x10000 * r + c.
    CSnapShot& src = fillSlot(
        3, 5, 6, 7, 3, [](int c, int r) { return static_cast<uint32_t>(0x10000 * r + c); }, wnd, false);
    src.m_ScreenX = 15;
    src.m_ScreenY = 16;
    // Every pixel of the destination starts as 0xFF, which a failed copy would leave behind.
    CSnapShot& dest = fillSlot(7, 0, 0, 300, 200, [](int, int) { return 0xFFu; });
    EXPECT_TRUE(lib->duplicateSnapShot(3, 7));
    EXPECT_EQ(console(), "");
    expectFilledSlotConsistent(dest);
    // The destination gets its own buffer rather than sharing the source's.
    EXPECT_NE(dest.m_pPixels, src.m_pPixels);
    EXPECT_EQ(dest.m_Width, 7);
    EXPECT_EQ(dest.m_Height, 3);
    EXPECT_EQ(dest.m_Left, 5);
    EXPECT_EQ(dest.m_Top, 6);
    // The derived edges are recomputed from the copy: 5 + 7 - 1 = 11 and 6 + 3 - 1 = 8.
    EXPECT_EQ(dest.m_Right, 11);
    // The window handle, the client flag and the screen offsets are copied along with the pixels.
    EXPECT_EQ(dest.m_Bottom, 8);
    EXPECT_FALSE(dest.m_bClientOnly);
    EXPECT_EQ(dest.m_hWnd, wnd);
    EXPECT_EQ(dest.m_ScreenX, 15);
    EXPECT_EQ(dest.m_ScreenY, 16);
    // 7 * 3 pixels * 4 bytes = 84 bytes are compared.
    EXPECT_EQ(std::memcmp(dest.m_pPixels, src.m_pPixels, 7 * 3 * 4), 0);
    int size = 0;
    lib->getRawData(7, &size);
    // getRawData reports the new size, so the stored width and height agree with the buffer.
    EXPECT_EQ(size, 7 * 3 * 4);
    // Independent copies.
    lib->vxSetPixel(5, 6, 0x777777, 3);
    // Slot 7 keeps 0x10000 * 0 + 0 = 0 at (5, 6) after the source is changed.
    EXPECT_EQ(lib->vxGetPixel(5, 6, 7), 0);
    lib->vxSetPixel(11, 8, 0x888888, 7);
    // Slot 3 keeps column 6, row 2 unchanged, which is 0x10000 * 2 + 6 = 0x20006.
    EXPECT_EQ(lib->vxGetPixel(11, 8, 3), 0x20006);
}

TEST_F(SnapshotAccess, DuplicateIntoAnEmptySlotAndOntoItself) {
    CSnapShot& src = fillExample(0);
    // 1023 is the last slot in the table, and it starts empty.
    EXPECT_TRUE(lib->duplicateSnapShot(0, 1023));
    expectFilledSlotConsistent(lib->m_Snapshots.SnapShotTable[1023]);
    EXPECT_EQ(lib->vxGetPixel(109, 69, 1023), 49099);

    uint32_t* before = src.m_pPixels;
    // Copying a slot onto itself succeeds and leaves the buffer pointer, geometry and every pixel
    // as they were.
    EXPECT_TRUE(lib->duplicateSnapShot(0, 0));
    EXPECT_EQ(src.m_pPixels, before);
    EXPECT_EQ(src.m_Width, 100);
    EXPECT_EQ(src.m_Right, 109);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(src.m_pPixels[i], static_cast<uint32_t>((i / 100) * 1000 + i % 100));
    EXPECT_EQ(console(), "");
}

// Slot 4 stays empty throughout and is used as the uninitialized source.
TEST_F(SnapshotAccess, DuplicateRefusals) {
    fillExample(3);
    CSnapShot& other = fillSlot(5, 1, 1, 2, 2, [](int, int) { return 9u; });
    struct Case {
        int src, dest;
        const char* message;
    };
    // {3, 1024} fails on the destination range, but {4, 1024} fails on the source. The source is
    // checked first, and the destination range only after it passes.
    const Case cases[] = {
        {3, 1024,
         "DuplicateSnapShot(src:3, dest:1024) : NoSnapShot 'dest' is not in proper range [0 - 1023]!\n"},
        {3, -1, "DuplicateSnapShot(src:3, dest:-1) : NoSnapShot 'dest' is not in proper range [0 - 1023]!\n"},
        {4, 1024,
         "DuplicateSnapShot (1) : The SnapShot N\xB0"
         "4 is not properly initialized\n"},
        {4, 5,
         "DuplicateSnapShot (1) : The SnapShot N\xB0"
         "4 is not properly initialized\n"},
        {-3, 5, "DuplicateSnapShot (1) : The SnapShot N\xB0-3 do not exist\n"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(lib->duplicateSnapShot(c.src, c.dest));
        EXPECT_EQ(console(), c.message);
    }
    // Slot 5 is at (1, 1), so screen (2, 2) is its column 1, row 1 and still holds 9.
    EXPECT_EQ(other.m_Width, 2);
    EXPECT_EQ(lib->vxGetPixel(2, 2, 5), 9);
    // A refused copy allocates nothing for the empty slot.
    EXPECT_EQ(lib->m_Snapshots.SnapShotTable[4].m_pPixels, nullptr);
}

TEST_F(SnapshotAccess, DuplicateWithoutMemoryLeavesBothSlotsAsTheyWere) {
    fillExample(3);
    CSnapShot& dest = fillSlot(6, 2, 3, 4, 5, [](int c, int r) { return static_cast<uint32_t>(c + r); });
    uint32_t* before = dest.m_pPixels;
    // The limit is one byte below the 100 * 50 * 4 = 20000 bytes the copy needs, so the allocation
    // fails.
    lib->m_Hooks.m_MaxSlotBytes = 100 * 50 * 4 - 1;
    EXPECT_FALSE(lib->duplicateSnapShot(3, 6));
    EXPECT_EQ(console(), "DuplicateSnapShot(src:3, dest:6) : not enough memory for 100x50 pixels\n");
    // On failure the destination keeps its old buffer and geometry.
    EXPECT_EQ(dest.m_pPixels, before);
    expectFilledSlotConsistent(dest);
    EXPECT_EQ(dest.m_Width, 4);
    EXPECT_EQ(dest.m_Left, 2);
    // Screen (5, 7) in the slot at (2, 3) is column 3, row 4, which holds 3 + 4 = 7.
    EXPECT_EQ(lib->vxGetPixel(5, 7, 6), 7);
    expectFilledSlotConsistent(lib->m_Snapshots.SnapShotTable[3]);
    // An empty destination stays empty.
    EXPECT_FALSE(lib->duplicateSnapShot(3, 8));
    EXPECT_EQ(lib->m_Snapshots.SnapShotTable[8].m_pPixels, nullptr);
    EXPECT_EQ(lib->m_Snapshots.SnapShotTable[8].m_Width, 0);
}

// Slot 1 is the only filled slot here, so duplicating it into slot 2 succeeds.
TEST_F(SnapshotAccess, AccessDoesNotRestartTheProcessStopwatch) {
    fillExample(1);
    // The fake counter advances by 7 per reading, so any restart of the stopwatch would move
    // m_Start.
    desk->counterStep = 7;
    const uint64_t start = lib->ProcessChrono.m_Start;
    lib->getRawData(1, nullptr);
    lib->vxGetPixel(10, 20, 1);
    lib->vxSetPixel(10, 20, 1, 1);
    lib->duplicateSnapShot(1, 2);
    EXPECT_EQ(lib->ProcessChrono.m_Start, start);
    // None of these calls draws on the desktop.
    EXPECT_TRUE(desk->drawings.empty());
}

}  // namespace
