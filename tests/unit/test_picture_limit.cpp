// The picture size limit of LoadSnapShot: SetPictureLimit's results and traces, the limit on every
// format, and files of a few hundred bytes declaring huge sizes refused from their headers before
// any decoder takes memory, on both picture paths (GDI+ over the recording calls, and the codecs
// libveskar.so uses).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "platform/memory/memory_desktop.h"
#include "support/lib_fixture.h"
#include "support/picture_bombs.h"

namespace {

// The process's resident set now, in bytes (/proc/self/statm, second field).
long long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// The peak resident set since resetPeak(), in bytes; -1 when the kernel does not say.
bool resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}
long long peakBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

// How much more memory `body` held at its peak than the process held before it: a decoder that
// takes memory and gives it back before returning still shows.
template <class F>
long long peakGrowth(F&& body) {
    const long long before = residentBytes();
    if (!resetPeak()) ADD_FAILURE() << "/proc/self/clear_refs can't reset the peak";
    body();
    return std::max(peakBytes(), residentBytes()) - before;
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

constexpr long long kTenMegabytes = 10ll * 1000 * 1000;

class PictureLimit : public vxtest::LibTest {
  protected:
    PictureLimit() { lib->setDebugMode(2); }
    std::string lastError() { return lib->getLastErrorMsg(); }
};

TEST_F(PictureLimit, SetPictureLimitReturnsThePreviousOneAndRefusesNegatives) {
    struct Step {
        int maxPixels, result;
        const char* traced;
    };
    const Step steps[] = {
        {100, 67108864, "SetPictureLimit(100) => 100 pixels (previous limit 67108864)"},
        {-1, -1, "SetPictureLimit(-1) : the limit is a number of pixels (0: the default, 67108864)"},
        {7, 100, "SetPictureLimit(7) => 7 pixels (previous limit 100)"},
        {0, 7, "SetPictureLimit(0) => 67108864 pixels (previous limit 7)"},
        {0x7FFFFFFF, 67108864, "SetPictureLimit(2147483647) => 2147483647 pixels (previous limit 67108864)"},
        {-2147483647 - 1, -1, "SetPictureLimit(-2147483648) : the limit is a number of pixels"},
        {0, 0x7FFFFFFF, "SetPictureLimit(0) => 67108864 pixels (previous limit 2147483647)"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.maxPixels);
        EXPECT_EQ(lib->setPictureLimit(step.maxPixels), step.result);
        EXPECT_NE(traceMessages().find(step.traced), std::string::npos) << traceMessages();
    }
    EXPECT_EQ(lib->m_Output.m_PictureLimit, vx::kDefaultPictureLimit);
    // Only the negative values are errors.
    EXPECT_NE(lastError().find("SetPictureLimit(-2147483648)"), std::string::npos) << lastError();
}

// The limit counts pixels (width x height) and takes a picture of exactly that many: BMP through our
// reader, PNG through GDI+.
TEST_F(PictureLimit, EveryFormatIsHeldToTheLimit) {
    fillSlot(0, 0, 0, 4, 3, [](int c, int r) { return static_cast<uint32_t>(0x010203 * (c + 4 * r)); });
    ASSERT_TRUE(lib->saveBmp(0, dir.file("p").c_str()));
    ASSERT_EQ(lib->savePng(0, dir.file("p").c_str()), 1) << lastError();
    for (const char* name : {"p.bmp", "p.png"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        lib->setPictureLimit(11);
        EXPECT_EQ(lib->loadSnapShot(path.c_str(), 5), 0);
        EXPECT_NE(
            lastError().find("failed : the picture is 4 x 3 pixels (12), more than the limit of 11 pixels "
                             "that SetPictureLimit sets"),
            std::string::npos)
            << lastError();
        EXPECT_EQ(lib->m_Snapshots.SnapShotTable[5].m_pPixels, nullptr);
        lib->setPictureLimit(12);
        EXPECT_EQ(lib->loadSnapShot(path.c_str(), 5), 1) << lastError();
        EXPECT_EQ(lib->m_Snapshots.SnapShotTable[5].m_Width, 4);
        lib->m_Snapshots.SnapShotTable[5].release();
    }
}

struct Bomb {
    const char* name;
    std::string bytes;
    const char* reason;
};

std::vector<Bomb> Bombs() {
    return {
        {"bomb.gif", vxtest::GifDeclaring(18185, 17993), "the picture is 18185 x 17993 pixels (327202705)"},
        {"bomb.png", vxtest::PngDeclaring(30000, 30000), "the picture is 30000 x 30000 pixels"},
        {"bomb.jpg", vxtest::JpegDeclaring(20000, 20000), "the picture is 20000 x 20000 pixels (400000000)"},
        // Within the slot's limits but above the picture limit by one row.
        {"tall.png", vxtest::PngDeclaring(8192, 8193), "the picture is 8192 x 8193 pixels (67117056)"},
    };
}

// GDI+ is never asked to open a file whose header declares too much: some versions decode the whole
// picture as they open it.
TEST_F(PictureLimit, HugeDeclaredSizesAreRefusedBeforeGdiPlusOpensTheFile) {
    for (const Bomb& bomb : Bombs()) {
        SCOPED_TRACE(bomb.name);
        const std::string path = dir.file(bomb.name);
        writeBytes(path, bomb.bytes);
        desk->imaging.calls.clear();
        const long long growth = peakGrowth([&] { EXPECT_EQ(lib->loadSnapShot(path.c_str(), 2), 0); });
        EXPECT_LT(growth, kTenMegabytes);
        EXPECT_NE(lastError().find(bomb.reason), std::string::npos) << lastError();
        for (const std::string& call : desk->imaging.calls) EXPECT_NE(call, "createBitmapFromFile");
        EXPECT_EQ(lib->m_Snapshots.SnapShotTable[2].m_pPixels, nullptr);
    }
    EXPECT_EQ(std::string(vxtest::GifDeclaring(18185, 17993)).size(), 438u);
}

// The same files through libpng, libjpeg-turbo and giflib, as libveskar.so reads them.
TEST(PictureLimitCodecs, HugeDeclaredSizesAreRefusedBeforeTheCodecsDecode) {
    vxtest::TempDir dir;
    vx::MemoryDesktop lean;
    vx::Library lib(lean.platform(), dir.file("TRACER.TXT"));
    lib.setDebugMode(2);
    for (const Bomb& bomb : Bombs()) {
        SCOPED_TRACE(bomb.name);
        const std::string path = dir.file(bomb.name);
        writeBytes(path, bomb.bytes);
        const long long growth = peakGrowth([&] { EXPECT_EQ(lib.loadSnapShot(path.c_str(), 2), 0); });
        EXPECT_LT(growth, kTenMegabytes);
        EXPECT_NE(std::string(lib.getLastErrorMsg()).find(bomb.reason), std::string::npos)
            << lib.getLastErrorMsg();
    }
    // Raised above the declared size, the codec is reached and tells what is wrong with the file.
    lib.setPictureLimit(0x7FFFFFFF);
    const std::string path = dir.file("small.gif");
    writeBytes(path, vxtest::GifDeclaring(300, 200));
    EXPECT_EQ(lib.loadSnapShot(path.c_str(), 2), 0);
    EXPECT_NE(std::string(lib.getLastErrorMsg()).find("giflib: can't decode the GIF file"), std::string::npos)
        << lib.getLastErrorMsg();
}

}  // namespace
