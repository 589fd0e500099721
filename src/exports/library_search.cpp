// Colour list, excluded areas, colour search and picture search exports.
#include "exports/library.h"
#include "frame/memory.h"
#include "match/colors.h"
#include "match/excluded.h"
#include "search/image_search.h"
#include "search/search_entry_points.h"

namespace vx {

int Library::addColor(int Color) {
    // The slots' b16Bits flag goes along with the colour, so adding and removing are given the
    // same flag state.
    return vx::addListedColor(m_Tracer, m_Match.ColorList, Color, m_Snapshots.b16Bits);
}

int Library::removeColor(int Color) {
    return vx::removeListedColor(m_Tracer, m_Match.ColorList, Color, m_Snapshots.b16Bits);
}

void Library::resetColors() { vx::clearListedColors(m_Tracer, m_Match.ColorList); }

// Only sets the flag; the circle searches read it at their next call.
void Library::setDofusDistanceMode(bool flag) { m_Match.bDofusDistanceMode = flag; }

void Library::addExcludedArea(int left, int top, int right, int bottom) {
    vx::excludeArea(m_Tracer, m_Match.ExcludedAreaList, m_Snapshots.CurrentWindow, left, top, right, bottom);
}

// Zeroing the count is the whole reset; the stored entries themselves are not cleared.
void Library::resetExcludedAreas() { m_Match.ExcludedAreaList.m_Count = 0; }

bool Library::isExcluded(int x, int y, Hwnd hWnd) {
    return vx::inExcludedArea(m_Match.ExcludedAreaList, x, y, hWnd);
}

int Library::genericColorSearch(int Size, int* NbPixel, int* X, int* Y, int Color, int ShadeVariation,
                                int NoSnapShot) {
    // Any outcome other than SearchOutcome::kFound gives 0, so the host cannot tell a miss from
    // another outcome by the result alone.
    return vx::searchSpot(frame(), m_Snapshots.SnapShotTable, m_Match, Size, NbPixel, X, Y, Color,
                          ShadeVariation, NoSnapShot) == SearchOutcome::kFound
               ? 1
               : 0;
}

int Library::colorPixelSearch(int* X, int* Y, int Color, int NoSnapShot) {
    // The name string labels the routine's trace; colorsPixelSearch below reuses the routine with
    // -1 for the colour.
    return pixelSearch(frame(), m_Snapshots.SnapShotTable, m_Match, "ColorPixelSearch", X, Y, Color,
                       NoSnapShot);
}

int Library::colorsPixelSearch(int* X, int* Y, int NoSnapShot) {
    return pixelSearch(frame(), m_Snapshots.SnapShotTable, m_Match, "ColorsPixelSearch", X, Y, -1,
                       NoSnapShot);
}

int Library::colorsSearch(int Size, int* NbPixel, int* X, int* Y, int NoSnapShot) {
    return vx::searchListedSpot(frame(), m_Snapshots.SnapShotTable, m_Match, Size, NbPixel, X, Y, NoSnapShot);
}

int Library::progressiveSearch(int SpotSize, int* MinPixels, int OptPixels, int* XRef, int* YRef, int Color,
                               int ShadeVariation, int NoSnapShot) {
    return vx::searchProgressively(frame(), m_Snapshots.SnapShotTable, m_Match, SpotSize, MinPixels,
                                   OptPixels, XRef, YRef, Color, ShadeVariation, NoSnapShot);
}

int Library::colorCount(int Color, int NoSnapShot, int ShadeVariation) {
    // Only the b16Bits flag of the snapshot state is passed, not the match state, so the colour
    // list and excluded areas play no part in the count.
    return vx::countColor(frame(), m_Snapshots.SnapShotTable, m_Snapshots.b16Bits, Color, NoSnapShot,
                          ShadeVariation);
}

int Library::imageSearch(int NoImage, int* X, int* Y, int ShadeVariation, int TransColor, int MaxMisses,
                         int NoSnapShot) {
    // The only search in this file that opens a memory scope, held for the whole picture search.
    const MemoryScope scope(m_Hooks);
    return vx::searchPicture(frame(), m_Snapshots.SnapShotTable, m_Match, NoImage, X, Y, ShadeVariation,
                             TransColor, MaxMisses, NoSnapShot);
}

}  // namespace vx
