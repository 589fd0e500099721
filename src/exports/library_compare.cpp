// Comparison exports.
#include "compare/compare.h"
#include "exports/library.h"

namespace vx {

// hasChanged and localizeChanges receive the excluded-area list, keepChanges receives none, and
// none of these opens a memory scope.
int Library::hasChanged(int NoSnapShot1, int NoSnapShot2) {
    return vx::detectChange(frame(), m_Snapshots.SnapShotTable, m_Match.ExcludedAreaList, NoSnapShot1,
                            NoSnapShot2);
}

int Library::localizeChanges(int NoSnapShot1, int NoSnapShot2, int* left, int* top, int* right, int* bottom,
                             int* NbChangedPixels) {
    return vx::boundChanges(frame(), m_Snapshots.SnapShotTable, m_Match.ExcludedAreaList, NoSnapShot1,
                            NoSnapShot2, left, top, right, bottom, NbChangedPixels);
}

int Library::keepChanges(int NoSnapShot1, int NoSnapShot2) {
    return vx::keepOnlyChanges(frame(), m_Snapshots.SnapShotTable, NoSnapShot1, NoSnapShot2);
}

// keepColor takes the whole match state rather than only the excluded areas.
int Library::keepColor(int NoSnapShot, int Color, int ShadeVariation) {
    return vx::keepOnlyColor(frame(), m_Snapshots.SnapShotTable, m_Match, NoSnapShot, Color, ShadeVariation);
}

}  // namespace vx
