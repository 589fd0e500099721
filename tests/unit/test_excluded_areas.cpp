// The excluded areas: recording, the point test per window, and the snapshot-relative form.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "match/excluded.h"
#include "support/lib_fixture.h"

namespace {

// Two windows that do not overlap, so an area recorded for one can be checked against the other.
class ExcludedAreas : public vxtest::LibTest {
  protected:
    void SetUp() override {
        lib->setDebugMode(1);
        // The console is cleared so that each test reads only its own messages.
        desk->console.clear();
        windowA = desk->addWindow({0, 0, 200, 200}, {0, 0, 200, 200}, "A");
        windowB = desk->addWindow({300, 0, 500, 200}, {300, 0, 500, 200}, "B");
    }
    vx::Hwnd windowA = nullptr, windowB = nullptr;
};

// Each area keeps the window that was current when it was added, and the trace reports the running
// count.
TEST_F(ExcludedAreas, AddTracesAndRecordsTheCurrentWindow) {
    lib->m_Snapshots.CurrentWindow = windowA;
    lib->addExcludedArea(10, 20, 10, 20);
    EXPECT_EQ(console(), "AddExcluded (10,20,10,20) => 1 rect known\n");
    lib->m_Snapshots.CurrentWindow = windowB;
    lib->addExcludedArea(-5, 7, 3, -2);  // stored as given, excludes nothing
    EXPECT_EQ(console(), "AddExcluded (-5,7,3,-2) => 2 rect known\n");
    const vx::ExcludedAreaTable& t = lib->m_Match.ExcludedAreaList;
    ASSERT_EQ(t.m_Count, 2);
    EXPECT_EQ(t.m_Areas[0].m_Wnd, windowA);
    EXPECT_EQ(t.m_Areas[1].m_Wnd, windowB);
    EXPECT_EQ(t.m_Areas[1].m_Left, -5);
    EXPECT_EQ(t.m_Areas[1].m_Bottom, -2);
}

// The single-point rectangle 10,20 shows that both edges are inclusive. The same point under
// window B is not excluded.
TEST_F(ExcludedAreas, PointTestIsInclusiveAndPerWindow) {
    lib->m_Snapshots.CurrentWindow = windowA;
    lib->addExcludedArea(10, 20, 10, 20);
    lib->addExcludedArea(50, 50, 40, 60);  // left above right: no point
    struct Case {
        int x, y;
        vx::Hwnd wnd;
        bool excluded;
    };
    const Case cases[] = {
        {10, 20, windowA, true},  {11, 20, windowA, false},           {10, 21, windowA, false},
        {9, 20, windowA, false},  {10, 19, windowA, false},           {10, 20, windowB, false},
        {45, 55, windowA, false}, {INT_MIN, INT_MIN, windowA, false},
    };
    for (const Case& c : cases) EXPECT_EQ(lib->isExcluded(c.x, c.y, c.wnd), c.excluded) << c.x << "," << c.y;
}

// A rectangle over the whole int range contains the extreme points. A null window matches no area.
TEST_F(ExcludedAreas, ExtremeRectanglesAndPoints) {
    lib->m_Snapshots.CurrentWindow = windowA;
    lib->addExcludedArea(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    EXPECT_TRUE(lib->isExcluded(INT_MIN, INT_MAX, windowA));
    EXPECT_TRUE(lib->isExcluded(INT_MAX, INT_MIN, windowA));
    EXPECT_FALSE(lib->isExcluded(0, 0, nullptr));
}

// The slot's origin is 100,50, so the area 104..106 by 54..56 covers snapshot positions 4..6.
// Position (3,5) maps to x=103 and (5,7) maps to y=57, both outside.
TEST_F(ExcludedAreas, SnapshotPositionsAreShiftedByTheSlotsOrigin) {
    vx::CSnapShot& s = fillSlot(
        0, 100, 50, 20, 20, [](int, int) { return 0u; }, windowA);
    lib->m_Snapshots.CurrentWindow = windowA;
    lib->addExcludedArea(104, 54, 106, 56);
    const vx::ExcludedAreaTable& t = lib->m_Match.ExcludedAreaList;
    EXPECT_TRUE(vx::IsExcludedInSnapShot(t, s, 5, 5));
    EXPECT_TRUE(vx::IsExcludedInSnapShot(t, s, 4, 4));
    EXPECT_FALSE(vx::IsExcludedInSnapShot(t, s, 3, 5));
    EXPECT_FALSE(vx::IsExcludedInSnapShot(t, s, 5, 7));
    s.m_hWnd = windowB;
    EXPECT_FALSE(vx::IsExcludedInSnapShot(t, s, 5, 5));
}

// The table holds 1024 areas. A further add is dropped without any console message and is not
// tested as excluded. Reset also prints nothing, and the count starts again at 1.
TEST_F(ExcludedAreas, ListHoldsAtMost1024AndResetIsSilent) {
    lib->m_Snapshots.CurrentWindow = windowA;
    lib->setDebugMode(0);
    for (int i = 0; i < 1024; ++i) lib->addExcludedArea(i, 0, i, 0);
    lib->setDebugMode(1);
    console();
    lib->addExcludedArea(5000, 5000, 5000, 5000);
    EXPECT_EQ(lib->m_Match.ExcludedAreaList.m_Count, 1024);
    EXPECT_FALSE(lib->isExcluded(5000, 5000, windowA));
    EXPECT_TRUE(lib->isExcluded(1023, 0, windowA));
    EXPECT_EQ(console(), "");

    lib->resetExcludedAreas();
    EXPECT_EQ(console(), "");
    EXPECT_FALSE(lib->isExcluded(0, 0, windowA));
    lib->addExcludedArea(1, 2, 3, 4);
    EXPECT_EQ(console(), "AddExcluded (1,2,3,4) => 1 rect known\n");
}

}  // namespace
