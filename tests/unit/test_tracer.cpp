// The mode word, muting, the file layout and the console and message-box channels.
#include <gtest/gtest.h>

#include "support/lib_fixture.h"

namespace {

using vx::TRACE_DETAIL;
using vx::TRACE_ERROR;
using vx::TRACE_INFO;
using vx::TRACE_RESULT;
using vxtest::LibTest;

using Tracer = LibTest;

// Mode 0 turns every channel off: even an error writes no trace text, opens no box and leaves the
// last error text empty.
TEST_F(Tracer, ModeZeroIsSilentAndLeavesNoFile) {
    lib->setDebugMode(0);
    lib->debugError("boom\n");
    EXPECT_EQ(vxtest::readFile(dir.file("TRACER.TXT")), "");
    EXPECT_TRUE(desk->messageBoxes.empty());
    EXPECT_STREQ(lib->getLastErrorMsg(), "");
}

// One row of the table: the mode passed to setDebugMode, the graphic flag expected from it, and
// the word expected to be stored.
struct ModeCase {
    int mode;
    int graphique;
    int word;
};

class ModeWord : public ::testing::TestWithParam<ModeCase> {};

// Builds its own desktop, folder and library because a parameterised test does not get the LibTest
// fixture.
TEST_P(ModeWord, IsSplitAndStored) {
    vx::FakeDesktop desk;
    vxtest::TempDir dir;
    auto lib = std::make_unique<vx::Library>(desk.platform(), dir.file("TRACER.TXT"));  // too big for a stack
    lib->setDebugMode(GetParam().mode);
    EXPECT_EQ(lib->m_Tracer.m_bDebugGraphique, GetParam().graphique);
    EXPECT_EQ(lib->m_Tracer.m_DebugModeTxt, GetParam().word);
}

// The 0x04 bit is lifted out into the graphic flag: 6 gives flag 1 and word 2, and 0xF4 gives flag
// 1 and word 0. A mode with all of 0xF0 set stores 0, 0x12 is stored as 0x32, and 0x22 and 0x10B
// are stored as given.
INSTANTIATE_TEST_SUITE_P(Table, ModeWord,
                         ::testing::Values(ModeCase{0, 0, 0}, ModeCase{2, 0, 2}, ModeCase{6, 1, 2},
                                           ModeCase{0xF4, 1, 0}, ModeCase{0xF2, 0, 0},
                                           ModeCase{0x12, 0, 0x32}, ModeCase{0x22, 0, 0x22},
                                           ModeCase{0x10B, 0, 0x10B}));

TEST_F(Tracer, FirstFileModeWritesBannerThenPrefixedChangeLine) {
    desk->counterStep = 10;  // each counter read advances one microsecond at 10 MHz
    lib->setDebugMode(2);
    const std::string t = trace();
    // rfind from position 0 is a starts-with test, so the banner must open the file after a
    // leading line break.
    ASSERT_EQ(t.rfind("\n****************************** Veskar 1.7 ", 0), 0u) << t;
    EXPECT_NE(t.find(" ********\n\t\tStarted  "), std::string::npos) << t;
    const size_t body = t.find("\n\n", t.find("Started")) + 2;
    const std::string line = t.substr(body);
    ASSERT_GT(line.size(), 21u);
    EXPECT_EQ(line[20], '|');
    // The time since the tracer's last line, right-aligned in 20 columns.
    EXPECT_NE(line[19], ' ');
    EXPECT_EQ(line[0], ' ');
    // The mode is printed in decimal inside the parentheses and the stored word in hex, four wide:
    // 0x22 gives ChangeMode(34) and m_DebugModeTxt=  22.
    EXPECT_EQ(line.substr(21), "ChangeMode(2) => m_bDebugGraphique=0, m_DebugModeTxt=   2\n");
}

// Mode 2 is the file alone and mode 1 the console alone, so each change line lands on one channel,
// while the banner is written once.
TEST_F(Tracer, OneBannerPerLoadAcrossModeChanges) {
    lib->setDebugMode(2);
    lib->setDebugMode(1);
    lib->setDebugMode(2);
    const std::string t = trace();
    EXPECT_EQ(t.find("Started"), t.rfind("Started"));
    EXPECT_EQ(traceMessages(),
              "ChangeMode(2) => m_bDebugGraphique=0, m_DebugModeTxt=   2\n"
              "ChangeMode(2) => m_bDebugGraphique=0, m_DebugModeTxt=   2\n");
    EXPECT_EQ(desk->console, "ChangeMode(1) => m_bDebugGraphique=0, m_DebugModeTxt=   1\n");
}

TEST_F(Tracer, MutingByCategory) {
    lib->setDebugMode(0x12);  // stored as 0x32: information, details and results muted
    lib->m_Tracer.Trace(TRACE_INFO, "info\n");
    lib->m_Tracer.Trace(TRACE_DETAIL, "detail\n");
    lib->m_Tracer.Trace(TRACE_RESULT, "result\n");
    lib->debugTrace("user\n");
    lib->debugError("error\n");
    // The line for the change to 0x12 is missing too, as an information line would be; under 0x22
    // it appears along with info2.
    EXPECT_EQ(traceMessages(), "user\nerror\n");

    lib->setDebugMode(0x22);
    lib->m_Tracer.Trace(TRACE_INFO, "info2\n");
    lib->m_Tracer.Trace(TRACE_DETAIL, "detail2\n");
    lib->m_Tracer.Trace(TRACE_RESULT, "result2\n");
    EXPECT_EQ(traceMessages(),
              "user\nerror\nChangeMode(34) => m_bDebugGraphique=0, m_DebugModeTxt=  22\ninfo2\n");

    lib->setDebugMode(0xC2);  // users and errors muted
    lib->debugTrace("user3\n");
    lib->debugError("error3\n");
    EXPECT_EQ(traceMessages().find("3\n"), std::string::npos);
    // The error logged at the start of this test opened the one box; under 0xC2 error3 opens none.
    EXPECT_EQ(desk->messageBoxes.size(), 1u);  // only the first error
}

TEST_F(Tracer, ResultAndErrorTemplatesAreFoldedOnlyInTheFile) {
    lib->setDebugMode(0x0B);
    lib->m_Tracer.Trace(TRACE_RESULT, "HasChanged : NO Change detected\n\nProcessing time: %s\n", "1mS");
    // In the file, the pair of line breaks inside the template becomes two tabs so the entry stays
    // on one line; the console and the box keep the formatted text.
    EXPECT_EQ(traceMessages().substr(traceMessages().find("HasChanged")),
              "HasChanged : NO Change detected\t\tProcessing time: 1mS\n");
    EXPECT_NE(desk->console.find("HasChanged : NO Change detected\n\nProcessing time: 1mS\n"),
              std::string::npos);
    ASSERT_EQ(desk->messageBoxes.size(), 1u);
    EXPECT_EQ(desk->messageBoxes[0].text, "HasChanged : NO Change detected\n\nProcessing time: 1mS\n");
    EXPECT_EQ(desk->messageBoxes[0].caption, "DEBUG");
    EXPECT_STREQ(lib->getLastErrorMsg(), "");  // results never touch the error text
}

TEST_F(Tracer, FoldingTabsAndArguments) {
    lib->setDebugMode(2);
    // The template's second tab turns into a line break while the first stays, and the line break
    // passed as the argument is written as given.
    lib->m_Tracer.Trace(TRACE_RESULT, "a\tb\tc%s",
                        "\n");                   // last tab becomes the line end; argument unchanged
    lib->m_Tracer.Trace(TRACE_RESULT, "plain");  // neither: written unchanged
    lib->m_Tracer.Trace(TRACE_INFO, "next\n");
    const std::string m = traceMessages();
    const size_t at = m.find("a\tb\nc\n");
    ASSERT_NE(at, std::string::npos) << m;
    const size_t plain = m.find("plain");
    ASSERT_NE(plain, std::string::npos);
    // plain has no line end, so the next entry's 20-column time field follows it on the same line
    // and its bar lands 25 characters after the p.
    EXPECT_EQ(m.substr(plain + 5 + 20, 6), "|next\n");
}

TEST_F(Tracer, ErrorsReachEveryChannelAndTheLastErrorText) {
    EXPECT_STREQ(lib->getLastErrorMsg(), "");
    lib->setDebugMode(2);
    // Error text is used as it is, not as a format, so %d stays in every channel.
    lib->debugError("Bad %d thing\n");
    EXPECT_STREQ(lib->getLastErrorMsg(), "Bad %d thing\n");
    EXPECT_EQ(desk->console, "Bad %d thing\n");
    ASSERT_EQ(desk->messageBoxes.size(), 1u);
    EXPECT_EQ(desk->messageBoxes[0].caption, "DEBUG");
    EXPECT_NE(traceMessages().find("Bad %d thing\n"), std::string::npos);
    // A result does not open a box without 0x08.
    lib->m_Tracer.Trace(TRACE_RESULT, "r\n");
    EXPECT_EQ(desk->messageBoxes.size(), 1u);
}

TEST_F(Tracer, LiteralUserTextAndNullTexts) {
    lib->setDebugMode(2);
    // User text is literal too, so a lone percent sign is written as it is; a null text is
    // replaced by a message naming the call.
    lib->debugTrace("100% %d %s\n");
    lib->debugTrace(nullptr);
    lib->debugError(nullptr);
    const std::string m = traceMessages();
    EXPECT_NE(m.find("100% %d %s\n"), std::string::npos);
    EXPECT_NE(m.find("DebugTrace(null) : no text to trace\n"), std::string::npos);
    EXPECT_STREQ(lib->getLastErrorMsg(), "DebugError(null) : no text to trace\n");
}

TEST_F(Tracer, LongMessageBoxTextIsCutSafely) {
    lib->setDebugMode(1);
    const std::string huge(5000, 'x');
    lib->debugError(huge.c_str());
    // The last error text and the box text are cut to 1023 characters, while the console gets all
    // 5000.
    EXPECT_TRUE(std::string(lib->getLastErrorMsg()) == huge.substr(0, 1023));
    ASSERT_EQ(desk->messageBoxes.size(), 1u);
    EXPECT_EQ(desk->messageBoxes[0].text.size(), 1023u);
    EXPECT_TRUE(desk->console.size() >= huge.size() &&
                desk->console.substr(desk->console.size() - huge.size()) == huge)
        << "the console has no size limit";
}

TEST_F(Tracer, UnopenableTraceFileLeavesTracingSilent) {
    vx::FakeDesktop other;
    auto noFile = std::make_unique<vx::Library>(other.platform(), dir.file("missing-folder/TRACER.TXT"));
    // The folder does not exist, so the file cannot be opened: setDebugMode returns 0 and the file
    // pointer stays null, yet the console channel still works.
    EXPECT_EQ(noFile->setDebugMode(3), 0);
    EXPECT_EQ(noFile->m_Tracer.m_pTraceFile, nullptr);
    noFile->debugTrace("still on the console\n");
    EXPECT_NE(other.console.find("still on the console\n"), std::string::npos);
}

TEST_F(Tracer, TheFileStaysOpenWhileItsChannelIsOff) {
    lib->setDebugMode(2);
    // m_pOpenedFile keeps the open file across mode changes, while m_pTraceFile is set only while
    // the file channel is on.
    FILE* opened = lib->m_Tracer.m_pOpenedFile;
    lib->setDebugMode(1);
    EXPECT_EQ(lib->m_Tracer.m_pTraceFile, nullptr);
    EXPECT_EQ(lib->m_Tracer.m_pOpenedFile, opened);
    lib->debugTrace("console only\n");
    EXPECT_EQ(traceMessages().find("console only"), std::string::npos);
}

TEST_F(Tracer, LastLinesReachTheFileWhenTheLibraryGoes) {
    lib->setDebugMode(2);
    lib->debugTrace("last words\n");
    // The last line must be in the file once the library has been destroyed.
    lib.reset();
    EXPECT_NE(vxtest::readFile(dir.file("TRACER.TXT")).find("last words\n"), std::string::npos);
}

}  // namespace
