// SaveBMP: the file's bytes (built in memory through a sink), the numbered free names, refused names,
// short writes and the traces.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <fstream>
#include <vector>

#include "output/bmp_output.h"
#include "output/free_name.h"
#include "support/decode_output.h"
#include "support/lib_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Keeps what it is given; with `limit`, every write from the `shortFrom`-th on takes only `limit` bytes.
struct MemorySink : vx::ByteSink {
    size_t write(const void* data, size_t size) override {
        ++writes;
        const size_t taken = writes >= shortFrom && size > limit ? limit : size;
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + taken);
        return taken;
    }
    Bytes bytes;
    int writes = 0;
    int shortFrom = INT_MAX;
    size_t limit = 0;
};

uint32_t le32(const Bytes& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
uint16_t le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// A pixel that tells its column and row apart: 0x00RRGGBB with red = row, blue = column.
uint32_t marked(int c, int r) { return static_cast<uint32_t>(0x100000 * (r + 1) | 0x004000 | (c + 1) * 3); }

class SaveBmp : public vxtest::LibTest {
  protected:
    Bytes bytesOf(const vx::CSnapShot& slot) {
        MemorySink sink;
        vx::writeBmp(sink, slot);
        return sink.bytes;
    }
    // The trace without the mode change line.
    std::string messages() {
        std::string m = traceMessages();
        const size_t eol = m.find('\n');
        return m.rfind("ChangeMode(", 0) == 0 && eol != std::string::npos ? m.substr(eol + 1) : m;
    }
};

TEST_F(SaveBmp, OnePixelIsSeventyBytes) {
    const auto& slot = fillSlot(0, 0, 0, 1, 1, [](int, int) { return 0x123456u; });
    const Bytes expected = {
        'B',  'M',  70,   0,    0,  0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
        40,   0,    0,    0,    4,  0, 0, 0, 1, 0, 0,  0, 1, 0,
        32,   0,                              // size, width 4, height 1, planes, bits
        0,    0,    0,    0,    16, 0, 0, 0,  // no compression, image size
        0,    0,    0,    0,    0,  0, 0, 0, 0, 0, 0,  0, 0, 0,
        0,    0,                                           // resolutions, colours
        0x56, 0x34, 0x12, 0x00,                            // blue, green, red, top byte
        0,    0,    0,    0,    0,  0, 0, 0, 0, 0, 0,  0,  // fill to four pixels
    };
    EXPECT_EQ(bytesOf(slot), expected);
}

// Header fields and row layout for widths with and without a fill.
TEST_F(SaveBmp, HeaderAndRowsByWidth) {
    struct Case {
        int w, h;
        uint32_t rounded;
    };
    for (const Case& c : {Case{5, 2, 8}, Case{8, 3, 8}, Case{4, 1, 4}, Case{7, 5, 8}, Case{13, 1, 16}}) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const auto& slot = fillSlot(1, 10, 20, c.w, c.h, marked);
        const Bytes b = bytesOf(slot);
        const uint32_t dataSize = c.rounded * 4 * static_cast<uint32_t>(c.h);
        ASSERT_EQ(b.size(), 54 + dataSize);
        EXPECT_EQ(le32(b, 2), 54 + dataSize);
        EXPECT_EQ(le32(b, 6), 0u);
        EXPECT_EQ(le32(b, 10), 54u);
        EXPECT_EQ(le32(b, 14), 40u);
        EXPECT_EQ(le32(b, 18), c.rounded);
        EXPECT_EQ(le32(b, 22), static_cast<uint32_t>(c.h));
        EXPECT_EQ(le16(b, 26), 1);
        EXPECT_EQ(le16(b, 28), 32);
        EXPECT_EQ(le32(b, 30), 0u);
        EXPECT_EQ(le32(b, 34), dataSize);
        for (size_t at = 38; at < 54; at += 4) EXPECT_EQ(le32(b, at), 0u) << at;
        // The first row in the file is the slot's bottom row; the fill is black.
        for (int fileRow = 0; fileRow < c.h; ++fileRow) {
            const int r = c.h - 1 - fileRow;
            for (uint32_t x = 0; x < c.rounded; ++x) {
                const uint32_t want = static_cast<int>(x) < c.w ? marked(static_cast<int>(x), r) : 0u;
                ASSERT_EQ(le32(b, 54 + (fileRow * c.rounded + x) * 4), want)
                    << "file row " << fileRow << " x " << x;
            }
        }
    }
}

// A write that stores fewer bytes than asked: writing goes on to the last row, the shortfall is
// reported with the chosen path, and the result is a failure.
TEST_F(SaveBmp, ShortWriteIsReportedAndFails) {
    lib->setDebugMode(2);
    const auto& slot = fillSlot(4, 0, 0, 5, 2, marked);
    MemorySink sink;
    sink.shortFrom = 2;  // the header goes through, then each write takes only 16 bytes
    sink.limit = 16;
    EXPECT_FALSE(vx::writeBmpReported(lib->m_Tracer, 4, "/x/shot.bmp", slot, sink));
    EXPECT_EQ(sink.writes, 1 + 2 * 2);  // header, then a row and its fill for each of the 2 rows
    EXPECT_EQ(messages(), "SaveBMP(4, /x/shot.bmp) : 56 bytes saved instead of 64\n");
    EXPECT_EQ(lib->getLastErrorMsg(),
              std::string("SaveBMP(4, /x/shot.bmp) : 56 bytes saved instead of 64\n"));

    MemorySink whole;
    EXPECT_TRUE(vx::writeBmpReported(lib->m_Tracer, 4, "/x/shot.bmp", slot, whole));
    EXPECT_EQ(messages(), "SaveBMP(4, /x/shot.bmp) : 56 bytes saved instead of 64\n");
}

// A disk that fills up while the file is written: SaveBMP fails and leaves no truncated file (the
// file size limit of the process stands in for the full disk).
TEST_F(SaveBmp, FileCutShortIsRemoved) {
    fillSlot(4, 0, 0, 64, 64, marked);
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
    struct rlimit small = before;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = lib->saveBmp(4, dir.file("cut").c_str());
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(std::ifstream(dir.file("cut.bmp")).good());
    EXPECT_STREQ(lib->getLastFileName(), "");
}

// The composed name never runs past its buffer: a name that does not fit is refused.
TEST_F(SaveBmp, FreeNameStaysInItsBuffer) {
    std::string tooLong;
    const std::string base = dir.file("a");   // the folder exists, a.bmp does not
    const size_t capacity = base.size() + 5;  // room for "<base>.bmp" and the terminator
    std::vector<char> path(capacity + 8, '#');
    ASSERT_TRUE(vx::chooseFreeName(base.c_str(), ".bmp", path.data(), capacity, &tooLong));
    EXPECT_EQ(std::string(path.data()), base + ".bmp");
    std::FILE* f = std::fopen((base + ".bmp").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // "<base>2.bmp" needs one byte more than the buffer has.
    std::fill(path.begin(), path.end(), '#');
    EXPECT_FALSE(vx::chooseFreeName(base.c_str(), ".bmp", path.data(), capacity, &tooLong));
    EXPECT_EQ(tooLong, base + "2.bmp");
    for (size_t i = capacity; i < path.size(); ++i) ASSERT_EQ(path[i], '#') << i;
}

// The size fields are 32 bits wide: a snapshot whose file would not fit them is refused before
// any file is made (its pixels are never read, so a slot claiming that size is enough here).
TEST_F(SaveBmp, TooLargeForTheSizeFields) {
    lib->setDebugMode(2);
    vx::CSnapShot& s = fillSlot(8, 0, 0, 1, 1, marked);
    s.m_Width = 40000;
    s.m_Height = 30000;
    s.m_Right = 39999;
    s.m_Bottom = 29999;
    const std::string base = dir.file("huge");
    EXPECT_FALSE(lib->saveBmp(8, base.c_str()));
    EXPECT_EQ(messages(), "SaveBMP(8, " + base + ") failed : the SnapShot is too large for a BMP file\n");
    struct stat st {};
    EXPECT_NE(stat((base + ".bmp").c_str(), &st), 0);
    s.m_Width = s.m_Height = 1;
    s.m_Right = s.m_Bottom = 0;
}

class SaveBmpFile : public SaveBmp {};

// The file holds exactly the bytes built in memory; the trace names the chosen file and the area.
TEST_F(SaveBmpFile, WritesTheFileAndTracesWhere) {
    lib->setDebugMode(2);
    struct Case {
        int w, h;
        bool client;
    };
    int n = 0;
    for (const Case& c : {Case{1, 1, true}, Case{5, 2, false}, Case{8, 3, true}, Case{37, 23, true}}) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const auto& slot = fillSlot(n, 2, 3, c.w, c.h, marked, nullptr, c.client);
        const std::string base = dir.file("shot" + std::to_string(c.w) + "x" + std::to_string(c.h));
        ASSERT_TRUE(lib->saveBmp(n, base.c_str()));
        const std::string file = vxtest::readFile(base + ".bmp");
        const Bytes b(file.begin(), file.end());
        EXPECT_EQ(b, bytesOf(slot));
        const int rounded = (c.w + 3) / 4 * 4;
        vxtest::ExportForDecoding(
            base + ".bmp", "BMP", rounded, c.h, [&](int x, int y) { return x < c.w ? marked(x, y) : 0u; }, 0);
        ++n;
    }
    const std::string d = dir.path();
    EXPECT_EQ(messages(), "SaveBMP(0, " + d + "/shot1x1) saved into " + d +
                              "/shot1x1.bmp (Client area : 1 x 1)\n" + "SaveBMP(1, " + d +
                              "/shot5x2) saved into " + d + "/shot5x2.bmp (full area : 5 x 2)\n" +
                              "SaveBMP(2, " + d + "/shot8x3) saved into " + d +
                              "/shot8x3.bmp (Client area : 8 x 3)\n" + "SaveBMP(3, " + d +
                              "/shot37x23) saved into " + d + "/shot37x23.bmp (Client area : 37 x 23)\n");
    EXPECT_TRUE(desk->messageBoxes.empty());
}

// Existing names are skipped: x.bmp, x2.bmp, x3.bmp, ...; the number 1 is never used, the extension
// is always appended, and a folder of that name counts as taken.
TEST_F(SaveBmpFile, NumberedFreeNames) {
    fillSlot(0, 0, 0, 2, 2, marked);
    auto touch = [&](const std::string& name) {
        std::FILE* f = std::fopen(dir.file(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    };
    struct Case {
        std::vector<std::string> present;
        std::vector<std::string> folders;
        std::string base, chosen;
    };
    const std::vector<Case> cases = {
        {{}, {}, "a", "a.bmp"},
        {{"b.bmp"}, {}, "b", "b2.bmp"},
        {{"shot.bmp", "shot2.bmp", "shot1.bmp"}, {}, "shot", "shot3.bmp"},
        {{"c1.bmp"}, {}, "c", "c.bmp"},
        {{"d.jpg", "d.BMP"}, {}, "d", "d.bmp"},
        {{}, {"e.bmp"}, "e", "e2.bmp"},
        {{}, {}, "f.bmp", "f.bmp.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        for (const auto& p : c.present) touch(p);
        for (const auto& f : c.folders) ASSERT_EQ(mkdir(dir.file(f).c_str(), 0700), 0);
        ASSERT_TRUE(lib->saveBmp(0, dir.file(c.base).c_str()));
        EXPECT_EQ(vxtest::readFile(dir.file(c.chosen)).size(), 54u + 4 * 4 * 2);
    }
    // The present files were left alone.
    EXPECT_EQ(vxtest::readFile(dir.file("shot.bmp")), "");
    EXPECT_EQ(vxtest::readFile(dir.file("shot2.bmp")), "");
}

TEST_F(SaveBmpFile, UncreatableFileIsRefused) {
    lib->setDebugMode(2);
    fillSlot(2, 0, 0, 3, 3, marked);
    const std::string base = dir.file("missing/shot");
    EXPECT_FALSE(lib->saveBmp(2, base.c_str()));
    EXPECT_EQ(messages(), "SaveBMP(2, " + base + ") failed : can't create " + base + ".bmp\n");
    struct stat st {};
    EXPECT_NE(stat(dir.file("missing").c_str(), &st), 0);
    ASSERT_EQ(desk->messageBoxes.size(), 1u);
    EXPECT_EQ(desk->messageBoxes[0].caption, "DEBUG");
}

// Names of up to 1023 bytes (with the extension) are written; longer ones are refused like a file
// that cannot be created, also when only a numbered candidate is too long.
TEST_F(SaveBmpFile, LongNames) {
    lib->setDebugMode(2);
    fillSlot(1, 0, 0, 2, 1, marked);
    const std::string folder = vxtest::MakeDeepFolder(dir.path(), 1023, 8);  // "<folder>/shot.bmp"
    ASSERT_FALSE(folder.empty());
    const std::string base = folder + "/shot";
    ASSERT_EQ(base.size() + 4, 1023u);
    ASSERT_TRUE(lib->saveBmp(1, base.c_str()));
    EXPECT_EQ(vxtest::readFile(base + ".bmp").size(), 54u + 16);
    // Now "<base>2.bmp" would take 1024 bytes and a terminator.
    EXPECT_FALSE(lib->saveBmp(1, base.c_str()));
    const std::string huge = dir.file(std::string(5000, 'n'));
    EXPECT_FALSE(lib->saveBmp(1, huge.c_str()));
    EXPECT_EQ(messages(), "SaveBMP(1, " + base + ") saved into " + base + ".bmp (Client area : 2 x 1)\n" +
                              "SaveBMP(1, " + base + ") failed : can't create " + base + "2.bmp\n" +
                              "SaveBMP(1, " + huge + ") failed : can't create " + huge + ".bmp\n");
}

// A bad snapshot number or a missing name: both messages, false, and no file.
TEST_F(SaveBmpFile, RefusedArguments) {
    lib->setDebugMode(2);
    fillSlot(6, 0, 0, 2, 2, marked);
    const std::string base = dir.file("shot");
    struct Case {
        int n;
        const char* name;
        std::string trace;
    };
    const std::vector<Case> cases = {
        {-1, base.c_str(),
         "SaveBMP : The SnapShot N\xB0-1 do not exist\nSaveBMP(-1, " + base +
             ") : failed as SnapShot is invalid\n"},
        {1024, base.c_str(),
         "SaveBMP : The SnapShot N\xB0"
         "1024 do not exist\nSaveBMP(1024, " +
             base + ") : failed as SnapShot is invalid\n"},
        {INT_MIN, base.c_str(),
         "SaveBMP : The SnapShot N\xB0-2147483648 do not exist\nSaveBMP(-2147483648, " + base +
             ") : failed as SnapShot is invalid\n"},
        {5, base.c_str(),
         "SaveBMP : The SnapShot N\xB0"
         "5 is not properly initialized\nSaveBMP(5, " +
             base + ") : failed as SnapShot is invalid\n"},
        {5, nullptr,
         "SaveBMP : The SnapShot N\xB0"
         "5 is not properly initialized\nSaveBMP(5, (null)) : failed as SnapShot is "
         "invalid\n"},
        {6, nullptr, "SaveBMP(6, (null)) failed : no file name\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const std::string before = messages();
        EXPECT_FALSE(lib->saveBmp(c.n, c.name));
        EXPECT_EQ(messages().substr(before.size()), c.trace);
    }
    struct stat st {};
    EXPECT_NE(stat((base + ".bmp").c_str(), &st), 0);
}

}  // namespace
