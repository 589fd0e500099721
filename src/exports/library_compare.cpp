// Comparison exports.
#include "exports/library.h"

namespace vx {

int Library::HasChanged(int, int) { return 0; }
int Library::LocalizeChanges(int, int, int*, int*, int*, int*, int*) { return 0; }
int Library::KeepChanges(int, int) { return 0; }
int Library::KeepColor(int, int, int) { return 0; }

}  // namespace vx
