// Colour list, excluded areas, colour search and picture search exports.
#include "exports/library.h"
#include "frame/memory.h"
#include "match/colors.h"
#include "match/excluded.h"
#include "search/image_search.h"
#include "search/search_entry_points.h"

namespace vx {

int Library::AddColor(int Color) { return vx::AddColor(tracer, match.ColorList, Color, snapshots.b16Bits); }

int Library::RemoveColor(int Color) {
    return vx::RemoveColor(tracer, match.ColorList, Color, snapshots.b16Bits);
}

void Library::ResetColors() { vx::ResetColors(tracer, match.ColorList); }

void Library::setDofusDistanceMode(bool flag) { match.bDofusDistanceMode = flag; }

void Library::AddExcludedArea(int left, int top, int right, int bottom) {
    vx::AddExcludedArea(tracer, match.ExcludedAreaList, snapshots.CurrentWindow, left, top, right, bottom);
}

void Library::ResetExcludedAreas() { match.ExcludedAreaList.count = 0; }

bool Library::IsExcluded(int x, int y, Hwnd hWnd) {
    return vx::IsExcluded(match.ExcludedAreaList, x, y, hWnd);
}

int Library::GenericColorSearch(int Size, int* NbPixel, int* X, int* Y, int Color, int ShadeVariation,
                                int NoSnapShot) {
    return vx::GenericColorSearch(frame(), snapshots.SnapShotTable, match, Size, NbPixel, X, Y, Color,
                                  ShadeVariation, NoSnapShot) == SearchOutcome::Found
               ? 1
               : 0;
}

int Library::ColorPixelSearch(int* X, int* Y, int Color, int NoSnapShot) {
    return PixelSearch(frame(), snapshots.SnapShotTable, match, "ColorPixelSearch", X, Y, Color, NoSnapShot);
}

int Library::ColorsPixelSearch(int* X, int* Y, int NoSnapShot) {
    return PixelSearch(frame(), snapshots.SnapShotTable, match, "ColorsPixelSearch", X, Y, -1, NoSnapShot);
}

int Library::ColorsSearch(int Size, int* NbPixel, int* X, int* Y, int NoSnapShot) {
    return vx::ColorsSearch(frame(), snapshots.SnapShotTable, match, Size, NbPixel, X, Y, NoSnapShot);
}

int Library::ProgressiveSearch(int SpotSize, int* MinPixels, int OptPixels, int* XRef, int* YRef, int Color,
                               int ShadeVariation, int NoSnapShot) {
    return vx::ProgressiveSearch(frame(), snapshots.SnapShotTable, match, SpotSize, MinPixels, OptPixels,
                                 XRef, YRef, Color, ShadeVariation, NoSnapShot);
}

int Library::ColorCount(int Color, int NoSnapShot, int ShadeVariation) {
    return vx::ColorCount(frame(), snapshots.SnapShotTable, snapshots.b16Bits, Color, NoSnapShot,
                          ShadeVariation);
}

int Library::ImageSearch(int NoImage, int* X, int* Y, int ShadeVariation, int TransColor, int MaxMisses,
                         int NoSnapShot) {
    const MemoryScope scope(hooks);
    return vx::ImageSearch(frame(), snapshots.SnapShotTable, match, NoImage, X, Y, ShadeVariation,
                           TransColor, MaxMisses, NoSnapShot);
}

}  // namespace vx
