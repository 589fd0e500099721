// Colour list, excluded areas, colour search and circle marker exports.
#include "exports/library.h"

namespace vx {

int Library::AddColor(int) { return 0; }
int Library::RemoveColor(int) { return 0; }
void Library::ResetColors() {}
void Library::setDofusDistanceMode(bool flag) { search.bDofusDistanceMode = flag; }
void Library::AddExcludedArea(int, int, int, int) {}
void Library::ResetExcludedAreas() {}
bool Library::IsExcluded(int, int, Hwnd) { return false; }
int Library::GenericColorSearch(int, int*, int*, int*, int, int, int) { return 0; }
int Library::ColorPixelSearch(int*, int*, int, int) { return 0; }
int Library::ColorsPixelSearch(int*, int*, int) { return 0; }
int Library::ColorsSearch(int, int*, int*, int*, int) { return 0; }
int Library::ProgressiveSearch(int, int*, int, int*, int*, int, int, int) { return 0; }
int Library::ColorCount(int, int, int) { return 0; }
bool Library::FindRedCircle(int*, int*, int, bool) { return false; }
bool Library::FindBlueCircle(int*, int*, int, bool) { return false; }

}  // namespace vx
