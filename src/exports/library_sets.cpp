// The exports that read a whole board at once: a set of pictures in one search, and a colour mask.
#include "exports/library.h"
#include "frame/memory.h"
#include "search/image_set_search.h"

namespace vx {

int Library::imageSetSearchAll(const int* NoImages, int NbImages, int XRef, int YRef, int ShadeVariation,
                               int TransColor, int MaxMisses, int Flags, int NoSnapShot, int MaxResults,
                               int* Results) {
    const MemoryScope scope(m_Hooks);
    return searchImageSet(frame(), m_Snapshots.SnapShotTable, m_Match, NoImages, NbImages, XRef, YRef, ShadeVariation,
                          TransColor, MaxMisses, Flags, NoSnapShot, MaxResults, Results);
}

int Library::colorMask(int Color, int ShadeVariation, int NoSnapShot, unsigned char* Mask, int Stride) {
    const MemoryScope scope(m_Hooks);
    return maskColor(frame(), m_Snapshots.SnapShotTable, m_Match, Color, ShadeVariation, NoSnapShot, Mask, Stride);
}

}  // namespace vx
