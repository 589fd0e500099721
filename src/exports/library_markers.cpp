// Circle marker exports.
#include "exports/library.h"
#include "search/markers.h"

namespace vx {

// Both circle exports share findCircle and differ only in MarkerColor; the distance-mode flag set
// by setDofusDistanceMode is read at each call.
bool Library::findRedCircle(int* X, int* Y, int NoSnapShot, bool bStrict) {
    return findCircle(frame(), m_Snapshots.SnapShotTable, m_Match.bDofusDistanceMode, MarkerColor::kRed, X, Y,
                      NoSnapShot, bStrict);
}

bool Library::findBlueCircle(int* X, int* Y, int NoSnapShot, bool bStrict) {
    return findCircle(frame(), m_Snapshots.SnapShotTable, m_Match.bDofusDistanceMode, MarkerColor::kBlue, X,
                      Y, NoSnapShot, bStrict);
}

}  // namespace vx
