// Circle marker exports.
#include "exports/library.h"

namespace vx {

bool Library::FindRedCircle(int*, int*, int, bool) { return false; }
bool Library::FindBlueCircle(int*, int*, int, bool) { return false; }

}  // namespace vx
