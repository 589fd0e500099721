// SetMessageBoxes and ClearLastError: an error channel a host can use without ever waiting on a box.
#include <gtest/gtest.h>

#include "support/lib_fixture.h"

namespace {

using vx::TRACE_RESULT;
using vxtest::LibTest;

using MessageBoxes = LibTest;

TEST_F(MessageBoxes, OnAtLoadAndTheResultIsThePreviousSetting) {
    lib->setDebugMode(1);
    console();
    EXPECT_EQ(lib->setMessageBoxes(0), 1);
    EXPECT_EQ(lib->setMessageBoxes(0), 0);
    EXPECT_EQ(lib->setMessageBoxes(-7), 0);  // any non-zero value is on
    EXPECT_EQ(lib->setMessageBoxes(1), 1);
    EXPECT_EQ(console(),
              "SetMessageBoxes(0) => message boxes off (were on)\n"
              "SetMessageBoxes(0) => message boxes off (were off)\n"
              "SetMessageBoxes(-7) => message boxes on (were off)\n"
              "SetMessageBoxes(1) => message boxes on (were on)\n");
}

// What one run of errors and results leaves in every channel.
struct Channels {
    std::string file, console, lastError;
    size_t boxes;
};

class BoxesOffChangeNothingElse : public ::testing::TestWithParam<int> {
  protected:
    // A fresh library with boxes on or off, the mode set, then errors (a caller's, a failed call's,
    // one longer than the error text) and a result.
    static Channels run(bool boxes, int mode) {
        vxtest::TempDir dir;
        vx::FakeDesktop desk;
        desk.counterStep = 10;
        auto lib = std::make_unique<vx::Library>(desk.platform(), dir.file("TRACER.TXT"));
        lib->setMessageBoxes(boxes ? 1 : 0);
        lib->setDebugMode(mode);
        lib->debugError("first error\n");
        EXPECT_EQ(lib->hasChanged(5, 6), 0);
        lib->m_Tracer.Trace(TRACE_RESULT, "a result\n\nProcessing time: %s\n", "1mS");
        const std::string longText(1500, 'x');
        lib->debugError(longText.c_str());
        Channels out{"", desk.console, lib->getLastErrorMsg(), desk.messageBoxes.size()};
        lib.reset();
        out.file = vxtest::readFile(dir.file("TRACER.TXT"));
        // The banner's date may change between the two runs.
        const size_t started = out.file.find("Started");
        if (started != std::string::npos) out.file.erase(started, out.file.find("\n\n", started) - started);
        return out;
    }
};

TEST_P(BoxesOffChangeNothingElse, OnlyTheBoxesGo) {
    const int mode = GetParam();
    const Channels on = run(true, mode), off = run(false, mode);
    EXPECT_EQ(off.file, on.file);
    EXPECT_EQ(off.console, on.console);
    EXPECT_EQ(off.lastError, on.lastError);
    EXPECT_EQ(off.boxes, 0u);
    const bool errorsTraced = mode != 0 && !(mode & 0x80);
    // With boxes on: every error, and the result when the mode asks for result boxes.
    EXPECT_EQ(on.boxes, errorsTraced ? 3u + ((mode & 0x08) && !(mode & 0x30) ? 1u : 0u) : 0u);
    EXPECT_EQ(off.lastError, errorsTraced ? std::string(1023, 'x') : std::string());
    if (mode & 0x02 && errorsTraced) {
        EXPECT_NE(off.file.find("HasChanged"), std::string::npos) << off.file;
    }
    if (mode & 0x01 && errorsTraced) {
        EXPECT_NE(off.console.find("first error"), std::string::npos);
    }
}

// Errors reach every channel whatever the channel bits (0x100 is above the low byte, so it selects
// no channel, yet the word is not 0); 0x80 mutes them and 0 is silent, boxes or not.
INSTANTIATE_TEST_SUITE_P(Modes, BoxesOffChangeNothingElse,
                         ::testing::Values(0, 1, 2, 3, 0x08, 0x0A, 0x0B, 0x22, 0x3A, 0x42, 0x82, 0x100,
                                           0xF6));

TEST_F(MessageBoxes, ClearLastErrorEmptiesTheTextAndTracesNothing) {
    lib->setMessageBoxes(0);
    lib->setDebugMode(3);
    lib->debugError("old\n");
    ASSERT_STREQ(lib->getLastErrorMsg(), "old\n");
    const std::string before = trace();
    console();
    lib->clearLastError();
    EXPECT_STREQ(lib->getLastErrorMsg(), "");
    EXPECT_EQ(trace(), before);
    EXPECT_EQ(console(), "");
    // A call that fails stores its own reason again; one that succeeds leaves the text empty.
    EXPECT_EQ(lib->hasChanged(1, 2), 0);
    EXPECT_NE(std::string(lib->getLastErrorMsg()).find("HasChanged"), std::string::npos);
    lib->clearLastError();
    lib->debugTrace("no error\n");
    EXPECT_STREQ(lib->getLastErrorMsg(), "");
    // In mode 0 nothing is stored: the text stays empty after a failure.
    lib->setDebugMode(0);
    EXPECT_EQ(lib->hasChanged(1, 2), 0);
    EXPECT_STREQ(lib->getLastErrorMsg(), "");
    EXPECT_TRUE(desk->messageBoxes.empty());
}

}  // namespace
