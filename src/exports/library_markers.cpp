// Circle marker exports.
#include "exports/library.h"
#include "search/markers.h"

namespace vx {

bool Library::FindRedCircle(int* X, int* Y, int NoSnapShot, bool bStrict) {
    return FindCircle(frame(), snapshots.SnapShotTable, match.bDofusDistanceMode, MarkerColor::Red, X, Y,
                      NoSnapShot, bStrict);
}

bool Library::FindBlueCircle(int* X, int* Y, int NoSnapShot, bool bStrict) {
    return FindCircle(frame(), snapshots.SnapShotTable, match.bDofusDistanceMode, MarkerColor::Blue, X, Y,
                      NoSnapShot, bStrict);
}

}  // namespace vx
