// The board reads on small scenes where the answer is plain: a board of cells that share their grid
// lines read with every placement and with one object per place, the set's rank (misses, then the
// earlier picture), pictures of mixed sizes and one larger than the snapshot, the mask's black
// pixels and excluded areas, every refusal's trace with nothing written, the traces of a call, and
// the outlines of what it wrote. Random worlds against the references are in test_set_differential.cpp.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "support/lib_fixture.h"

namespace {

constexpr uint32_t kLine = 0x808080, kCovered = 0xC0C0C0, kOpen = 0xFFFFFF, kOne = 0x0000FF;
constexpr int32_t kSentinel = 0x5EE5EE5E;

class SetExportsTest : public vxtest::LibTest {
  protected:
    void SetUp() override {
        lib->setDebugMode(1);
        wnd = desk->addWindow({0, 0, 300, 300}, {0, 0, 300, 300}, "board");
    }
    // A board of 4 x 3 cells of 5 x 5 pixels cut with both grid lines (so neighbours share one):
    // cell (i, j) lies at (4i, 4j), its frame of kLine, its inside of what `kind` says, in slot 0
    // at window (10, 20). Slots 1..3 hold a covered, an open and a "1" cell.
    void board(const std::vector<std::string>& rows) {
        const int W = 4 * 4 + 1, H = 4 * 3 + 1;
        fillSlot(0, 10, 20, W, H, [&](int c, int r) {
            if (c % 4 == 0 || r % 4 == 0) return kLine;
            const char k = rows[static_cast<size_t>(r / 4)][static_cast<size_t>(c / 4)];
            return k == '#' ? kCovered : k == '1' ? (c % 4 == 2 ? kOne : kOpen) : kOpen;
        }, wnd);
        int n = 1;
        for (char k : std::string("#.1"))
            fillSlot(n++, 0, 0, 5, 5, [&](int c, int r) {
                if (c % 4 == 0 || r % 4 == 0) return kLine;
                return k == '#' ? kCovered : k == '1' ? (c % 4 == 2 ? kOne : kOpen) : kOpen;
            });
    }
    std::vector<int32_t> array(size_t n) { return std::vector<int32_t>(n, kSentinel); }
    vx::Hwnd wnd = nullptr;
};

TEST_F(SetExportsTest, ABoardOfTouchingCellsIsReadWholeWithEveryPlacement) {
    board({"#1..", "##1.", "...#"});
    const int set[] = {1, 2, 3};
    std::vector<int32_t> out = array(4 * 14);
    // Every placement: all 12 cells, each once, with its picture's index.
    ASSERT_EQ(lib->imageSetSearchAll(set, 3, 10, 20, 0, -1, 0, 1, 0, 13, out.data()), 12);
    std::string read(12, '?');
    for (int i = 0; i < 12; ++i) {
        const int x = out[4 * i] - 10, y = out[4 * i + 1] - 20;
        ASSERT_EQ(x % 4, 0);
        ASSERT_EQ(y % 4, 0);
        EXPECT_EQ(out[4 * i + 2], 0);
        read[static_cast<size_t>(y / 4 * 4 + x / 4)] = "#.1"[out[4 * i + 3]];
    }
    EXPECT_EQ(read, "#1..##1....#");
    EXPECT_EQ(out[4 * 12], kSentinel);  // 12 records written, room for 13
    // One object per place: neighbours share their grid line, so they hide one another.
    EXPECT_LT(lib->imageSetSearchAll(set, 3, 10, 20, 0, -1, 0, 0, 0, 0, nullptr), 12);
}

TEST_F(SetExportsTest, OverlapsAcrossTheSetKeepTheFewestMissesThenTheEarlierPicture) {
    board({"#...", "....", "...."});
    // Slot 4: the covered cell with one pixel off; slot 5: the covered cell again.
    lib->duplicateSnapShot(1, 4);
    lib->m_Snapshots.SnapShotTable[4].m_pPixels[6] = kOpen;
    lib->duplicateSnapShot(1, 5);
    std::vector<int32_t> out = array(8);
    int set[] = {4, 1, 5};
    ASSERT_EQ(lib->imageSetSearchAll(set, 3, 0, 0, 0, -1, 1, 0, 0, 1, out.data()), 1);
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + 5), (std::vector<int32_t>{10, 20, 0, 1, kSentinel}));
    // Every placement: the three pictures at the same place, in the list's order.
    ASSERT_EQ(lib->imageSetSearchAll(set, 3, 0, 0, 0, -1, 1, 1, 0, 2, out.data()), 3);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[7], 1);
    // A picture larger than the snapshot has no placement; mixed sizes search together.
    fillSlot(6, 0, 0, 40, 2, [](int, int) { return kLine; });
    fillSlot(7, 0, 0, 17, 1, [](int, int) { return kLine; });  // a whole grid line of the board
    int mixed[] = {6, 7, 1};
    // The four lines (index 1) rank before the covered cell (index 2), which overlaps two of them.
    ASSERT_EQ(lib->imageSetSearchAll(mixed, 3, 0, 0, 0, -1, 0, 0, 0, 2, out.data()), 4);
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + 8), (std::vector<int32_t>{10, 20, 0, 1, 10, 24, 0, 1}));
    int cellFirst[] = {1, 7};
    ASSERT_EQ(lib->imageSetSearchAll(cellFirst, 2, 0, 0, 0, -1, 0, 0, 0, 2, out.data()), 3);  // the cell, lines 8 and 12
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + 8), (std::vector<int32_t>{10, 20, 0, 0, 10, 28, 0, 1}));
}

TEST_F(SetExportsTest, TheMaskTellsBlackFromWhatDoesNotMatchAndHonoursExcludedAreas) {
    fillSlot(0, 10, 20, 4, 2, [](int c, int r) { return c == r ? 0u : c == 3 ? 0x0A0A0Au : 0xFFFFFFu; }, wnd);
    std::vector<uint8_t> mask(2 * 6, 0xA5);
    ASSERT_EQ(lib->colorMask(0, 0, 0, mask.data(), 6), 2);
    EXPECT_EQ(mask, (std::vector<uint8_t>{1, 0, 0, 0, 0xA5, 0xA5, 0, 1, 0, 0, 0xA5, 0xA5}));
    ASSERT_EQ(lib->colorMask(0, 10, 0, mask.data(), 6), 4);  // the shade takes the dark grey in
    EXPECT_EQ(mask, (std::vector<uint8_t>{1, 0, 0, 1, 0xA5, 0xA5, 0, 1, 0, 1, 0xA5, 0xA5}));
    lib->setHWnd(wnd, true);
    lib->addExcludedArea(11, 21, 13, 21);
    ASSERT_EQ(lib->colorMask(0, 10, 0, mask.data(), 4), 2);
    EXPECT_EQ(std::vector<uint8_t>(mask.begin(), mask.begin() + 8), (std::vector<uint8_t>{1, 0, 0, 1, 0, 0, 0, 0}));
    // The colour list, as the other searches take it.
    lib->resetExcludedAreas();
    lib->addColor(0xFFFFFF);
    EXPECT_EQ(lib->colorMask(-1, 0, 0, mask.data(), 4), 4);
}

TEST_F(SetExportsTest, BadInputIsRefusedWithATraceAndNothingWritten) {
    board({"#...", "....", "...."});
    std::vector<int32_t> out = array(12);
    int32_t* r = out.data();
    std::vector<uint8_t> mask(17 * 13, 0xA5);
    const int set[] = {1, 9}, good[] = {1};
    struct Case {
        const char* error;
        int result;
    };
    const Case cases[] = {
        {"ImageSetSearchAll : MaxResults (-1) must not be negative", lib->imageSetSearchAll(good, 1, 0, 0, 0, -1, 0, 0, 0, -1, r)},
        {"ImageSetSearchAll : Results is a null pointer but MaxResults is 3", lib->imageSetSearchAll(good, 1, 0, 0, 0, -1, 0, 0, 0, 3, nullptr)},
        {"ImageSetSearchAll : NoImages must list 1 to 4096 slots (NbImages 0)", lib->imageSetSearchAll(good, 0, 0, 0, 0, -1, 0, 0, 0, 3, r)},
        {"ImageSetSearchAll : NoImages must list 1 to 4096 slots (NbImages 2, NoImages null)", lib->imageSetSearchAll(nullptr, 2, 0, 0, 0, -1, 0, 0, 0, 3, r)},
        {"ImageSetSearchAll : NoImages must list 1 to 4096 slots (NbImages 4097)", lib->imageSetSearchAll(good, 4097, 0, 0, 0, -1, 0, 0, 0, 3, r)},
        {"ImageSetSearchAll (image 1) : The SnapShot N\xB0" "9 is not properly initialized", lib->imageSetSearchAll(set, 2, 0, 0, 0, -1, 0, 0, 0, 3, r)},
        {"ImageSetSearchAll : The SnapShot N\xB0-1 do not exist", lib->imageSetSearchAll(good, 1, 0, 0, 0, -1, 0, 0, -1, 3, r)},
        {"ImageSetSearchAll : ShadeVariation (-1) and MaxMisses (0) must not be negative", lib->imageSetSearchAll(good, 1, 0, 0, -1, -1, 0, 0, 0, 3, r)},
        {"ImageSetSearchAll : unknown Flags bits (00000002)", lib->imageSetSearchAll(good, 1, 0, 0, 0, -1, 0, 2, 0, 3, r)},
        {"ColorMask : The SnapShot N\xB0" "9 is not properly initialized", lib->colorMask(0, 0, 9, mask.data(), 17)},
        {"ColorMask : Mask needs 13 rows of at least 17 bytes (Mask null, Stride 17)", lib->colorMask(0, 0, 0, nullptr, 17)},
        {"ColorMask : Mask needs 13 rows of at least 17 bytes (Mask given, Stride 16)", lib->colorMask(0, 0, 0, mask.data(), 16)},
        {"ColorMask : Mask needs 13 rows of at least 17 bytes (Mask given, Stride -2147483648)", lib->colorMask(0, 0, 0, mask.data(), INT_MIN)},
    };
    const std::string traced = console();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(c.result, -1);
        EXPECT_NE(traced.find(c.error), std::string::npos);
    }
    EXPECT_EQ(out, array(12));
    EXPECT_EQ(mask, std::vector<uint8_t>(17 * 13, 0xA5));
}

TEST_F(SetExportsTest, TracesACallAndItsResultAndOutlinesWhatItWrites) {
    board({"#...", "....", "...."});
    lib->setDebugMode(1 | 4);
    std::vector<int32_t> out = array(8);
    const int set[] = {1};
    ASSERT_EQ(lib->imageSetSearchAll(set, 1, 0, 0, 0, -1, 0, 1, 0, 2, out.data()), 1);
    std::vector<uint8_t> mask(17 * 13);
    ASSERT_EQ(lib->colorMask(static_cast<int>(kCovered), 0, 0, mask.data(), 17), 9);
    const std::string traced = console();
    for (const char* line : {
             "ImageSetSearchAll(NbImages:1, XRef:0, YRef:0, ShadeVariation:0, TransColor:FFFFFFFF, MaxMisses:0, Flags:1, "
             "N\xB0SS:0, MaxResults:2) - 0 Excluded areas\n",
             "ImageSetSearchAll : 1 matches found, 1 written\n",
             "ColorMask(Color:00C0C0C0, ShadeVariation:0, N\xB0SS:0, Stride:17) - 0 Excluded areas\n",
             "ColorMask : 9 pixels match\n"})
        EXPECT_NE(traced.find(line), std::string::npos) << line;
    // The match outlined in red (a COLORREF) just outside, with the reference point's blue circle.
    ASSERT_EQ(desk->drawings.size(), 2u);
    EXPECT_EQ(desk->drawings[0].rect.m_Left, 9);
    EXPECT_EQ(desk->drawings[0].penColor, 0x0000FFu);
    EXPECT_EQ(desk->drawings[1].penColor, 0xFF0000u);
}

}  // namespace
