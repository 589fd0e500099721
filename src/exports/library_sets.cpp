// The exports that read a whole board at once: a set of pictures in one search, and a colour mask.
#include "exports/library.h"
#include "frame/memory.h"
#include "search/image_set_search.h"

namespace vx {

int Library::ImageSetSearchAll(const int* NoImages, int NbImages, int XRef, int YRef, int ShadeVariation,
                               int TransColor, int MaxMisses, int Flags, int NoSnapShot, int MaxResults,
                               int* Results) {
    const MemoryScope scope(hooks);
    return searchImageSet(frame(), snapshots.SnapShotTable, match, NoImages, NbImages, XRef, YRef, ShadeVariation,
                          TransColor, MaxMisses, Flags, NoSnapShot, MaxResults, Results);
}

int Library::ColorMask(int Color, int ShadeVariation, int NoSnapShot, unsigned char* Mask, int Stride) {
    const MemoryScope scope(hooks);
    return maskColor(frame(), snapshots.SnapShotTable, match, Color, ShadeVariation, NoSnapShot, Mask, Stride);
}

}  // namespace vx
