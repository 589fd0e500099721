// Running out of memory in the searches that answer with every match: the allocation hook fails the
// first, second, ... allocation of a call until the call needs no more, so every allocation site of
// each search fails once. Each failure ends the call at the ABI edge with -1 and the error
// "<export> failed : not enough memory", writes no record and leaks nothing (the sanitizer build
// checks); memory a search can do without (the votes, the colour tables) may fail without changing
// the answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "exports/guard.h"
#include "support/lib_fixture.h"

namespace {

vx::Library* gLibrary = nullptr;
vx::Library& testLibrary() { return *gLibrary; }

// The hook: counts the allocations and gives none at call number gFailAt (0 is the first).
long gCalls = 0, gFailAt = -1;
void* failingAllocate(size_t bytes) {
    if (gCalls++ == gFailAt) return nullptr;
    return std::malloc(bytes);
}

constexpr int32_t kSentinel = 0x5EE5EE5E;

class AllMemory : public vxtest::LibTest {
  protected:
    AllMemory() {
        gLibrary = lib.get();
        lib->setDebugMode(2);
        wnd = desk->addWindow({0, 0, 300, 300}, {0, 0, 300, 300}, "scene");
        // A scene with repeats of a small picture, an excluded area on it (so that the excluded rows and
        // pixels take memory too), and a second snapshot that differs in places.
        auto scene = [](int c, int r) {
            return ((c / 7 + r / 5) % 3 == 0 || (c * 13 + r * 7) % 29 == 0) ? 0x204060u : 0xF0F0F0u;
        };
        fillSlot(0, 10, 20, 96, 64, scene, wnd);
        fillSlot(
            2, 10, 20, 96, 64,
            [&](int c, int r) { return (c % 17 == 3 && r % 9 < 4) ? 0x00FF00u : scene(c, r); }, wnd);
        fillSlot(1, 0, 0, 7, 5, [&](int c, int r) { return scene(c + 21, r + 10); });
        lib->setHWnd(wnd, true);
        lib->addExcludedArea(40, 30, 44, 33);
    }
    ~AllMemory() override {
        gLibrary = nullptr;
        gFailAt = -1;
    }

    // Runs `search` (an every-match export into `records`) with each allocation in turn failing, and
    // checks each outcome against the answer of a run with all the memory it wants.
    void failEachAllocation(const char* name, const std::function<int(int32_t*)>& search, size_t recordSize) {
        SCOPED_TRACE(name);
        lib->m_Hooks.m_Allocate = failingAllocate;
        std::vector<int32_t> want(recordSize * 64, kSentinel);
        gCalls = 0;
        gFailAt = -1;
        const int wanted = vx::guarded(&testLibrary, name, -1, [&] { return search(want.data()); });
        ASSERT_GT(wanted, 0) << lib->getLastErrorMsg();
        const long needed = gCalls;
        ASSERT_GT(needed, 0) << "no allocation went through the hook";
        int failed = 0;
        for (gFailAt = 0; gFailAt < needed; ++gFailAt) {
            SCOPED_TRACE("allocation " + std::to_string(gFailAt) + " of " + std::to_string(needed));
            gCalls = 0;
            lib->clearLastError();
            std::vector<int32_t> got(recordSize * 64, kSentinel);
            const int result = vx::guarded(&testLibrary, name, -1, [&] { return search(got.data()); });
            if (result == -1) {
                ++failed;
                EXPECT_EQ(std::string(lib->getLastErrorMsg()),
                          std::string(name) + " failed : not enough memory\n");
                EXPECT_EQ(got, std::vector<int32_t>(recordSize * 64, kSentinel)) << "records written";
            } else {
                EXPECT_EQ(result, wanted);
                EXPECT_EQ(got, want);
            }
        }
        EXPECT_GT(failed, 0);
        lib->m_Hooks.m_Allocate = vx::systemAllocate;
    }

    vx::Hwnd wnd = nullptr;
};

TEST_F(AllMemory, ImageSearchAllWithMissesFailsCleanlyAtEveryAllocation) {
    // Misses allowed and no shade: anchors, then the voters' pass.
    failEachAllocation(
        "ImageSearchAll", [&](int32_t* r) { return lib->imageSearchAll(1, 0, 0, 0, -1, 3, 0, 64, r); }, 3);
}

TEST_F(AllMemory, ImageSearchAllExactFailsCleanlyAtEveryAllocation) {
    // Exact, every pixel counting: the rows-as-units scan.
    lib->m_Hooks.m_ImageRowsAsUnits = true;
    failEachAllocation(
        "ImageSearchAll", [&](int32_t* r) { return lib->imageSearchAll(1, 0, 0, 0, -1, 0, 0, 64, r); }, 3);
}

TEST_F(AllMemory, ImageSearchAllWithShadeFailsCleanlyAtEveryAllocation) {
    failEachAllocation(
        "ImageSearchAll", [&](int32_t* r) { return lib->imageSearchAll(1, 0, 0, 8, -1, 1, 0, 64, r); }, 3);
}

TEST_F(AllMemory, ImageMissesFailsCleanlyAtEveryAllocation) {
    failEachAllocation(
        "ImageMisses",
        [&](int32_t* r) {
            r[0] = lib->imageMisses(1, 30, 22, 0, -1, 0);
            return r[0] + 1;
        },
        1);
}

TEST_F(AllMemory, GenericColorSearchAllFailsCleanlyAtEveryAllocation) {
    lib->addColor(0x204060);
    failEachAllocation(
        "GenericColorSearchAll",
        [&](int32_t* r) { return lib->genericColorSearchAll(5, 6, 0, 0, 0x204060, 0, 0, 64, r); }, 3);
    // A colour list, which the matcher reads through the colour tables.
    failEachAllocation(
        "GenericColorSearchAll",
        [&](int32_t* r) { return lib->genericColorSearchAll(5, 6, 0, 0, -1, 0, 0, 64, r); }, 3);
}

TEST_F(AllMemory, ColorRegionsFailsCleanlyAtEveryAllocation) {
    failEachAllocation(
        "ColorRegions", [&](int32_t* r) { return lib->colorRegions(0x204060, 0, 1, 0, 64, r); }, 5);
}

TEST_F(AllMemory, ChangedRegionsFailsCleanlyAtEveryAllocation) {
    for (int gap : {0, 3}) {
        SCOPED_TRACE(gap);
        failEachAllocation(
            "ChangedRegions", [&](int32_t* r) { return lib->changedRegions(0, 2, gap, 1, 64, r); }, 5);
    }
}

TEST_F(AllMemory, ImageSetSearchAllFailsCleanlyAtEveryAllocation) {
    // The picture, a duplicate of it, and a slot larger than the snapshot; both ways of Flags.
    fillSlot(3, 0, 0, 97, 2, [](int, int) { return 0x204060u; });
    const int set[] = {1, 3, 1};
    for (int flags : {0, 1}) {
        SCOPED_TRACE(flags);
        failEachAllocation(
            "ImageSetSearchAll", [&](int32_t* r) { return lib->imageSetSearchAll(set, 3, 0, 0, 0, -1, 2, flags, 0, 64, r); },
            4);
    }
}

TEST_F(AllMemory, ColorMaskFailsCleanlyAtEveryAllocationBeforeAnyByte) {
    // 64 rows of 96 bytes in the room of 64 records of 24 ints; a colour list for the tables.
    lib->addColor(0x204060);
    failEachAllocation(
        "ColorMask", [&](int32_t* r) { return lib->colorMask(-1, 4, 0, reinterpret_cast<unsigned char*>(r), 96); }, 24);
}

}  // namespace
