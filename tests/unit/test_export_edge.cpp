// The catch-all of the ABI edge: an exception thrown inside a call (here through the allocation hook)
// ends it with the export's failure value, traced as that export's error and kept for GetLastErrorMsg.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "exports/guard.h"
#include "support/lib_fixture.h"

namespace {

vx::Library* gLibrary = nullptr;
vx::Library& testLibrary() { return *gLibrary; }

void* throwsLogicError(size_t) { throw std::logic_error("planted in the allocation hook"); }
void* throwsBadAlloc(size_t) { throw std::bad_alloc(); }
void* throwsAnInt(size_t) { throw 42; }

class ExportEdge : public vxtest::LibTest {
  protected:
    ExportEdge() { gLibrary = lib.get(); }
    ~ExportEdge() override { gLibrary = nullptr; }
    // LoadSnapShot as exports.cpp runs it, on a 2 x 2 BMP, so that the pixels come from the hook.
    int loadThroughTheEdge() {
        return vx::guarded(&testLibrary, "LoadSnapShot", 0,
                           [&] { return lib->loadSnapShot(bmp.c_str(), 3); });
    }
    void SetUp() override {
        fillSlot(0, 0, 0, 2, 2, [](int c, int r) { return static_cast<uint32_t>(0x111111 * (c + 2 * r)); });
        ASSERT_TRUE(lib->saveBmp(0, dir.file("edge").c_str()));
        bmp = dir.file("edge.bmp");
    }
    std::string bmp;
};

TEST_F(ExportEdge, AnExceptionIsTracedWithTheExportsNameAndKeptAsTheLastError) {
    struct Case {
        void* (*hook)(size_t);
        const char* reason;
    };
    const Case cases[] = {
        {throwsLogicError,
         "LoadSnapShot failed : an exception ended the call (planted in the allocation hook)"},
        {throwsBadAlloc, "LoadSnapShot failed : not enough memory"},
        {throwsAnInt, "LoadSnapShot failed : an exception ended the call"},
    };
    lib->setDebugMode(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        lib->clearLastError();
        lib->m_Hooks.m_Allocate = c.hook;
        EXPECT_EQ(loadThroughTheEdge(), 0);
        EXPECT_EQ(std::string(lib->getLastErrorMsg()), std::string(c.reason) + "\n");
        EXPECT_NE(traceMessages().find(c.reason), std::string::npos) << traceMessages();
        EXPECT_EQ(lib->m_Snapshots.SnapShotTable[3].m_pPixels, nullptr);
    }
    // The same call without the planted throw loads the picture: the hook was what failed.
    lib->m_Hooks.m_Allocate = vx::systemAllocate;
    EXPECT_EQ(loadThroughTheEdge(), 1);
}

// A void export swallows the exception the same way, and mode 0 keeps no error, as for any failure.
TEST_F(ExportEdge, VoidExportsAndModeZeroFollowTheTracersRules) {
    lib->setDebugMode(2);
    vx::guarded(&testLibrary, "ResetColors", [] { throw std::runtime_error("inside"); });
    EXPECT_EQ(std::string(lib->getLastErrorMsg()),
              "ResetColors failed : an exception ended the call (inside)\n");
    lib->clearLastError();
    lib->setDebugMode(0);
    EXPECT_EQ(vx::guarded(&testLibrary, "VxGetPixel", -1, []() -> int { throw std::runtime_error("muted"); }),
              -1);
    EXPECT_EQ(std::string(lib->getLastErrorMsg()), "");
}

}  // namespace
