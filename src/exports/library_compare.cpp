// Comparison exports.
#include "compare/compare.h"
#include "exports/library.h"

namespace vx {

int Library::HasChanged(int NoSnapShot1, int NoSnapShot2) {
    return vx::HasChanged(frame(), snapshots.SnapShotTable, match.ExcludedAreaList, NoSnapShot1,
                          NoSnapShot2);
}

int Library::LocalizeChanges(int NoSnapShot1, int NoSnapShot2, int* left, int* top, int* right, int* bottom,
                             int* NbChangedPixels) {
    return vx::LocalizeChanges(frame(), snapshots.SnapShotTable, match.ExcludedAreaList, NoSnapShot1,
                               NoSnapShot2, left, top, right, bottom, NbChangedPixels);
}

int Library::KeepChanges(int NoSnapShot1, int NoSnapShot2) {
    return vx::KeepChanges(frame(), snapshots.SnapShotTable, NoSnapShot1, NoSnapShot2);
}

int Library::KeepColor(int NoSnapShot, int Color, int ShadeVariation) {
    return vx::KeepColor(frame(), snapshots.SnapShotTable, match, NoSnapShot, Color, ShadeVariation);
}

}  // namespace vx
