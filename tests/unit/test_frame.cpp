// The library's initial state and the version exports.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/lib_fixture.h"

namespace {

using Frame = vxtest::LibTest;

TEST_F(Frame, InitialState) {
    EXPECT_EQ(lib->snapshots.CurrentWindow, desk->desktopWindow());
    EXPECT_TRUE(lib->snapshots.bClientOnly);
    EXPECT_FALSE(lib->snapshots.b16Bits);
    EXPECT_EQ(lib->tracer.m_DebugModeTxt, 0);
    EXPECT_EQ(lib->tracer.m_bDebugGraphique, 0);
    EXPECT_EQ(lib->tracer.m_pOpenedFile, nullptr);
    for (int n = 0; n < vx::MAX_SNAPSHOTS; ++n) ASSERT_EQ(lib->snapshots.SnapShotTable[n].m_pPixels, nullptr);
    EXPECT_EQ(lib->GetLastFileSuffix(), 0);
}

TEST_F(Frame, VersionIsOneConstantText) {
    const char* v = lib->VxVersion();
    EXPECT_STREQ(v, "1.7");
    EXPECT_EQ(v, lib->VxVersion());
}

TEST_F(Frame, EachTestRecordIsNewAndTheCallers) {
    int* a = lib->VxTest();
    int* b = lib->VxTest();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    for (int* r : {a, b}) {
        EXPECT_EQ(r[0], 4);
        EXPECT_EQ(r[1], 545);
        EXPECT_EQ(r[2], 777);
        EXPECT_EQ(r[3], 888);
        EXPECT_EQ(r[4], 12000);
    }
    std::free(a);
    std::free(b);
}

}  // namespace
