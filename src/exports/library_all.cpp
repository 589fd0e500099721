// The exports that answer with every match at once, and the misses of one placement.
#include "compare/changed_regions.h"
#include "exports/library.h"
#include "frame/memory.h"
#include "search/color_regions.h"
#include "search/image_search_all.h"
#include "search/spot_search_all.h"

namespace vx {

int Library::imageSearchAll(int NoImage, int XRef, int YRef, int ShadeVariation, int TransColor,
                            int MaxMisses, int NoSnapShot, int MaxResults, int* Results) {
    // Held as a named object so it lasts until the search returns; an unnamed temporary would end
    // at once. Each export in this file opens one around m_Hooks.
    const MemoryScope scope(m_Hooks);
    return vx::searchEveryPicture(frame(), m_Snapshots.SnapShotTable, m_Match, NoImage, XRef, YRef,
                                  ShadeVariation, TransColor, MaxMisses, NoSnapShot, MaxResults, Results);
}

int Library::genericColorSearchAll(int Size, int NbPixel, int XRef, int YRef, int Color, int ShadeVariation,
                                   int NoSnapShot, int MaxResults, int* Results) {
    const MemoryScope scope(m_Hooks);
    return vx::searchEverySpot(frame(), m_Snapshots.SnapShotTable, m_Match, Size, NbPixel, XRef, YRef, Color,
                               ShadeVariation, NoSnapShot, MaxResults, Results);
}

int Library::colorRegions(int Color, int ShadeVariation, int MinPixels, int NoSnapShot, int MaxResults,
                          int* Results) {
    const MemoryScope scope(m_Hooks);
    return vx::findColorRegions(frame(), m_Snapshots.SnapShotTable, m_Match, Color, ShadeVariation, MinPixels,
                                NoSnapShot, MaxResults, Results);
}

int Library::changedRegions(int NoSnapShot1, int NoSnapShot2, int Gap, int MinPixels, int MaxResults,
                            int* Results) {
    const MemoryScope scope(m_Hooks);
    // Only the excluded areas are passed, not the colour list or distance mode of the match state.
    return vx::findChangedRegions(frame(), m_Snapshots.SnapShotTable, m_Match.ExcludedAreaList, NoSnapShot1,
                                  NoSnapShot2, Gap, MinPixels, MaxResults, Results);
}

int Library::imageMisses(int NoImage, int X, int Y, int ShadeVariation, int TransColor, int NoSnapShot) {
    const MemoryScope scope(m_Hooks);
    // Counts misses at the one placement X, Y rather than scanning the slot, yet still opens a
    // memory scope.
    return vx::countPictureMisses(frame(), m_Snapshots.SnapShotTable, m_Match, NoImage, X, Y, ShadeVariation,
                                  TransColor, NoSnapShot);
}

}  // namespace vx
