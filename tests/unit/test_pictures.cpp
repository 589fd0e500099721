// LoadSnapShot and SavePNG on the test desktop: the BMP reader over hand-made bytes, the slot it
// fills, files written by independent encoders (tests/pictures/make_pictures.py, run by ctest
// before this binary, into the folder VX_PICTURE_DIR names), broken files, round trips, traces.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "output/image_output.h"
#include "snapshot/bmp_reader.h"
#include "support/decode_output.h"
#include "support/lib_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low 16 bits of v little-endian at b[at] and b[at + 1]. The vector must already hold
// at + 2 bytes, because operator[] never grows it.
void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Low half first, then high half, so 0x11223344 is stored as 44 33 22 11, the byte order of every
// BMP field.
void put32(Bytes& b, size_t at, uint32_t v) {
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}

// A BMP file: `infoSize`-byte header, `bits` per pixel, `compression`, the given masks (written after
// a 40-byte header, or inside a larger one), palette and rows (stored order, each already filled).
Bytes MakeBmp(int width, int height, int bits, uint32_t compression, uint32_t infoSize,
              const std::vector<uint32_t>& masks, const std::vector<uint32_t>& palette,
              const std::vector<Bytes>& rows) {
    // Three 4-byte masks follow a 40-byte header only with compression 3. The 108- and 124-byte
    // headers hold their masks inside, so they get no extra bytes here.
    const size_t maskBytes = infoSize == 40 && compression == 3 ? 12 : 0;
    // Pixel data starts after the 14-byte file header, the info header, any masks and 4 bytes per
    // palette entry. A 1 x 1 32-bit file with a 40-byte header and no palette gives 54; a palette
    // of 2 gives 62.
    const size_t offset = 14 + infoSize + maskBytes + palette.size() * 4;
    // Zero-filled, so every header field not written below (image size, resolution, important
    // colours) reads as 0.
    Bytes b(offset);
    b[0] = 'B';
    b[1] = 'M';
    // The data offset at byte 10 tells the reader where the rows begin.
    put32(b, 10, static_cast<uint32_t>(offset));
    put32(b, 14, infoSize);
    put32(b, 18, static_cast<uint32_t>(width));
    put32(b, 22, static_cast<uint32_t>(height));
    put16(b, 26, 1);
    put16(b, 28, static_cast<uint32_t>(bits));
    put32(b, 30, compression);
    // The colour count at 46 is the palette length, 0 when there is none. The "palette" refusal
    // case later overwrites it with 300.
    put32(b, 46, static_cast<uint32_t>(palette.size()));
    // Masks always go at file offset 54. That is right after a 40-byte header (the 12 bytes
    // reserved above) or inside a V4/V5 header, where the red, green, blue and alpha masks sit.
    for (size_t i = 0; i < masks.size(); ++i) put32(b, 14 + 40 + 4 * i, masks[i]);
    // Palette entries are written as 0x00RRGGBB words, so each lands on disk as blue, green, red,
    // 0.
    for (size_t i = 0; i < palette.size(); ++i) put32(b, 14 + infoSize + maskBytes + 4 * i, palette[i]);
    // Rows are appended exactly as given. The caller supplies the 4-byte padding and the stored
    // order: bottom-up for a positive height, top-down for a negative one.
    for (const Bytes& r : rows) b.insert(b.end(), r.begin(), r.end());
    // The file size at byte 2 can only be written once the rows are in.
    put32(b, 2, static_cast<uint32_t>(b.size()));
    return b;
}

// Binary mode keeps the bytes exactly as built, and an existing file is truncated.
void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Returns the stems, not the full names, of the entries in dir that end with suffix. A folder that
// can't be opened gives an empty list, which the callers' minimum counts then fail.
std::vector<std::string> FilesEndingWith(const std::string& dir, const std::string& suffix) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            // The strict > keeps out an entry named exactly like the suffix, which would give an
            // empty stem.
            if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(n.substr(0, n.size() - suffix.size()));
        }
        closedir(d);
    }
    // readdir gives no fixed order; sorting keeps the order of fixtures, and so of failures, the
    // same from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

// The file of a fixture: NAME.* other than its .expect / .refuse companion.
std::string PictureOf(const std::string& dir, const std::string& name) {
    // Extensions are tried in this order and the first existing file wins. The .expect and .refuse
    // companions are never matched. An empty string means no picture was found.
    for (const char* ext : {".bmp", ".png", ".jpg", ".gif"}) {
        struct stat st {};
        const std::string path = dir + "/" + name + ext;
        if (stat(path.c_str(), &st) == 0) return path;
    }
    return std::string();
}

// Fixture for every picture test. It gives a library on the test desktop plus helpers to read back
// a slot's pixels.
class Pictures : public vxtest::LibTest {
  protected:
    // Mode 2 is non-zero without 0x80, so each failure stores its text and the lastError() checks
    // below have something to read.
    Pictures() { lib->setDebugMode(2); }

    // The last error the library stored.
    std::string lastError() { return lib->getLastErrorMsg(); }
    // A reference into the library's table; it sees later loads into the same slot.
    const vx::CSnapShot& slot(int n) { return lib->m_Snapshots.SnapShotTable[n]; }
    // Pixels are row-major with m_Width per row and no bounds check. For example at(4, 2, 1) on a
    // 3-wide slot reads index 1 * 3 + 2 = 5.
    uint32_t at(int n, int x, int y) {
        return slot(n).m_pPixels[static_cast<size_t>(y) * slot(n).m_Width + x];
    }
};

// ---- the BMP reader over hand-made files ----

TEST_F(Pictures, Bmp16BitRgbIs555AndStretched) {
    // 0x7FFF white, 0x001F blue, 0x03E0 green, 0x4210 (16 of 31 in each channel).
    Bytes row(8);
    // Each value is a 5-5-5 pixel (red in bits 10-14, green 5-9, blue 0-4), and the top bit is
    // unused.
    put16(row, 0, 0x7FFF);
    put16(row, 2, 0x001F);
    put16(row, 4, 0x03E0);
    put16(row, 6, 0x4210);
    const std::string path = dir.file("rgb555.bmp");
    WriteFile(path, MakeBmp(4, 1, 16, 0, 40, {}, {}, {row}));
    ASSERT_EQ(lib->loadSnapShot(path.c_str(), 2), 1) << lastError();
    // Each 5-bit channel is scaled to 0-255, so 31 becomes 255 and white stays exactly white.
    EXPECT_EQ(at(2, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(at(2, 1, 0), 0x0000FFu);
    EXPECT_EQ(at(2, 2, 0), 0x00FF00u);
    EXPECT_EQ(at(2, 3, 0), 0x848484u);  // 16 * 255 / 31 = 131.6
}

TEST_F(Pictures, BitfieldsWithA40ByteHeaderHaveNoAlpha) {
    // Masks after the 40-byte header: red, green, blue; the top byte is not alpha there.
    Bytes row(4);
    put32(row, 0, 0x00112233);
    const std::string path = dir.file("fields40.bmp");
    // With a 40-byte header and compression 3, MakeBmp reserves 12 bytes for these three masks.
    // The pixel 0x00112233 is stored as bytes 33 22 11 00.
    WriteFile(path, MakeBmp(1, 1, 32, 3, 40, {0x0000FF00, 0x00FF0000, 0xFF000000}, {}, {row}));
    ASSERT_EQ(lib->loadSnapShot(path.c_str(), 0), 1) << lastError();
    EXPECT_EQ(at(0, 0, 0), 0x221100u);  // red from bits 8-15, green 16-23, blue 24-31
}

TEST_F(Pictures, AlphaMaskOfAV4HeaderMakesTransparentPixels) {
    Bytes row(12);
    // With an alpha mask, 127 and below count as transparent and 128 and up as opaque. These two
    // pixels sit on either side of that line.
    put32(row, 0, 0x7F123456);  // alpha 127: transparent
    put32(row, 4, 0x80123456);  // alpha 128: opaque
    put32(row, 8, 0x00ABCDEF);
    const std::string path = dir.file("v4.bmp");
    WriteFile(path, MakeBmp(3, 1, 32, 3, 108, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {}, {row}));
    ASSERT_EQ(lib->loadSnapShot(path.c_str(), 0), 1) << lastError();
    // The loaded value keeps the colour and sets the top byte to 0x01 for a transparent pixel, 0
    // for an opaque one.
    EXPECT_EQ(at(0, 0, 0), 0x01123456u);
    EXPECT_EQ(at(0, 1, 0), 0x00123456u);
    // Alpha 0 is transparent too, so the third pixel also gets the 0x01 marker.
    EXPECT_EQ(at(0, 2, 0), 0x01ABCDEFu);
}

TEST_F(Pictures, RgbV5HeaderIgnoresItsAlphaMask) {
    Bytes row(4);
    put32(row, 0, 0x00123456);
    const std::string path = dir.file("v5rgb.bmp");
    // Compression 0 with a 124-byte header: the alpha mask is present but ignored. The top byte of
    // 0 does not make the pixel transparent, as it would have with compression 3.
    WriteFile(path, MakeBmp(1, 1, 32, 0, 124, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {}, {row}));
    ASSERT_EQ(lib->loadSnapShot(path.c_str(), 0), 1) << lastError();
    EXPECT_EQ(at(0, 0, 0), 0x123456u);
}

TEST_F(Pictures, OneBitRowsAndIndexesPastThePalette) {
    // 4-bit, 3 pixels: indexes 0, 1 and 5 with a palette of 2: the third reads black.
    Bytes row = {0x01, 0x50, 0, 0};
    const std::string path = dir.file("pal.bmp");
    // Height -1 stores the single row top-down. In the row bytes 0x01, 0x50 the high nibble comes
    // first, giving indexes 0, 1 and 5.
    WriteFile(path, MakeBmp(3, -1, 4, 0, 40, {}, {0x00AABBCC, 0x00112233}, {row}));
    ASSERT_EQ(lib->loadSnapShot(path.c_str(), 1), 1) << lastError();
    EXPECT_EQ(at(1, 0, 0), 0xAABBCCu);
    EXPECT_EQ(at(1, 1, 0), 0x112233u);
    EXPECT_EQ(at(1, 2, 0), 0x000000u);
}

TEST_F(Pictures, RefusedBmpHeadersInMemory) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;
    };
    Bytes row(4);
    // A valid 58-byte file, 1 x 1 at 32 bits; every case below breaks exactly one thing in it.
    const Bytes good = MakeBmp(1, 1, 32, 0, 40, {}, {}, {row});
    // Copies the good file and patches one field, 32 bits wide by default or 16 bits when wide is
    // false.
    auto with = [&](size_t at, uint32_t v, bool wide = true) {
        Bytes b = good;
        if (wide)
            put32(b, at, v);
        else
            put16(b, at, v);
        return b;
    };
    // Offsets patched: 26 planes, 28 bits per pixel, 22 height, 18 width. 0x80000000 as height is
    // the most negative int, 0xFFFFFFFF as width is -1, and 32768 is one above the 32767 side
    // limit.
    const std::vector<Case> cases = {
        {"short", Bytes(good.begin(), good.begin() + 10), "no 'BM' signature"},
        {"planes", with(26, 2, false), "planes"},
        {"bits", with(28, 2, false), "unsupported BMP depth"},
        {"height", with(22, 0x80000000u), "above the limit"},
        {"width", with(18, 0xFFFFFFFFu), "bad BMP size"},
        {"bitfields24", MakeBmp(1, 1, 24, 3, 40, {1, 2, 4}, {}, {row}), "BI_BITFIELDS with 24"},
        {"mask", MakeBmp(1, 1, 16, 3, 40, {0x10001, 0x2, 0x4}, {}, {Bytes(4)}), "bad BMP bit mask"},
        {"mask wider than pixel", MakeBmp(1, 1, 16, 3, 40, {0xF0000, 0x2, 0x4}, {}, {Bytes(4)}),
         "bad BMP bit mask"},
        {"palette",
         [&] {
             // Built with one palette entry, then the count field claims 300, more than the 256
             // that 8-bit pixels can index.
             Bytes b = MakeBmp(1, 1, 8, 0, 40, {}, {0x123456}, {Bytes(4)});
             put32(b, 46, 300);
             return b;
         }(),
         "bad BMP palette: 300 colours for 8-bit pixels"},
        {"huge", with(18, 32768), "above the limit of 32767"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vx::BmpFormat f;
        std::string why;
        // The header parser is called directly, with no slot involved. Each case must be refused,
        // and its reason text must contain the expected words.
        EXPECT_FALSE(vx::parseBmpHeaders(c.bytes.data(), c.bytes.size(), c.bytes.size(), &f, &why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

// ---- slot semantics ----

TEST_F(Pictures, TheSlotIsACaptureOfTheTargetAtTheOrigin) {
    const vx::Hwnd wnd = desk->addWindow({100, 50, 740, 530}, {108, 80, 732, 522}, "Notepad");
    // Client-only mode: the loaded picture takes the client area's top-left, (108, 80), as its
    // screen origin.
    lib->setHWnd(wnd, true);
    Bytes row(8);
    const std::string path = dir.file("two.bmp");
    WriteFile(path, MakeBmp(2, 3, 32, 0, 40, {}, {}, {row, row, row}));
    ASSERT_EQ(lib->loadSnapShot(path.c_str(), 7), 1);
    const vx::CSnapShot& s = slot(7);
    vxtest::expectFilledSlotConsistent(s);
    EXPECT_EQ(s.m_hWnd, wnd);
    EXPECT_TRUE(s.m_bClientOnly);
    // The picture sits at slot coordinates (0, 0), and Right and Bottom are inclusive, so a 2 x 3
    // picture gives 1 and 2.
    EXPECT_EQ(s.m_Left, 0);
    EXPECT_EQ(s.m_Top, 0);
    EXPECT_EQ(s.m_Right, 1);
    EXPECT_EQ(s.m_Bottom, 2);
    EXPECT_EQ(s.m_ScreenX, 108);
    EXPECT_EQ(s.m_ScreenY, 80);

    // Whole-window mode moves the origin to the window's corner, (100, 50).
    lib->setHWnd(wnd, false);
    ASSERT_EQ(lib->loadSnapShot(path.c_str(), 7), 1);
    EXPECT_FALSE(slot(7).m_bClientOnly);
    EXPECT_EQ(slot(7).m_ScreenX, 100);
    EXPECT_EQ(slot(7).m_ScreenY, 50);
}

TEST_F(Pictures, ExcludedAreasAndSearchesWorkOnALoadedPicture) {
    // 8 x 4 black with one red pixel at (6, 2); an excluded area over it hides it.
    std::vector<Bytes> rows(4, Bytes(32));
    put32(rows[1], 6 * 4, 0xFF0000);  // stored bottom-up: row 1 is y = 2
    const std::string path = dir.file("red.bmp");
    WriteFile(path, MakeBmp(8, 4, 32, 0, 40, {}, {}, rows));
    ASSERT_EQ(lib->loadSnapShot(path.c_str(), 3), 1);
    int x = 0, y = 0;
    // The search runs over the loaded slot just as over a capture and finds the one red pixel.
    EXPECT_EQ(lib->colorPixelSearch(&x, &y, 0xFF0000, 3), 1);
    EXPECT_EQ(x, 6);
    EXPECT_EQ(y, 2);
    // The area (5, 1)-(7, 3) covers (6, 2), so the same search now finds nothing.
    lib->addExcludedArea(5, 1, 7, 3);
    x = y = 0;
    EXPECT_EQ(lib->colorPixelSearch(&x, &y, 0xFF0000, 3), 0);
}

TEST_F(Pictures, TransparentPixelsFollowTheTopByteRules) {
    Bytes row(8);
    put32(row, 0, 0x00FF0000);  // alpha 0: transparent red
    put32(row, 4, 0xFF00FF00);  // opaque green
    const std::string path = dir.file("alpha.bmp");
    // A 124-byte header with compression 3 and an alpha mask, so alpha 0 marks the first pixel
    // transparent.
    WriteFile(path, MakeBmp(2, 1, 32, 3, 124, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {}, {row}));
    ASSERT_EQ(lib->loadSnapShot(path.c_str(), 0), 1);
    EXPECT_EQ(lib->vxGetPixel(0, 0, 0), 0x01FF0000);  // as stored
    EXPECT_EQ(lib->colorCount(0xFF0000, 0, 0), 0);    // an exact test compares the whole value
    EXPECT_EQ(lib->colorCount(0xFF0000, 0, 1), 1);    // a shade test looks at the channels
    // The green pixel is opaque, top byte 0, so even the exact test matches it.
    EXPECT_EQ(lib->colorCount(0x00FF00, 0, 0), 1);
}

TEST_F(Pictures, FailuresLeaveTheSlotUnchanged) {
    // Pre-fills slot 4 with value c + 10 r so that any change by a failed load shows. For instance
    // at(4, 2, 1) holds 2 + 10 = 12.
    fillSlot(4, 10, 20, 3, 2, [](int c, int r) { return static_cast<uint32_t>(c + 10 * r); });
    // The pixel buffer's address is kept to show that no failed load reallocates it.
    const uint32_t* before = slot(4).m_pPixels;
    struct Case {
        std::string file;
        int slot;
        const char* reason;
    };
    WriteFile(dir.file("junk.bin"), Bytes{'x', 'y', 'z'});
    WriteFile(dir.file("empty.bmp"), Bytes{});
    const std::vector<Case> cases = {
        {dir.file("missing.bmp"), 4, "the file does not exist"},
        {dir.file("junk.bin"), 4, "unknown picture format"},
        {dir.file("empty.bmp"), 4, "the file is empty"},
        {dir.path(), 4, "failed : can't "},  // a folder: "can't open" or "can't read the file"
        {dir.file("junk.bin"), 1024, "NoSnapShot is not in proper range [0 - 1023]"},
        {dir.file("junk.bin"), -1, "NoSnapShot is not in proper range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(lib->loadSnapShot(c.file.c_str(), c.slot), 0);
        EXPECT_NE(lastError().find(c.reason), std::string::npos) << lastError();
        // rfind with position 0 is true only when the stored message starts with "LoadSnapShot(".
        EXPECT_EQ(lastError().rfind("LoadSnapShot(", 0), 0u) << lastError();
    }
    // A null name is refused with its own message; the trace prints it as "(null)".
    EXPECT_EQ(lib->loadSnapShot(nullptr, 4), 0);
    EXPECT_NE(lastError().find("LoadSnapShot((null), 4) failed : no file name"), std::string::npos);
    EXPECT_EQ(slot(4).m_pPixels, before);
    EXPECT_EQ(slot(4).m_Left, 10);
    EXPECT_EQ(slot(4).m_Width, 3);
    EXPECT_EQ(at(4, 2, 1), 12u);
}

TEST_F(Pictures, SizesAboveTheSlotLimitAreRefusedBeforeAllocating) {
    Bytes row(4);
    const std::string path = dir.file("one.bmp");
    WriteFile(path, MakeBmp(1, 1, 32, 0, 40, {}, {}, {row}));
    // A 1 x 1 32-bit picture needs 4 bytes, so a limit of 3 bytes refuses it before any pixel
    // buffer is taken.
    lib->m_Hooks.m_MaxSlotBytes = 3;
    EXPECT_EQ(lib->loadSnapShot(path.c_str(), 0), 0);
    EXPECT_NE(lastError().find("more than a slot may hold"), std::string::npos) << lastError();

    // Through the imaging services: a scripted size, first above 32767, then above 0x7FFFFFFF bytes.
    lib->m_Hooks.m_MaxSlotBytes = vx::kMaxSlotBytes;
    const std::string png = dir.file("p.png");
    fillSlot(0, 0, 0, 2, 2, [](int, int) { return 0x123456u; });
    ASSERT_EQ(lib->savePng(0, dir.file("p").c_str()), 1) << lastError();
    // The fake imaging reports this size instead of the file's real 2 x 2. 32768 is one above the
    // side limit.
    desk->imaging.scriptedWidth = 32768;
    desk->imaging.scriptedHeight = 1;
    EXPECT_EQ(lib->loadSnapShot(png.c_str(), 1), 0);
    EXPECT_NE(lastError().find("32768 x 1 pixels, above the limit of 32767"), std::string::npos)
        << lastError();
    desk->imaging.scriptedWidth = 32767;
    // Each side is within 32767, but 32767 * 32767 * 4 = 4294705156 bytes, above the
    // 2147483647-byte slot limit.
    desk->imaging.scriptedHeight = 32767;
    EXPECT_EQ(lib->loadSnapShot(png.c_str(), 1), 0);
    EXPECT_NE(lastError().find("more than a slot may hold (2147483647 bytes)"), std::string::npos)
        << lastError();
    // After both refusals, no bitmap lock or image is left open, and the fake recorded no misuse
    // of its calls.
    EXPECT_EQ(desk->imaging.liveLocks(), 0);
    EXPECT_EQ(desk->imaging.liveImages(), 0);
    EXPECT_TRUE(desk->imaging.misuse.empty());
}

TEST_F(Pictures, ImagingFailuresAreTracedAndReleaseEverything) {
    fillSlot(0, 0, 0, 3, 3, [](int c, int r) { return static_cast<uint32_t>(0x10203 * (c + r)); });
    ASSERT_EQ(lib->savePng(0, dir.file("f").c_str()), 1) << lastError();
    const std::string png = dir.file("f.png");
    // The fake imaging fails at OpenFile, then at LockBits; each failure has its own message, and
    // nothing is left in slot 1.
    desk->imaging.failAfter(vx::FakeImaging::Op::OpenFile);
    EXPECT_EQ(lib->loadSnapShot(png.c_str(), 1), 0);
    EXPECT_NE(lastError().find("GDI+ can't read the PNG file (status 3)"), std::string::npos) << lastError();
    desk->imaging.clearFailures();
    desk->imaging.failAfter(vx::FakeImaging::Op::LockBits);
    EXPECT_EQ(lib->loadSnapShot(png.c_str(), 1), 0);
    EXPECT_NE(lastError().find("GDI+ can't decode the PNG file"), std::string::npos) << lastError();
    desk->imaging.clearFailures();
    EXPECT_EQ(slot(1).m_pPixels, nullptr);
    // With GDI+ missing, both loading a PNG and saving one fail.
    desk->imaging.missing = true;
    EXPECT_EQ(lib->loadSnapShot(png.c_str(), 1), 0);
    EXPECT_NE(lastError().find("GDI+ can't be loaded from the system folder"), std::string::npos);
    EXPECT_EQ(lib->savePng(0, dir.file("g").c_str()), 0);
    desk->imaging.missing = false;
    EXPECT_EQ(desk->imaging.liveImages(), 0);
    EXPECT_TRUE(desk->imaging.misuse.empty());
}

// ---- SavePNG ----

TEST_F(Pictures, SavePngRoundTripIsExactWithTransparency) {
    const int w = 37, h = 5;
    fillSlot(9, 4, 6, w, h, [](int c, int r) {
        // Scattered colours from two large multipliers, masked to 24 bits. Every pixel with (c +
        // r) divisible by 3 gets the 0x01 transparent marker, so the exact comparison below also
        // checks transparency.
        const uint32_t rgb = static_cast<uint32_t>((c * 7919 + r * 104729) & 0xFFFFFF);
        return (c + r) % 3 == 0 ? rgb | 0x01000000u : rgb;
    });
    ASSERT_EQ(lib->savePng(9, dir.file("round").c_str()), 1) << lastError();
    // savePng adds ".png" to the base name it is given.
    ASSERT_EQ(lib->loadSnapShot(dir.file("round.png").c_str(), 10), 1) << lastError();
    ASSERT_EQ(slot(10).m_Width, w);
    ASSERT_EQ(slot(10).m_Height, h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) ASSERT_EQ(at(10, c, r), at(9, c, r)) << c << "," << r;
}

TEST_F(Pictures, SavePngWritesOtherTopBytesOpaque) {
    // Only a top byte of exactly 0x01 means transparent. 0xFF and 0x02 are written opaque and read
    // back with top byte 0, while 0x01000001 keeps its marker.
    fillSlot(0, 0, 0, 3, 1, [](int c, int) {
        return c == 0 ? 0xFF123456u : c == 1 ? 0x02ABCDEFu : 0x01000001u;
    });
    ASSERT_EQ(lib->savePng(0, dir.file("tops").c_str()), 1);
    ASSERT_EQ(lib->loadSnapShot(dir.file("tops.png").c_str(), 1), 1);
    EXPECT_EQ(at(1, 0, 0), 0x123456u);
    EXPECT_EQ(at(1, 1, 0), 0xABCDEFu);
    EXPECT_EQ(at(1, 2, 0), 0x01000001u);
}

TEST_F(Pictures, SavePngNamesLikeSaveBmpAndNeverOverwrites) {
    fillSlot(0, 0, 0, 2, 2, [](int, int) { return 0x445566u; });
    const std::string base = dir.file("shot");
    // Three saves under one base name give shot.png, shot2.png and shot3.png; the trace names the
    // file each save wrote.
    ASSERT_EQ(lib->savePng(0, base.c_str()), 1);
    ASSERT_EQ(lib->savePng(0, base.c_str()), 1);
    ASSERT_EQ(lib->savePng(0, base.c_str()), 1);
    struct stat st {};
    EXPECT_EQ(stat((base + ".png").c_str(), &st), 0);
    EXPECT_EQ(stat((base + "2.png").c_str(), &st), 0);
    EXPECT_EQ(stat((base + "3.png").c_str(), &st), 0);
    EXPECT_NE(trace().find("SavePNG(0, " + base + ") saved into " + base + "2.png (Client area : 2 x 2)"),
              std::string::npos);
}

TEST_F(Pictures, SavePngFailuresLeaveNoFile) {
    fillSlot(0, 0, 0, 2, 2, [](int, int) { return 0x445566u; });
    // Encoding fails at Save, then at CreateFromScan0, then for want of a PNG encoder. After each,
    // no .png file may exist.
    desk->imaging.failAfter(vx::FakeImaging::Op::Save);
    const std::string base = dir.file("nofile");
    EXPECT_EQ(lib->savePng(0, base.c_str()), 0);
    EXPECT_NE(lastError().find("SavePNG(0, " + base + ") failed : can't encode " + base + ".png (status 7)"),
              std::string::npos)
        << lastError();
    struct stat st {};
    EXPECT_NE(stat((base + ".png").c_str(), &st), 0);
    desk->imaging.clearFailures();
    desk->imaging.failAfter(vx::FakeImaging::Op::CreateFromScan0);
    EXPECT_EQ(lib->savePng(0, base.c_str()), 0);
    EXPECT_NE(stat((base + ".png").c_str(), &st), 0);
    desk->imaging.clearFailures();
    desk->imaging.encoders.pop_back();  // no PNG encoder in the list
    EXPECT_EQ(lib->savePng(0, base.c_str()), 0);
    EXPECT_NE(lastError().find("GDI+ has no PNG encoder"), std::string::npos) << lastError();
    EXPECT_NE(stat((base + ".png").c_str(), &st), 0);
    // Slot 5 was never filled, so saving it is refused; a null name is refused as well.
    EXPECT_EQ(lib->savePng(5, base.c_str()), 0);
    EXPECT_NE(lastError().find("SavePNG(5, " + base + ") : failed as SnapShot is invalid"),
              std::string::npos);
    EXPECT_EQ(lib->savePng(0, nullptr), 0);
    EXPECT_EQ(desk->imaging.liveImages(), 0);
    EXPECT_TRUE(desk->imaging.misuse.empty());
}

TEST_F(Pictures, SaveBmpThenLoadIsExactOnTheSnapshotsColumns) {
    const int w = 6, h = 3;  // SaveBMP pads rows to 8 pixels of black
    fillSlot(0, 5, 5, w, h, [](int c, int r) {
        return static_cast<uint32_t>(0x010203 * (c + 1) + 0x100000 * r) | (c == 2 ? 0x01000000u : 0u);
    });
    ASSERT_EQ(lib->saveBmp(0, dir.file("saved").c_str()), true);
    // The reload is 8 wide because SaveBMP padded the rows. The padding columns must be black, 0.
    ASSERT_EQ(lib->loadSnapShot(dir.file("saved.bmp").c_str(), 1), 1) << lastError();
    ASSERT_EQ(slot(1).m_Width, 8);
    ASSERT_EQ(slot(1).m_Height, h);
    for (int r = 0; r < h; ++r) {
        // A BI_RGB 32-bit file: the fourth byte is unused, so even 0x01 reads back opaque.
        for (int c = 0; c < w; ++c) EXPECT_EQ(at(1, c, r), at(0, c, r) & 0xFFFFFFu) << c << "," << r;
        for (int c = w; c < 8; ++c) EXPECT_EQ(at(1, c, r), 0u);
    }
}

TEST_F(Pictures, TraceLines) {
    Bytes row(4);
    const std::string path = dir.file("t.bmp");
    WriteFile(path, MakeBmp(1, 1, 32, 0, 40, {}, {}, {row}));
    ASSERT_EQ(lib->loadSnapShot(path.c_str(), 3), 1);
    // The trace gives the format, the size and the count of transparent pixels.
    EXPECT_NE(trace().find("LoadSnapShot(" + path + ", 3) => BMP picture of 1 x 1 pixels (0 transparent)"),
              std::string::npos)
        << trace();
}

// The PNG that SavePNG writes, read by Pillow (tests/decode_check.py): colours and alpha.
class SavePngFile : public Pictures {};

TEST_F(SavePngFile, PillowReadsColoursAndAlpha) {
    const int w = 29, h = 6;
    auto pixel = [](int c, int r) {
        const uint32_t rgb = static_cast<uint32_t>((c * 40503 + r * 9973) & 0xFFFFFF);
        return (c * r) % 4 == 1 ? rgb | 0x01000000u : rgb;
    };
    // The same lambda fills the slot and gives the expected pixels that are handed on for the
    // outside decoder to check.
    fillSlot(2, 0, 0, w, h, pixel);
    ASSERT_EQ(lib->savePng(2, dir.file("pil").c_str()), 1);
    vxtest::ExportForDecoding(dir.file("pil.png"), "PNG", w, h, pixel, 0);
}

// ---- files written by Pillow and ImageMagick ----

TEST_F(Pictures, IndependentEncoders) {
    const char* folder = std::getenv("VX_PICTURE_DIR");
    // The folder comes from the environment; without it the test is skipped rather than failed.
    if (!folder) GTEST_SKIP() << "VX_PICTURE_DIR is not set (ctest sets it after make_pictures.py)";
    const std::vector<std::string> names = FilesEndingWith(folder, ".expect");
    // A floor on the fixture count makes an empty or half-written folder fail instead of passing
    // with nothing checked.
    ASSERT_GE(names.size(), 30u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string expect = vxtest::readFile(std::string(folder) + "/" + name + ".expect");
        ASSERT_GE(expect.size(), 16u);
        uint32_t head[4];
        // The .expect header is four 32-bit words: a fixed tag, width, height and per-channel
        // tolerance. Then come w * h expected pixels in row order. memcpy avoids reading through a
        // misaligned pointer.
        std::memcpy(head, expect.data(), 16);
        ASSERT_EQ(head[0], 0x58455856u);
        const int w = static_cast<int>(head[1]), h = static_cast<int>(head[2]),
                  tol = static_cast<int>(head[3]);
        ASSERT_EQ(expect.size(), 16u + 4u * w * h);
        const std::string file = PictureOf(folder, name);
        ASSERT_EQ(lib->loadSnapShot(file.c_str(), 11), 1) << lastError();
        ASSERT_EQ(slot(11).m_Width, w);
        ASSERT_EQ(slot(11).m_Height, h);
        int bad = 0;
        // Stops after 5 bad pixels per file so a wholly wrong picture does not flood the output.
        for (int i = 0; i < w * h && bad < 5; ++i) {
            uint32_t want;
            std::memcpy(&want, expect.data() + 16 + 4 * i, 4);
            const uint32_t got = slot(11).m_pPixels[i];
            // 0xFF000000: transparent, in a colour the format does not keep.
            const bool anyColour = want == 0xFF000000u;
            // The top byte must match exactly. For any-colour transparent pixels only that byte,
            // 1, is checked.
            bool same = anyColour ? (got >> 24) == 1 : (got >> 24) == (want >> 24);
            // Each colour channel may differ by up to tol. With tol 2, 0x80 against 0x82 passes
            // and 0x80 against 0x83 fails.
            for (int s = 0; s < 24 && same && !anyColour; s += 8)
                same = std::abs(int((got >> s) & 0xFF) - int((want >> s) & 0xFF)) <= tol;
            if (!same) {
                ++bad;
                ADD_FAILURE() << "pixel (" << i % w << ", " << i / w << "): 0x" << std::hex << got
                              << " instead of 0x" << want;
            }
        }
    }
    EXPECT_EQ(desk->imaging.liveImages(), 0);
    EXPECT_EQ(desk->imaging.liveLocks(), 0);
}

TEST_F(Pictures, BrokenFilesAreRefused) {
    const char* folder = std::getenv("VX_PICTURE_DIR");
    if (!folder) GTEST_SKIP() << "VX_PICTURE_DIR is not set (ctest sets it after make_pictures.py)";
    const std::vector<std::string> names = FilesEndingWith(folder, ".refuse");
    ASSERT_GE(names.size(), 15u);
    // Slot 11 is pre-filled with one known pixel; every refused file must leave its width and
    // value as they were.
    fillSlot(11, 0, 0, 1, 1, [](int, int) { return 0xABCDEFu; });
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The .refuse file holds the words the refusal message must contain.
        const std::string reason = vxtest::readFile(std::string(folder) + "/" + name + ".refuse");
        const std::string file = PictureOf(folder, name);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(lib->loadSnapShot(file.c_str(), 11), 0);
        EXPECT_NE(lastError().find(reason), std::string::npos) << lastError();
        EXPECT_EQ(slot(11).m_Width, 1);
        EXPECT_EQ(at(11, 0, 0), 0xABCDEFu);
    }
    // No refused or accepted file may leave an image or a lock open.
    EXPECT_EQ(desk->imaging.liveImages(), 0);
    EXPECT_EQ(desk->imaging.liveLocks(), 0);
}

}  // namespace
