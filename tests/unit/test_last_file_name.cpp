// GetLastFileName: the name of the last file a save export wrote, as the library composed it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/lib_fixture.h"

namespace {

using vx::FakeImaging;

// Each test starts from slot 0 filled by SetUp, so every save has a picture to write.
class LastFileName : public vxtest::LibTest {
  protected:
    void SetUp() override {
        // A 4 by 3 picture whose pixels differ by column and row, for example (1, 2) gives
        // 0x102030 + 1 + 32.
        fillSlot(0, 0, 0, 4, 3, [](int c, int r) { return 0x102030u + c + 16 * r; });
    }
    std::string last() { return lib->getLastFileName(); }
};

TEST_F(LastFileName, EachSaverRecordsTheNameItComposed) {
    EXPECT_EQ(last(), "");
    const std::string base = dir.file("shot");
    struct Step {
        const char* saver;
        std::string expected;
    };
    // The expected names say a repeated base and extension gets a counter, "shot2.bmp" then
    // "shot3.bmp", while each extension counts on its own, so the first jpg and png carry none.
    const Step steps[] = {{"bmp", base + ".bmp"}, {"bmp", base + "2.bmp"}, {"jpg", base + ".jpg"},
                          {"png", base + ".png"}, {"png", base + "2.png"}, {"bmp", base + "3.bmp"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.expected);
        const std::string saver = s.saver;
        // savePng counts as success only when it returns exactly 1.
        const bool ok = saver == "bmp"   ? lib->saveBmp(0, base.c_str())
                        : saver == "jpg" ? lib->saveJpg(0, base.c_str(), 80)
                                         : lib->savePng(0, base.c_str()) == 1;
        ASSERT_TRUE(ok);
        EXPECT_EQ(last(), s.expected);
    }
}

// A failed save, whatever stopped it, leaves the name of the last file that was written.
TEST_F(LastFileName, FailedSavesLeaveItUnchanged) {
    const std::string base = dir.file("kept");
    ASSERT_TRUE(lib->saveBmp(0, base.c_str()));
    const std::string kept = base + ".bmp";
    const std::string missing = dir.file("no-such-folder/shot");
    struct Case {
        const char* what;
        std::function<bool()> save;
    };
    // The cases run in order on one fixture: the Save failure armed for the JPEG case stays armed
    // until the PNG case clears it before arming its own.
    const std::vector<Case> cases = {
        {"empty slot", [&] { return lib->saveBmp(7, base.c_str()); }},
        {"no file name", [&] { return lib->savePng(0, nullptr) == 1; }},
        {"folder missing", [&] { return lib->saveBmp(0, missing.c_str()); }},
        {"name too long", [&] { return lib->saveJpg(0, (base + std::string(1100, 'n')).c_str(), 90); }},
        {"encoder refuses",
         [&] {
             desk->imaging.failAfter(FakeImaging::Op::Save);
             return lib->saveJpg(0, base.c_str(), 90);
         }},
        {"no image for the PNG",
         [&] {
             desk->imaging.clearFailures();
             desk->imaging.failAfter(FakeImaging::Op::CreateFromScan0);
             return lib->savePng(0, base.c_str()) == 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every failure must return false and keep "kept.bmp" from the first save.
        EXPECT_FALSE(c.save());
        EXPECT_EQ(last(), kept);
    }
}

TEST_F(LastFileName, ReadingItTracesNothing) {
    lib->setDebugMode(2);
    ASSERT_TRUE(lib->saveBmp(0, dir.file("a").c_str()));
    // The trace taken after the save is the baseline, so only output from reading the name would
    // change it.
    const std::string before = trace();
    EXPECT_EQ(last(), dir.file("a.bmp"));
    EXPECT_EQ(trace(), before);
}

}  // namespace
