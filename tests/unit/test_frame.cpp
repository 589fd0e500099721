// The library's initial state and the version exports.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/lib_fixture.h"

namespace {

using Frame = vxtest::LibTest;

// A fresh library targets the desktop's client area in 32-bit capture, with text and graphic
// traces off, no trace file open, every slot empty and no file suffix used yet.
TEST_F(Frame, InitialState) {
    EXPECT_EQ(lib->m_Snapshots.CurrentWindow, desk->desktopWindow());
    EXPECT_TRUE(lib->m_Snapshots.bClientOnly);
    EXPECT_FALSE(lib->m_Snapshots.b16Bits);
    EXPECT_EQ(lib->m_Tracer.m_DebugModeTxt, 0);
    EXPECT_EQ(lib->m_Tracer.m_bDebugGraphique, 0);
    EXPECT_EQ(lib->m_Tracer.m_pOpenedFile, nullptr);
    for (int n = 0; n < vx::MAX_SNAPSHOTS; ++n)
        ASSERT_EQ(lib->m_Snapshots.SnapShotTable[n].m_pPixels, nullptr);
    EXPECT_EQ(lib->getLastFileSuffix(), 0);
}

TEST_F(Frame, VersionIsOneConstantText) {
    const char* v = lib->vxVersion();
    EXPECT_STREQ(v, "1.7");
    // Both calls return the same pointer: the version is one constant text, not a fresh copy.
    EXPECT_EQ(v, lib->vxVersion());
}

// vxTest allocates a new record on each call, and the caller owns it and frees it with std::free.
TEST_F(Frame, EachTestRecordIsNewAndTheCallers) {
    int* a = lib->vxTest();
    int* b = lib->vxTest();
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
