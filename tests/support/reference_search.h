// The reference colour search: a plain implementation of the spot search and its entry points,
// written once and straight from the described steps (one MatchMode test per pixel, linear list and
// area walks, the recount), with no tracer and no screen. It is the oracle of the differential tests
// and the baseline of the benchmarks.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/types.h"

namespace vxref {

// The slot a search reads; no pixels means a refused snapshot (bad number or empty slot).
struct RefSlot {
    const uint32_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t left = 0;
    int32_t top = 0;
    vx::Hwnd wnd = nullptr;
};

struct RefArea {
    vx::Hwnd wnd = nullptr;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Everything outside the arguments that a search reads.
struct RefWorld {
    RefSlot slot;
    std::vector<uint32_t> colors;  // ColorList, in order
    std::vector<RefArea> areas;    // ExcludedAreaList, in order
    bool isometric = false;            // bDofusDistanceMode
    bool b16Bits = false;          // read by ColorCount only
};

// The result and the in/out values after a call (unchanged where the call does not write them).
struct RefSearch {
    int result = 0;
    int32_t NbPixel = 0;
    int32_t X = 0;
    int32_t Y = 0;
    bool refused = false;     // the slot was refused: nothing but the clamped count was written
    bool messageBox = false;  // the recount fell short of a found spot
};

struct RefProgressive {
    int result = 0;
    int32_t MinPixels = 0;
    int32_t XRef = 0;
    int32_t YRef = 0;
    int searches = 0;      // spot searches run
    int messageBoxes = 0;  // shown by those searches
};

// The distance of the library, written out: exact for any 64-bit offsets, capped at INT64_MAX - 1.
int64_t RefPointDistance(int64_t dx, int64_t dy, bool isometric);

RefSearch GenericColorSearch(const RefWorld& w, int32_t Size, int32_t NbPixel, int32_t X, int32_t Y,
                             int32_t Color, int32_t ShadeVariation);
RefSearch ColorPixelSearch(const RefWorld& w, int32_t X, int32_t Y, int32_t Color);
RefSearch ColorsPixelSearch(const RefWorld& w, int32_t X, int32_t Y);
RefSearch ColorsSearch(const RefWorld& w, int32_t Size, int32_t NbPixel, int32_t X, int32_t Y);
RefProgressive ProgressiveSearch(const RefWorld& w, int32_t SpotSize, int32_t MinPixels, int32_t OptPixels,
                                 int32_t XRef, int32_t YRef, int32_t Color, int32_t ShadeVariation);
int ColorCount(const RefWorld& w, int32_t Color, int32_t ShadeVariation);

// The single tests, for the references built on them: whether pixel (c, r) of the slot counts in a
// search of Color and ShadeVariation (the MatchMode table: exact at 0 or below, excluded pixels left
// out), whether a value passes ColorMatch, and whether (c, r) is excluded.
bool RefCounts(const RefWorld& w, int32_t Color, int32_t ShadeVariation, int32_t c, int32_t r);
bool RefColorMatch(const RefWorld& w, uint32_t p, int32_t Color, int32_t ShadeVariation);
bool RefExcluded(const RefWorld& w, int32_t c, int32_t r);

}  // namespace vxref
