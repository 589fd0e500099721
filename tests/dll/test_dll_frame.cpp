// The real DLL under Wine: exports, version resource, tracing to TRACER.TXT, message boxes, unload.
#include <windows.h>

#include <cstring>

#include "dll_host.h"

namespace dlltest {
namespace {

using DllFrame = DllTest;

TEST_F(DllFrame, VersionTextIsConstant) {
    const char* v = api.VxVersion();
    EXPECT_STREQ(v, "1.7");
    EXPECT_EQ(v, api.VxVersion());
    EXPECT_EQ(api.GetLastFileSuffix(), 0);
}

TEST_F(DllFrame, TestRecordsAreDistinctAndComplete) {
    int* a = api.VxTest();
    int* b = api.VxTest();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    const int expected[5] = {4, 545, 777, 888, 12000};
    EXPECT_EQ(std::memcmp(a, expected, sizeof expected), 0);
    EXPECT_EQ(std::memcmp(b, expected, sizeof expected), 0);
}

TEST_F(DllFrame, VersionResource) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(dll, path, MAX_PATH);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &len));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00070001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00070001u);
    auto text = [&](const char* key) {
        char* value = nullptr;
        UINT n = 0;
        std::string q = std::string("\\StringFileInfo\\040904E4\\") + key;
        return VerQueryValueA(info.data(), q.c_str(), reinterpret_cast<void**>(&value), &n)
                   ? std::string(value)
                   : std::string();
    };
    EXPECT_EQ(text("FileDescription"), "Veskar : Fast Pixel Processing");
    EXPECT_EQ(text("ProductName"), "Veskar");
    EXPECT_EQ(text("InternalName"), "Veskar.dll");
    EXPECT_EQ(text("OriginalFilename"), "Veskar.dll");
}

TEST_F(DllFrame, TraceFileBannerAndLastLinesAtUnload) {
    api.SetDebugMode(0);
    EXPECT_EQ(GetFileAttributesA("TRACER.TXT"), INVALID_FILE_ATTRIBUTES);
    api.SetDebugMode(2);
    api.DebugTrace("written at unload 100%\n");
    unload();
    const std::string t = readFile(tracePath());
    EXPECT_EQ(t.rfind("\r\n****************************** Veskar 1.7 ", 0), 0u) << t;
    EXPECT_NE(t.find("\t\tStarted  "), std::string::npos);
    EXPECT_NE(t.find("|ChangeMode(2) => m_bDebugGraphique=0, m_DebugModeTxt=   2\r\n"), std::string::npos)
        << t;
    EXPECT_NE(t.find("|written at unload 100%\r\n"), std::string::npos) << t;
}

TEST_F(DllFrame, ErrorReachesAMessageBoxAndTheLastErrorText) {
    BoxWatcher watcher;
    EXPECT_STREQ(api.GetLastErrorMsg(), "");
    api.SetDebugMode(2);
    api.DebugError("Something went wrong\n");
    EXPECT_STREQ(api.GetLastErrorMsg(), "Something went wrong\n");
    const auto boxes = watcher.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, "DEBUG");
    EXPECT_NE(boxes[0].second.find("Something went wrong"), std::string::npos);
}

// The safe debugging setup: with boxes off an error in mode 2 reaches TRACER.TXT and GetLastErrorMsg,
// and no box opens, neither for errors nor for the result boxes of 0x08. Boxes on again, the same
// error opens one (so the watcher would have seen one).
TEST_F(DllFrame, WithBoxesOffAnErrorReachesTheFileAndTheLastErrorTextAndNoBoxOpens) {
    BoxWatcher watcher;
    EXPECT_EQ(api.SetMessageBoxes(0), 1);
    api.SetDebugMode(2);
    EXPECT_EQ(api.HasChanged(5, 6), 0);
    const std::string error = api.GetLastErrorMsg();
    EXPECT_NE(error.find("HasChanged (1) : The SnapShot N\xB0"
                         "5 is not properly initialized"),
              std::string::npos)
        << error;
    PatternWindow win(40, 40, 8, 8, "Veskar boxes off");
    win.fill(0x204080);
    api.SetHWnd(win.hwnd(), 1);
    ASSERT_EQ(api.SnapShot(0, 0, 7, 7, 1), 1);
    api.SetDebugMode(0x0A);  // result boxes
    // The pixel as captured: on an 8-bit display the colour the capture gives may not be displayed()'s.
    EXPECT_GE(api.ColorCount(api.VxGetPixel(3, 3, 1), 1, 0), 1);
    api.ClearLastError();
    EXPECT_STREQ(api.GetLastErrorMsg(), "");
    EXPECT_TRUE(watcher.boxes().empty());

    // Its line ended (ColorCount's result has no line end of its own), so under Wine the text is in
    // the file while the library is loaded, as docs/api.md says.
    EXPECT_EQ(api.SetMessageBoxes(1), 0);
    const std::string whileLoaded = readFile(tracePath());
    EXPECT_NE(whileLoaded.find("|HasChanged (1) : The SnapShot N\xB0"
                               "5 is not properly initialized"),
              std::string::npos)
        << whileLoaded;
    EXPECT_NE(whileLoaded.find("|ColorCount(color:"), std::string::npos) << whileLoaded;

    api.SetDebugMode(2);
    EXPECT_EQ(api.HasChanged(5, 6), 0);
    const auto boxes = watcher.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, "DEBUG");
    unload();
    const std::string t = readFile(tracePath());
    EXPECT_NE(t.find("|SetMessageBoxes(1) => message boxes on (were off)\r\n"), std::string::npos) << t;
}

TEST_F(DllFrame, ReloadStartsFromTheInitialState) {
    BoxWatcher watcher;
    api.SetDebugMode(2);
    api.DebugError("before reload\n");
    EXPECT_STREQ(api.GetLastErrorMsg(), "before reload\n");
    api.SetMessageBoxes(0);
    reload();
    EXPECT_STREQ(api.GetLastErrorMsg(), "");
    EXPECT_EQ(api.SetMessageBoxes(1), 1);  // on at load again
}

}  // namespace
}  // namespace dlltest
