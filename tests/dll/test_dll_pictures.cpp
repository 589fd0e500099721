// LoadSnapShot and SavePNG through the real DLL under Wine: the files Pillow and ImageMagick wrote
// (tests/pictures/make_pictures.py, in the folder VX_PICTURE_DIR names) read through our BMP reader
// and GDI+, broken files refused without a crash, and the round trips SavePNG then LoadSnapShot and
// SaveBMP then LoadSnapShot on captured pixels.
#include <windows.h>
// GetProcessMemoryInfo from kernel32 (K32GetProcessMemoryInfo), without psapi.dll.
#define PSAPI_VERSION 2
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dll_host.h"
#include "support/picture_bombs.h"

namespace dlltest {
namespace {

constexpr int kW = 37;
constexpr int kH = 9;

std::vector<uint32_t> slotPixels(const Api& api, int n) {
    int size = 0;
    const unsigned* px = api.GetRawData(n, &size);
    if (!px || size <= 0) return {};
    return std::vector<uint32_t>(px, px + size / 4);
}

// Names of the files in `dir` ending with `suffix`, without it, sorted.
std::vector<std::string> namesEndingWith(const std::string& dir, const std::string& suffix) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((dir + "\\*" + suffix).c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string n = found.cFileName;
        if (n.size() > suffix.size()) names.push_back(n.substr(0, n.size() - suffix.size()));
    } while (FindNextFileA(h, &found));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

std::string pictureOf(const std::string& dir, const std::string& name) {
    for (const char* ext : {".bmp", ".png", ".jpg", ".gif"}) {
        const std::string path = dir + "\\" + name + ext;
        if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return path;
    }
    return std::string();
}

// The fixture folder as a Windows path; empty when the test runs without it.
std::string pictureDir() {
    const char* dir = std::getenv("VX_PICTURE_DIR");
    return dir ? std::string(dir) : std::string();
}

class DllPictures : public DllTest {
  protected:
    void SetUp() override {
        DllTest::SetUp();
        api.SetDebugMode(2);  // the trace file; errors also reach GetLastErrorMsg and a message box
    }
    std::string lastError() { return api.GetLastErrorMsg() ? api.GetLastErrorMsg() : ""; }
    // Presses OK on the "DEBUG" box of each error.
    BoxWatcher watcher;
};

// Every variant written by an independent encoder: BMP through our reader, PNG, JPEG and GIF
// through GDI+; exact for lossless formats, within the tolerance for JPEG.
TEST_F(DllPictures, IndependentEncoders) {
    const std::string dir = pictureDir();
    if (dir.empty()) GTEST_SKIP() << "VX_PICTURE_DIR is not set";
    const std::vector<std::string> names = namesEndingWith(dir, ".expect");
    ASSERT_GE(names.size(), 30u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string expect = readFile(dir + "\\" + name + ".expect");
        ASSERT_GE(expect.size(), 16u);
        uint32_t head[4];
        std::memcpy(head, expect.data(), 16);
        const int w = static_cast<int>(head[1]), h = static_cast<int>(head[2]),
                  tol = static_cast<int>(head[3]);
        ASSERT_EQ(expect.size(), 16u + 4u * w * h);
        ASSERT_EQ(api.LoadSnapShot(pictureOf(dir, name).c_str(), 12), 1) << lastError();
        const std::vector<uint32_t> got = slotPixels(api, 12);
        ASSERT_EQ(got.size(), static_cast<size_t>(w) * h);
        EXPECT_EQ(api.VxGetPixel(w - 1, h - 1, 12), static_cast<int>(got.back()));
        EXPECT_EQ(api.VxGetPixel(w, 0, 12), -1);  // the slot is exactly w wide
        int bad = 0;
        for (int i = 0; i < w * h && bad < 5; ++i) {
            uint32_t want;
            std::memcpy(&want, expect.data() + 16 + 4 * i, 4);
            const bool anyColour = want == 0xFF000000u;
            bool same = anyColour ? (got[i] >> 24) == 1 : (got[i] >> 24) == (want >> 24);
            for (int s = 0; s < 24 && same && !anyColour; s += 8)
                same = std::abs(int((got[i] >> s) & 0xFF) - int((want >> s) & 0xFF)) <= tol;
            if (!same) {
                ++bad;
                ADD_FAILURE() << "pixel (" << i % w << ", " << i / w << "): 0x" << std::hex << got[i]
                              << " instead of 0x" << want;
            }
        }
    }
}

// Broken files: refused with the error of LoadSnapShot and the slot unchanged, or (where GDI+
// itself accepts a damaged PNG, JPEG or GIF, as it may) loaded; never a crash.
TEST_F(DllPictures, BrokenFilesNeverCrash) {
    const std::string dir = pictureDir();
    if (dir.empty()) GTEST_SKIP() << "VX_PICTURE_DIR is not set";
    const std::vector<std::string> names = namesEndingWith(dir, ".refuse");
    ASSERT_GE(names.size(), 15u);
    PatternWindow win(40, 40, 3, 2, "Veskar pictures");
    win.fill(0x123456);
    api.SetHWnd(win.hwnd(), 1);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_EQ(api.SnapShot(0, 0, 2, 1, 12), 1);
        const int before = api.VxGetPixel(2, 1, 12);  // what this display made of 0x123456
        const std::string file = pictureOf(dir, name);
        const std::string reason = readFile(dir + "\\" + name + ".refuse");
        const int loaded = api.LoadSnapShot(file.c_str(), 12);
        const bool ours = name.rfind("bad_bmp", 0) == 0 || reason == "unknown picture format" ||
                          reason == "the file is empty";
        if (!ours && loaded == 1) std::printf("note: GDI+ read %s, a damaged file\n", name.c_str());
        if (ours || loaded == 0) {
            EXPECT_EQ(loaded, 0);
            EXPECT_NE(lastError().find("LoadSnapShot(" + file), std::string::npos) << lastError();
            EXPECT_NE(lastError().find(reason), std::string::npos) << lastError();
            EXPECT_EQ(slotPixels(api, 12).size(), 6u);
            EXPECT_EQ(api.VxGetPixel(2, 1, 12), before);
        }
    }
}

// SavePNG then LoadSnapShot gives back every pixel, transparent ones (top byte 0x01) included.
TEST_F(DllPictures, SavePngThenLoadIsExact) {
    PatternWindow win(60, 70, kW, kH, "Veskar png");
    std::vector<uint32_t> pixels(static_cast<size_t>(kW) * kH);
    for (int i = 0; i < kW * kH; ++i) pixels[i] = static_cast<uint32_t>((i * 2654435761u) >> 8) & 0xFFFFFF;
    win.show(pixels);
    api.SetHWnd(win.hwnd(), 1);
    ASSERT_EQ(api.SnapShot(0, 0, kW - 1, kH - 1, 1), 1);
    for (int c = 0; c < kW; c += 3) {
        const int v = api.VxGetPixel(c, c % kH, 1);
        ASSERT_TRUE(api.VxSetPixel(c, c % kH, v | 0x01000000, 1));
    }
    const std::vector<uint32_t> shot = slotPixels(api, 1);
    ASSERT_EQ(api.SavePNG(1, "shot"), 1) << lastError();
    ASSERT_EQ(api.SavePNG(1, "shot"), 1);
    EXPECT_NE(GetFileAttributesA("shot2.png"), INVALID_FILE_ATTRIBUTES);
    const std::string bytes = readFile("shot.png");
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    ASSERT_EQ(api.LoadSnapShot("shot.png", 2), 1) << lastError();
    EXPECT_EQ(slotPixels(api, 2), shot);
    EXPECT_EQ(api.VxGetPixel(kW, 0, 2), -1);
    EXPECT_EQ(api.SavePNG(7, "empty"), 0);
    EXPECT_EQ(GetFileAttributesA("empty.png"), INVALID_FILE_ATTRIBUTES);
}

// SaveBMP then LoadSnapShot: the file is as wide as its rows (a multiple of 4 pixels, filled with
// black), and the snapshot's own columns come back exactly.
TEST_F(DllPictures, SaveBmpThenLoadIsExactOnTheColumns) {
    PatternWindow win(60, 70, kW, kH, "Veskar bmp");
    std::vector<uint32_t> pixels(static_cast<size_t>(kW) * kH);
    for (int i = 0; i < kW * kH; ++i) pixels[i] = static_cast<uint32_t>((i * 40503u) & 0xFFFFFF);
    win.show(pixels);
    api.SetHWnd(win.hwnd(), 0);
    const POINT offset = clientOffset(win.hwnd());
    ASSERT_EQ(api.SnapShot(offset.x, offset.y, offset.x + kW - 1, offset.y + kH - 1, 1), 1);
    const std::vector<uint32_t> shot = slotPixels(api, 1);
    ASSERT_EQ(api.SaveBMP(1, "shot"), 1);
    ASSERT_EQ(api.LoadSnapShot("shot.bmp", 2), 1) << lastError();
    const int padded = (kW + 3) / 4 * 4;
    const std::vector<uint32_t> loaded = slotPixels(api, 2);
    ASSERT_EQ(loaded.size(), static_cast<size_t>(padded) * kH);
    for (int r = 0; r < kH; ++r) {
        for (int c = 0; c < kW; ++c)
            ASSERT_EQ(loaded[static_cast<size_t>(r) * padded + c], shot[static_cast<size_t>(r) * kW + c])
                << c << "," << r;
        for (int c = kW; c < padded; ++c) ASSERT_EQ(loaded[static_cast<size_t>(r) * padded + c], 0u);
    }
    // The loaded slot is a capture of the window's whole area at (0, 0): searches report window points.
    const uint32_t target = shot[static_cast<size_t>(3) * kW + 5];
    int x = 0, y = 0;
    ASSERT_EQ(api.ColorPixelSearch(&x, &y, static_cast<int>(target), 2), 1);
    EXPECT_EQ(api.VxGetPixel(x, y, 2), static_cast<int>(target));
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// How much more memory the process held while `body` ran than before it, in bytes: the working set
// sampled every millisecond, and the rise of the peak working set (which a short spike between two
// samples still leaves behind when it sets a new peak).
template <class F>
long long workingSetGrowth(F&& body) {
    auto counters = [] {
        PROCESS_MEMORY_COUNTERS c{};
        c.cb = sizeof c;
        GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
        return c;
    };
    const PROCESS_MEMORY_COUNTERS before = counters();
    std::atomic<bool> done{false};
    std::atomic<long long> highest{static_cast<long long>(before.WorkingSetSize)};
    std::thread sampler([&] {
        while (!done) {
            const long long now = static_cast<long long>(counters().WorkingSetSize);
            if (now > highest) highest = now;
            Sleep(1);
        }
    });
    body();
    done = true;
    sampler.join();
    const PROCESS_MEMORY_COUNTERS after = counters();
    const long long sampled = std::max<long long>(highest, static_cast<long long>(after.WorkingSetSize)) -
                              static_cast<long long>(before.WorkingSetSize);
    const long long peakRise =
        static_cast<long long>(after.PeakWorkingSetSize) - static_cast<long long>(before.PeakWorkingSetSize);
    return std::max(sampled, peakRise);
}

// A GIF of 438 bytes declaring 18185 x 17993 pixels and a small PNG declaring 30000 x 30000 are
// refused from their headers: GDI+ never opens them (Wine's decodes a whole GIF as it opens it), and
// the process grows by less than 10 MB.
TEST_F(DllPictures, HugeDeclaredSizesAreRefusedWithoutTakingMemory) {
    struct Bomb {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    const Bomb bombs[] = {
        {"bomb.gif", vxtest::GifDeclaring(18185, 17993), "the picture is 18185 x 17993 pixels (327202705)"},
        {"bomb.png", vxtest::PngDeclaring(30000, 30000), "the picture is 30000 x 30000 pixels"},
        {"bomb.jpg", vxtest::JpegDeclaring(20000, 20000), "the picture is 20000 x 20000 pixels (400000000)"},
    };
    ASSERT_EQ(bombs[0].bytes.size(), 438u);
    for (const Bomb& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        writeFile(bomb.name, bomb.bytes);
        const long long growth = workingSetGrowth([&] { EXPECT_EQ(api.LoadSnapShot(bomb.name, 3), 0); });
        EXPECT_LT(growth, 10ll * 1000 * 1000);
        EXPECT_NE(lastError().find(bomb.reason), std::string::npos) << lastError();
        int size = -1;
        EXPECT_EQ(api.GetRawData(3, &size), nullptr);
    }
    EXPECT_EQ(api.SetPictureLimit(-5), -1);
    EXPECT_NE(lastError().find("SetPictureLimit(-5) : the limit is a number of pixels"), std::string::npos)
        << lastError();
    EXPECT_EQ(api.SetPictureLimit(18185 * 17993), 67108864);
    EXPECT_EQ(api.SetPictureLimit(0), 18185 * 17993);
    EXPECT_EQ(api.SetPictureLimit(0), 67108864);
}

}  // namespace
}  // namespace dlltest
