// The colour list, the matching predicates and the two distance measures.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "match/colors.h"
#include "support/lib_fixture.h"

namespace {

using vx::ListedColors;

// The fixture's library runs with tracing sent to the console only, and SetUp empties the console
// so each test's first comparison sees only its own text.
class Colors : public vxtest::LibTest {
  protected:
    void SetUp() override {
        lib->setDebugMode(1);  // console only: the text exactly as formatted
        desk->console.clear();
    }
    // The result holds only the first m_Count entries, so stale values past the count never show
    // up in a comparison.
    std::vector<uint32_t> list() const {
        const ListedColors& t = lib->m_Match.ColorList;
        return std::vector<uint32_t>(t.m_Colors, t.m_Colors + t.m_Count);
    }
};

// AddColor drops the top byte, so 0x12345678 is stored as 0x345678. On a 16-bit display each
// channel also keeps only its top five bits (mask 0xF8), so 0x34, 0x56 and 0x78 become 0x30, 0x50
// and 0x78.
TEST_F(Colors, AddColorMasksStoresAndTraces) {
    struct Case {
        int color;
        bool b16;
        uint32_t stored;
        const char* line;
    };
    const Case cases[] = {
        {0x12345678, false, 0x345678, "AddColor(00345678) => 1 Colors in the list\n"},
        {0x12345678, true, 0x305078, "AddColor(00305078) => 1 Colors in the list\n"},
        {-1, false, 0xFFFFFF, "AddColor(00FFFFFF) => 1 Colors in the list\n"},
        {-1, true, 0xF8F8F8, "AddColor(00F8F8F8) => 1 Colors in the list\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The count is cleared directly so each case starts from an empty list without a
        // ResetColors trace in the console.
        lib->m_Match.ColorList.m_Count = 0;
        lib->m_Snapshots.b16Bits = c.b16;
        EXPECT_EQ(lib->addColor(c.color), 1);
        EXPECT_EQ(list(), std::vector<uint32_t>{c.stored});
        EXPECT_EQ(console(), c.line);
    }
}

// 1023 distinct colours plus a duplicate 5 fill the list to 1024; the next add returns 0, changes
// nothing and traces nothing.
TEST_F(Colors, ListHoldsAtMost1024AndAFullListIsSilent) {
    for (int i = 0; i < 1023; ++i) ASSERT_EQ(lib->addColor(i), 1);
    EXPECT_EQ(lib->addColor(5), 1);  // duplicates are kept
    EXPECT_EQ(lib->m_Match.ColorList.m_Count, 1024);
    // This drains the console so the final check sees only what the refused add wrote.
    console();
    EXPECT_EQ(lib->addColor(7), 0);
    EXPECT_EQ(lib->m_Match.ColorList.m_Count, 1024);
    EXPECT_EQ(lib->m_Match.ColorList.m_Colors[1023], 5u);
    EXPECT_EQ(console(), "");
}

// Removal finds the first equal entry and moves the last entry into its slot. {A, B, C} minus A
// gives {C, B}, and {A, B, A, C} minus A gives {C, B, A}, so the second A stays. A colour that is
// not found returns 0 and traces nothing.
TEST_F(Colors, RemoveMovesTheLastEntryIntoTheGap) {
    const uint32_t A = 0x0000AA, B = 0x00BB00, C = 0xCC0000;
    struct Case {
        std::vector<uint32_t> before;
        int remove;
        int result;
        std::vector<uint32_t> after;
        const char* line;
    };
    const Case cases[] = {
        {{A, B, C}, int(A), 1, {C, B}, "RemoveColor(000000AA) - color found, 2 left\n"},
        {{A, B, C}, int(C), 1, {A, B}, "RemoveColor(00CC0000) - color found, 2 left\n"},
        {{A, B, A, C}, int(A), 1, {C, B, A}, "RemoveColor(000000AA) - color found, 3 left\n"},
        // The mask clears the top byte, so a value differing only there removes the entry.
        {{A, B}, int(0x7F000000 | B), 1, {A}, "RemoveColor(0000BB00) - color found, 1 left\n"},
        {{A, B}, int(C), 0, {A, B}, ""},
        {{}, int(A), 0, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        lib->m_Match.ColorList.m_Count = 0;
        for (uint32_t v : c.before) lib->addColor(int(v));
        // This drains the traces of the adds so only the RemoveColor line is compared.
        console();
        EXPECT_EQ(lib->removeColor(c.remove), c.result);
        EXPECT_EQ(list(), c.after);
        EXPECT_EQ(console(), c.line);
    }
}

// The argument is masked like a stored colour: 0x173757 & 0xF8F8F8 is 0x103050, the value AddColor
// stored for 0x123456.
TEST_F(Colors, RemoveMasksWith16Bits) {
    lib->m_Snapshots.b16Bits = true;
    lib->addColor(0x123456);  // stored 0x103050
    EXPECT_EQ(lib->removeColor(0x173757), 1);
    EXPECT_TRUE(list().empty());
}

TEST_F(Colors, ResetEmptiesTheListAndTheNextColourGoesFirst) {
    lib->addColor(1);
    lib->addColor(2);
    console();
    lib->resetColors();
    EXPECT_EQ(console(), "ResetColors() => No Colors in the list\n");
    EXPECT_TRUE(list().empty());
    lib->addColor(3);
    EXPECT_EQ(list(), std::vector<uint32_t>{3});
}

// The Dofus distance flag is only stored; setting it writes nothing to the console.
TEST_F(Colors, DistanceModeIsStoredSilently) {
    lib->setDofusDistanceMode(true);
    EXPECT_TRUE(lib->m_Match.bDofusDistanceMode);
    lib->setDofusDistanceMode(false);
    EXPECT_FALSE(lib->m_Match.bDofusDistanceMode);
    EXPECT_EQ(console(), "");
}

// ShadeMatch holds when every channel differs by at most v. For 0x102030 against 0x112131 each
// channel is 1 apart, so it matches at v = 1 but not at v = 0. A channel 255 apart needs v = 255,
// any negative v matches nothing even for equal colours, and the top byte is ignored.
TEST(ColorPredicates, ShadeMatch) {
    struct Case {
        uint32_t a, b;
        int32_t v;
        bool match;
    };
    const Case cases[] = {
        {0x102030, 0x112131, 1, true},       {0x102030, 0x112131, 0, false},
        {0x102030, 0x122030, 1, false},      {0x102030, 0x102232, 2, true},
        {0x102030, 0x102033, 2, false},      {0x00FF00, 0xFF00FF, 255, true},
        {0x00FF00, 0xFF00FF, 254, false},    {0x123456, 0x123456, -1, false},
        {0xAB123456, 0x00123456, 0, true},  // the top bytes are ignored
        {0x000000, 0xFFFFFF, INT_MAX, true}, {0x000000, 0x000000, INT_MIN, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vx::ShadeMatch(c.a, c.b, c.v), c.match)
            << std::hex << c.a << " " << c.b << " " << std::dec << c.v;
        EXPECT_EQ(vx::ShadeMatch(c.b, c.a, c.v), c.match) << "symmetric";
    }
}

// With Color -1 the list is searched, exactly at v = 0 and by shade for v > 0. Otherwise Color
// itself is used, and an exact test compares all 32 bits of pixel and colour. A negative v, or an
// empty list, never matches.
TEST(ColorPredicates, ColorMatchTable) {
    ListedColors list;
    list.m_Colors[0] = 0x102030;
    list.m_Colors[1] = 0x405060;
    list.m_Count = 2;
    ListedColors empty;
    struct Case {
        const ListedColors* list;
        uint32_t p;
        int32_t color, v;
        bool match;
    };
    const Case cases[] = {
        {&list, 0x405060, -1, 0, true},          {&list, 0x405061, -1, 0, false},
        {&list, 0x405061, -1, 1, true},          {&list, 0x405062, -1, 1, false},
        {&list, 0x405060, -1, -1, false},        {&empty, 0x000000, -1, 0, false},
        {&empty, 0x000000, -1, 5, false},        {&list, 0x123456, 0x123456, 0, true},
        {&list, 0x123456, 0x01123456, 0, false},  // a top byte in Color never matches exactly
        {&list, 0x123456, 0x01123456, 5, true},   // and is ignored by the shade test
        {&list, 0x123456, 0x123456, -3, false},   // a negative variation matches nothing
        {&list, 0x05123456, 0x123456, 0, false},  // all 32 bits of the pixel count when exact
    };
    for (const Case& c : cases)
        EXPECT_EQ(vx::ColorMatch(*c.list, c.p, c.color, c.v), c.match)
            << std::hex << c.p << " " << c.color << std::dec << " v=" << c.v;
}

// Only entries below m_Count are searched: 0x30 sits past the count and is not found. 0x25 is
// within 5 of 0x20. 0x2B is 11 from 0x20, so it misses.
TEST(ColorPredicates, ListWalksStopAtTheFirstMatchAndSeeOnlyValidEntries) {
    ListedColors list;
    list.m_Colors[0] = 0x000010;
    list.m_Colors[1] = 0x000020;
    list.m_Colors[2] = 0x000030;  // beyond the count
    list.m_Count = 2;
    EXPECT_TRUE(vx::ColorInList(list, 0x20));
    EXPECT_FALSE(vx::ColorInList(list, 0x30));
    EXPECT_TRUE(vx::ShadeInList(list, 0x25, 5));
    EXPECT_FALSE(vx::ShadeInList(list, 0x2B, 5));
}

// The normal measure is dx² + dy², so (4, 1) gives 17. Every isometric value here equals the
// larger of 2|dx| and 4|dy|: (4, 1) gives 8, (0, 3) gives 12 and (-3, 2) gives 8. At (INT_MIN,
// INT_MIN) the squares sum to 2^63 and are capped at INT64_MAX - 1.
TEST(Distance, Examples) {
    struct Case {
        int64_t dx, dy, normal, isometric;
    };
    const Case cases[] = {
        {4, 1, 17, 8},
        {0, 3, 9, 12},
        {6, 0, 36, 12},
        {-4, -1, 17, 8},
        {0, 0, 0, 0},
        {-3, 2, 13, 8},
        // Far offsets: exact in 64 bits where the 32-bit square would have wrapped.
        {46341, 0, 2147488281LL, 92682},
        {INT_MIN, 0, 1LL << 62, 1LL << 32},
        {INT_MIN, INT_MIN, INT64_MAX - 1, 1LL << 33},  // 2^63 is capped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vx::PointDistance(c.dx, c.dy, false), c.normal) << c.dx << "," << c.dy;
        EXPECT_EQ(vx::PointDistance(c.dx, c.dy, true), c.isometric) << c.dx << "," << c.dy;
    }
}

TEST(Distance, FarOffsetsAreCappedBelowTheStartingDistance) {
    const int64_t far = vx::kFarDistance;
    // The cap stays below kNoDistance, so a capped distance still compares as nearer than the
    // starting value.
    ASSERT_LT(far, vx::kNoDistance);
    // The offsets between two 32-bit window coordinates reach 2^32 - 1.
    const int64_t most = 0xFFFFFFFFLL;
    EXPECT_EQ(vx::PointDistance(most, 0, false), far);
    // 3037000499² is about 9.223372031e18, just under INT64_MAX. 3037000500² exceeds it, so the
    // next call is capped.
    EXPECT_EQ(vx::PointDistance(3037000499LL, 0, false),
              3037000499LL * 3037000499LL);  // the largest exact square
    EXPECT_EQ(vx::PointDistance(3037000500LL, 0, false), far);
    EXPECT_EQ(vx::PointDistance(-most, -most, false), far);
    EXPECT_EQ(vx::PointDistance(-most, -most, true), 4 * most);
    EXPECT_EQ(vx::PointDistance(INT64_MIN, 0, false), far);
    EXPECT_EQ(vx::PointDistance(INT64_MIN, INT64_MIN, true), far);
    // 4 × (INT64_MAX / 4) still fits, but one more unit of dy overflows the factor of 4 and is
    // capped.
    EXPECT_EQ(vx::PointDistance(0, INT64_MAX / 4, true), 4 * (INT64_MAX / 4));  // exact just below the cap
    EXPECT_EQ(vx::PointDistance(0, INT64_MAX / 4 + 1, true), far);
    // Order is kept on both sides of the 32-bit limit.
    EXPECT_LT(vx::PointDistance(46340, 46340, false), vx::PointDistance(46341, 46341, false));
    EXPECT_LT(vx::PointDistance(2000000000, 0, false), vx::PointDistance(2000000001, 0, false));
}

}  // namespace
