// The exports that answer with every match at once, and the misses of one placement.
#include "compare/changed_regions.h"
#include "exports/library.h"
#include "frame/memory.h"
#include "search/color_regions.h"
#include "search/image_search_all.h"
#include "search/spot_search_all.h"

namespace vx {

int Library::ImageSearchAll(int NoImage, int XRef, int YRef, int ShadeVariation, int TransColor, int MaxMisses,
                            int NoSnapShot, int MaxResults, int* Results) {
    const MemoryScope scope(hooks);
    return vx::ImageSearchAll(frame(), snapshots.SnapShotTable, match, NoImage, XRef, YRef, ShadeVariation,
                              TransColor, MaxMisses, NoSnapShot, MaxResults, Results);
}

int Library::GenericColorSearchAll(int Size, int NbPixel, int XRef, int YRef, int Color, int ShadeVariation,
                                   int NoSnapShot, int MaxResults, int* Results) {
    const MemoryScope scope(hooks);
    return vx::GenericColorSearchAll(frame(), snapshots.SnapShotTable, match, Size, NbPixel, XRef, YRef, Color,
                                     ShadeVariation, NoSnapShot, MaxResults, Results);
}

int Library::ColorRegions(int Color, int ShadeVariation, int MinPixels, int NoSnapShot, int MaxResults,
                          int* Results) {
    const MemoryScope scope(hooks);
    return vx::ColorRegions(frame(), snapshots.SnapShotTable, match, Color, ShadeVariation, MinPixels, NoSnapShot,
                            MaxResults, Results);
}

int Library::ChangedRegions(int NoSnapShot1, int NoSnapShot2, int Gap, int MinPixels, int MaxResults,
                            int* Results) {
    const MemoryScope scope(hooks);
    return vx::ChangedRegions(frame(), snapshots.SnapShotTable, match.ExcludedAreaList, NoSnapShot1, NoSnapShot2,
                              Gap, MinPixels, MaxResults, Results);
}

int Library::ImageMisses(int NoImage, int X, int Y, int ShadeVariation, int TransColor, int NoSnapShot) {
    const MemoryScope scope(hooks);
    return vx::ImageMisses(frame(), snapshots.SnapShotTable, match, NoImage, X, Y, ShadeVariation, TransColor,
                           NoSnapShot);
}

}  // namespace vx
