// Colour list, excluded areas and colour search exports.
#include "exports/library.h"
#include "search/search_entry_points.h"
#include "search/spot_search.h"

namespace vx {

int Library::AddColor(int Color) {
    ColorTable& list = search.ColorList;
    if (list.count >= MAX_COLORS) return 0;
    const uint32_t c = MaskColor(static_cast<uint32_t>(Color), snapshots.b16Bits) & 0xFFFFFFu;
    list.colors[list.count++] = c;
    tracer.Trace(TRACE_INFO, "AddColor(%08X) => %d Colors in the list\n", c, list.count);
    return 1;
}

int Library::RemoveColor(int Color) {
    ColorTable& list = search.ColorList;
    const uint32_t c = MaskColor(static_cast<uint32_t>(Color), snapshots.b16Bits);
    for (int32_t i = 0; i < list.count; ++i) {
        if (list.colors[i] != c) continue;
        --list.count;
        if (i != list.count) list.colors[i] = list.colors[list.count];
        tracer.Trace(TRACE_INFO, "RemoveColor(%08X) - color found, %d left\n", c, list.count);
        return 1;
    }
    return 0;
}

void Library::ResetColors() {
    search.ColorList.count = 0;
    tracer.Trace(TRACE_INFO, "ResetColors() => No Colors in the list\n");
}

void Library::setDofusDistanceMode(bool flag) { search.bDofusDistanceMode = flag; }

void Library::AddExcludedArea(int left, int top, int right, int bottom) {
    ExcludedAreaTable& list = search.ExcludedAreaList;
    if (list.count >= MAX_EXCLUDED_AREAS) return;
    list.areas[list.count++] = ExcludedArea{snapshots.CurrentWindow, left, top, right, bottom};
    tracer.Trace(TRACE_INFO, "AddExcluded (%d,%d,%d,%d) => %d rect known\n", left, top, right, bottom,
                 list.count);
}

void Library::ResetExcludedAreas() { search.ExcludedAreaList.count = 0; }

bool Library::IsExcluded(int x, int y, Hwnd hWnd) {
    return vx::IsExcluded(search.ExcludedAreaList, x, y, hWnd);
}

int Library::GenericColorSearch(int Size, int* NbPixel, int* X, int* Y, int Color, int ShadeVariation,
                                int NoSnapShot) {
    return vx::GenericColorSearch(frame(), snapshots.SnapShotTable, search, Size, NbPixel, X, Y, Color,
                                  ShadeVariation, NoSnapShot) == SearchOutcome::Found
               ? 1
               : 0;
}

int Library::ColorPixelSearch(int* X, int* Y, int Color, int NoSnapShot) {
    return PixelSearch(frame(), snapshots.SnapShotTable, search, "ColorPixelSearch", X, Y, Color, NoSnapShot);
}

int Library::ColorsPixelSearch(int* X, int* Y, int NoSnapShot) {
    return PixelSearch(frame(), snapshots.SnapShotTable, search, "ColorsPixelSearch", X, Y, -1, NoSnapShot);
}

// No slot check of its own: a refused number is reported under the search's label.
int Library::ColorsSearch(int Size, int* NbPixel, int* X, int* Y, int NoSnapShot) {
    return GenericColorSearch(Size, NbPixel, X, Y, -1, 0, NoSnapShot);
}

int Library::ProgressiveSearch(int SpotSize, int* MinPixels, int OptPixels, int* XRef, int* YRef, int Color,
                               int ShadeVariation, int NoSnapShot) {
    return vx::ProgressiveSearch(frame(), snapshots.SnapShotTable, search, SpotSize, MinPixels, OptPixels,
                                 XRef, YRef, Color, ShadeVariation, NoSnapShot);
}

int Library::ColorCount(int Color, int NoSnapShot, int ShadeVariation) {
    return vx::ColorCount(frame(), snapshots.SnapShotTable, snapshots.b16Bits, Color, NoSnapShot,
                          ShadeVariation);
}

}  // namespace vx
