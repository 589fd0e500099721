// The GDI+ session, the JPEG encoder lookup and SaveJPG on the fake imaging services (whose encoder
// writes real JPEG files).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "output/image_output.h"
#include "support/decode_output.h"
#include "support/lib_fixture.h"

namespace {

using vx::FakeImaging;

// Blocks of 16 x 16 pixels of one colour (a JPEG encoder keeps those nearly exact), so that a
// decoder can tell the top from the bottom and the left from the right.
uint32_t blocks(int c, int r) {
    static const uint32_t kColors[] = {0xE02010, 0x20C040, 0x2040E0, 0xF0F0F0, 0x101010, 0xE0E020};
    return kColors[(c / 16 + 3 * (r / 16)) % 6];
}

// What a decoder must see of `blocks`: colours drift where blocks meet (the encoder halves the
// colour resolution), so two pixels on each side of a boundary are not checked.
uint32_t blockInteriors(int c, int r) {
    auto nearEdge = [](int v) { return v % 16 < 2 || v % 16 >= 14; };
    return nearEdge(c) || nearEdge(r) ? vxtest::kAnyPixel : blocks(c, r);
}

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

void* noMemory(size_t) { return nullptr; }

class Gdiplus : public vxtest::LibTest {
  protected:
    FakeImaging& imaging() { return desk->imaging; }
    // The JPEG encoder's index in the list, its class id put in jpegClsid (unchanged when none).
    int findJpeg() { return desk->pictures.findEncoder(u"image/jpeg", &jpegClsid); }
    vx::Guid jpegClsid;
    int count(const std::string& call) {
        int n = 0;
        for (const auto& c : imaging().calls) n += c == call;
        return n;
    }
    // The trace without the mode change line.
    std::string messages() {
        std::string m = traceMessages();
        const size_t eol = m.find('\n');
        return m.rfind("ChangeMode(", 0) == 0 && eol != std::string::npos ? m.substr(eol + 1) : m;
    }
};

TEST_F(Gdiplus, SessionOpensOnceAndEnds) {
    EXPECT_EQ(desk->pictures.sessionToken(), 0u);
    lib->stopGdiplus();  // nothing to end: no call
    EXPECT_TRUE(imaging().calls.empty());
    lib->startGdiplus();
    const uintptr_t token = desk->pictures.sessionToken();
    EXPECT_NE(token, 0u);
    lib->startGdiplus();
    EXPECT_EQ(desk->pictures.sessionToken(), token);
    EXPECT_EQ(imaging().liveSessions(), 1);
    lib->stopGdiplus();
    EXPECT_EQ(desk->pictures.sessionToken(), 0u);
    EXPECT_EQ(imaging().liveSessions(), 0);
    lib->stopGdiplus();
    EXPECT_EQ(imaging().calls, (std::vector<std::string>{"startup", "shutdown"}));
    EXPECT_TRUE(imaging().misuse.empty());
}

TEST_F(Gdiplus, FailedStartLeavesNoSession) {
    imaging().failAfter(FakeImaging::Op::Startup);
    lib->startGdiplus();
    EXPECT_EQ(desk->pictures.sessionToken(), 0u);
    lib->stopGdiplus();
    EXPECT_EQ(count("shutdown"), 0);
}

// At unload the open session ends while the trace file is still open; without a session there is
// no imaging call at all.
TEST_F(Gdiplus, UnloadEndsTheSessionBeforeTheTraceFileCloses) {
    lib->setDebugMode(2);
    lib->startGdiplus();
    vx::Library* raw = lib.get();
    bool traceOpen = false;
    imaging().onShutdown = [&] { traceOpen = raw->m_Tracer.m_pOpenedFile != nullptr; };
    lib.reset();
    EXPECT_EQ(count("shutdown"), 1);
    EXPECT_TRUE(traceOpen);
    EXPECT_EQ(imaging().liveSessions(), 0);

    desk->imaging.calls.clear();
    auto other = std::make_unique<vx::Library>(desk->platform(), dir.file("OTHER.TXT"));
    other.reset();
    EXPECT_TRUE(imaging().calls.empty());
}

// At process exit the imaging module has already been detached: the token is dropped without a
// call, and the destruction that follows has nothing left to end.
TEST_F(Gdiplus, ProcessExitLeavesTheImagingModuleAlone) {
    lib->startGdiplus();
    ASSERT_NE(desk->pictures.sessionToken(), 0u);
    lib->processDetach(true);
    EXPECT_EQ(desk->pictures.sessionToken(), 0u);
    lib.reset();
    EXPECT_EQ(count("shutdown"), 0);
}

// GDI+ that cannot be loaded: each call that needs it fails with a traced error, creates no file
// and asks nothing more of the imaging services.
TEST_F(Gdiplus, MissingImagingIsATracedFailure) {
    lib->setDebugMode(2);
    imaging().missing = true;
    fillSlot(2, 0, 0, 20, 10, [](int, int) { return 0x123456u; });
    const std::string base = dir.file("shot");
    lib->startGdiplus();
    EXPECT_FALSE(lib->saveJpg(2, base.c_str(), 90));
    EXPECT_FALSE(lib->drawSnapShot(2));
    EXPECT_EQ(messages(),
              "StartGDIplus : GDI+ can't be loaded from the system folder\n"
              "SaveJPG(2, " +
                  base +
                  ") failed : GDI+ can't be loaded from the system folder\n"
                  "DrawSnapShot(2) failed : GDI+ can't be loaded from the system folder\n");
    EXPECT_FALSE(exists(base + ".jpg"));
    EXPECT_EQ(desk->pictures.sessionToken(), 0u);
    EXPECT_TRUE(imaging().calls.empty());
}

TEST_F(Gdiplus, FindJpegEncoderByExactMimeType) {
    lib->startGdiplus();
    EXPECT_EQ(findJpeg(), 1);  // BMP, JPEG, GIF, TIFF, PNG
    EXPECT_EQ(jpegClsid, vx::kJpegEncoderClsid);

    const vx::Guid other = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
    imaging().encoders = {{vx::kBmpEncoderClsid, u"IMAGE/JPEG", u"upper"},
                          {vx::kGifEncoderClsid, u"image/jpe", u"short"},
                          {vx::kPngEncoderClsid, u"image/jpeg2", u"long"},
                          {other, u"image/jpeg", u"mine"},
                          {vx::kJpegEncoderClsid, u"image/jpeg", u"second"}};
    EXPECT_EQ(findJpeg(), 3);
    EXPECT_EQ(jpegClsid, other);
}

// No encoder found: -1, and the class id keeps what an earlier lookup found.
TEST_F(Gdiplus, FindJpegEncoderFailures) {
    lib->startGdiplus();
    ASSERT_EQ(findJpeg(), 1);
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases = {
        {"no JPEG in the list", [&] { imaging().encoders.erase(imaging().encoders.begin() + 1); }},
        {"an empty list", [&] { imaging().encoders.clear(); }},
        {"no list size", [&] { imaging().failAfter(FakeImaging::Op::EncodersSize); }},
        {"the list not filled", [&] { imaging().failAfter(FakeImaging::Op::Encoders); }},
        {"no memory for the list", [&] { desk->pictures.m_Allocate = noMemory; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lib.reset();  // before the desktop it runs on
        desk = std::make_unique<vx::FakeDesktop>();
        lib = std::make_unique<vx::Library>(desk->platform(), dir.file("TRACER.TXT"));
        lib->startGdiplus();
        jpegClsid = vx::kPngEncoderClsid;
        c.arrange();
        EXPECT_EQ(findJpeg(), -1);
        EXPECT_EQ(jpegClsid, vx::kPngEncoderClsid);
    }
}

class SaveJpgFile : public Gdiplus {};

// A W x H snapshot becomes a W x H JPEG (no rounding of the width), upright, from a bottom-up DIB
// with the standard header; the quality is the only parameter.
TEST_F(SaveJpgFile, EncodesTheSnapshot) {
    lib->setDebugMode(2);
    fillSlot(5, 4, 6, 37, 23, blocks);
    const std::string base = dir.file("shot");
    ASSERT_TRUE(lib->saveJpg(5, base.c_str(), 100));
    const std::string file = vxtest::readFile(base + ".jpg");
    ASSERT_GT(file.size(), 100u);
    EXPECT_EQ(static_cast<unsigned char>(file[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(file[1]), 0xD8);
    vxtest::ExportForDecoding(base + ".jpg", "JPEG", 37, 23, blockInteriors, 12);

    const vx::BitmapInfoHeader& h = imaging().lastHeader;
    EXPECT_EQ(h.m_BiSize, 40u);
    EXPECT_EQ(h.m_BiWidth, 37);
    EXPECT_EQ(h.m_BiHeight, 23);
    EXPECT_EQ(h.m_BiPlanes, 1);
    EXPECT_EQ(h.m_BiBitCount, 32);
    EXPECT_EQ(h.m_BiCompression, 0u);
    EXPECT_EQ(h.m_BiSizeImage, 37u * 4 * 23);
    EXPECT_EQ(h.m_BiXPelsPerMeter, 0);
    EXPECT_EQ(h.m_BiClrUsed, 0u);
    ASSERT_EQ(imaging().saves.size(), 1u);
    const FakeImaging::Save& s = imaging().saves[0];
    EXPECT_EQ(s.path, base + ".jpg");
    EXPECT_EQ(s.encoder, vx::kJpegEncoderClsid);
    EXPECT_EQ(s.parameterCount, 1u);
    EXPECT_TRUE(s.hasQuality);
    EXPECT_EQ(s.quality, 100);

    EXPECT_EQ(messages(), "SaveJPG(5, " + base + ") saved into " + base + ".jpg (Client area : 37 x 23)\n");
    // The session stays open; everything else is given back.
    EXPECT_NE(desk->pictures.sessionToken(), 0u);
    EXPECT_EQ(imaging().liveImages(), 0);
    EXPECT_TRUE(imaging().misuse.empty());
    EXPECT_EQ(imaging().calls,
              (std::vector<std::string>{"startup", "createBitmapFromGdiDib", "imageEncodersSize",
                                        "imageEncoders", "saveImageToFile", "disposeImage"}));
}

TEST_F(SaveJpgFile, WholeWindowAreaAndQualities) {
    lib->setDebugMode(2);
    fillSlot(0, 0, 0, 48, 32, blocks, nullptr, false);
    std::vector<int> qualities = {0, 1, 75, 100, -5, 1000, INT_MIN, INT_MAX};
    for (int q : qualities) ASSERT_TRUE(lib->saveJpg(0, dir.file("q").c_str(), q)) << q;
    ASSERT_EQ(imaging().saves.size(), qualities.size());
    for (size_t i = 0; i < qualities.size(); ++i) {
        EXPECT_EQ(imaging().saves[i].quality, qualities[i]);
        EXPECT_EQ(imaging().saves[i].parameterCount, 1u);
    }
    vxtest::ExportForDecoding(dir.file("q4.jpg"), "JPEG", 48, 32, blockInteriors, 12);  // quality 100
    EXPECT_EQ(count("startup"), 1);
    EXPECT_NE(messages().find("SaveJPG(0, " + dir.file("q") + ") saved into " + dir.file("q8.jpg") +
                              " (full area : 48 x 32)\n"),
              std::string::npos);
}

TEST_F(SaveJpgFile, NumberedFreeNames) {
    fillSlot(1, 0, 0, 4, 4, blocks);
    auto touch = [&](const std::string& name) {
        std::FILE* f = std::fopen(dir.file(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    };
    for (const char* name : {"shot.jpg", "shot1.jpg", "shot.bmp", "shot2.bmp"}) touch(name);
    ASSERT_TRUE(lib->saveJpg(1, dir.file("shot").c_str(), 90));
    ASSERT_TRUE(lib->saveJpg(1, dir.file("shot").c_str(), 90));
    ASSERT_TRUE(lib->saveJpg(1, dir.file("x.jpg").c_str(), 90));
    ASSERT_EQ(imaging().saves.size(), 3u);
    EXPECT_EQ(imaging().saves[0].path, dir.file("shot2.jpg"));
    EXPECT_EQ(imaging().saves[1].path, dir.file("shot3.jpg"));
    EXPECT_EQ(imaging().saves[2].path, dir.file("x.jpg.jpg"));
    EXPECT_EQ(vxtest::readFile(dir.file("shot.jpg")), "");
    EXPECT_GT(vxtest::readFile(dir.file("shot3.jpg")).size(), 0u);
}

// A bad number or a missing name: both messages, false, no file and no session.
TEST_F(SaveJpgFile, RefusedArguments) {
    lib->setDebugMode(2);
    fillSlot(6, 0, 0, 2, 2, blocks);
    const std::string base = dir.file("shot");
    const std::string missing = dir.file("missing/shot");
    struct Case {
        int n;
        const char* name;
        std::string trace;
    };
    const std::vector<Case> cases = {
        {-7, base.c_str(),
         "SaveJPG : The SnapShot N\xB0-7 do not exist\nSaveJPG(-7, " + base +
             ") : failed as SnapShot is invalid\n"},
        {INT_MAX, base.c_str(),
         "SaveJPG : The SnapShot N\xB0"
         "2147483647 do not exist\nSaveJPG(2147483647, " +
             base + ") : failed as SnapShot is invalid\n"},
        {1023, base.c_str(),
         "SaveJPG : The SnapShot N\xB0"
         "1023 is not properly initialized\nSaveJPG(1023, " +
             base + ") : failed as SnapShot is invalid\n"},
        {6, nullptr, "SaveJPG(6, (null)) failed : no file name\n"},
        {6, missing.c_str(),
         "SaveJPG(6, " + dir.file("missing/shot") + ") failed : can't create " +
             dir.file("missing/shot.jpg") + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const std::string before = messages();
        EXPECT_FALSE(lib->saveJpg(c.n, c.name, 80));
        EXPECT_EQ(messages().substr(before.size()), c.trace);
    }
    EXPECT_FALSE(exists(base + ".jpg"));
    EXPECT_TRUE(imaging().calls.empty());
}

// Mended: when the imaging services fail, SaveJPG says so and leaves no empty file behind.
TEST_F(SaveJpgFile, ImagingFailuresAreReported) {
    const std::string base = dir.file("shot");
    const std::string path = base + ".jpg";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no session", [&] { imaging().failAfter(FakeImaging::Op::Startup); },
         "failed : no image to encode into " + path + " (status 18)"},
        {"no image", [&] { imaging().failAfter(FakeImaging::Op::CreateBitmap); },
         "failed : no image to encode into " + path + " (status 3)"},
        {"no JPEG encoder", [&] { imaging().encoders.erase(imaging().encoders.begin() + 1); },
         "failed : can't encode " + path + " (status 13)"},
        {"the save refused", [&] { imaging().failAfter(FakeImaging::Op::Save); },
         "failed : can't encode " + path + " (status 7)"},
        {"the name not converted", [&] { desk->failAfter(vx::FakeDesktop::Op::AnsiToWide); },
         "failed : can't convert the name of " + path + " (status 2)"},
        {"no memory for the copy", [&] { desk->pictures.m_Allocate = noMemory; },
         "failed : not enough memory to encode " + path + " (status 3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lib.reset();  // before the desktop it runs on
        desk = std::make_unique<vx::FakeDesktop>();
        std::remove(dir.file("TRACER.TXT").c_str());
        lib = std::make_unique<vx::Library>(desk->platform(), dir.file("TRACER.TXT"));
        lib->setDebugMode(2);
        fillSlot(2, 0, 0, 20, 10, blocks);
        c.arrange();
        EXPECT_FALSE(lib->saveJpg(2, base.c_str(), 90));
        EXPECT_EQ(messages(), "SaveJPG(2, " + base + ") saved into " + path +
                                  " (Client area : 20 x 10)\nSaveJPG(2, " + base + ") " + c.error + "\n");
        EXPECT_FALSE(exists(path));
        EXPECT_EQ(imaging().liveImages(), 0);
        EXPECT_TRUE(imaging().misuse.empty());
    }
}

// The name reaches the encoder with a terminator however long it is, and nothing of a longer
// earlier name is left behind it.
TEST_F(SaveJpgFile, WideNameAlwaysEnds) {
    fillSlot(3, 0, 0, 8, 8, blocks);
    const std::string folder = vxtest::MakeDeepFolder(dir.path(), 1023, 8);  // "<folder>/shot.jpg"
    ASSERT_FALSE(folder.empty());
    const std::string longBase = folder + "/shot";
    ASSERT_TRUE(lib->saveJpg(3, longBase.c_str(), 90));
    ASSERT_TRUE(lib->saveJpg(3, dir.file("s").c_str(), 90));
    const std::string shortPath = dir.file("s.jpg");
    ASSERT_EQ(imaging().saves.size(), 2u);
    EXPECT_EQ(imaging().saves[0].path, longBase + ".jpg");
    EXPECT_EQ(imaging().saves[1].path, shortPath);
    EXPECT_TRUE(imaging().misuse.empty());
    EXPECT_GT(vxtest::readFile(longBase + ".jpg").size(), 0u);
}

TEST_F(SaveJpgFile, SessionReopensAfterStop) {
    fillSlot(0, 0, 0, 3, 3, blocks);
    lib->startGdiplus();
    ASSERT_TRUE(lib->saveJpg(0, dir.file("a").c_str(), 50));
    EXPECT_EQ(count("startup"), 1);
    lib->stopGdiplus();
    ASSERT_TRUE(lib->saveJpg(0, dir.file("a").c_str(), 50));
    EXPECT_EQ(count("startup"), 2);
    EXPECT_NE(desk->pictures.sessionToken(), 0u);
    EXPECT_EQ(imaging().liveSessions(), 1);
}

}  // namespace
