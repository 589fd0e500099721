// Image output exports.
#include "exports/library.h"

namespace vx {

void Library::ProcessDetach() {}
bool Library::SaveBMP(int, const char*) { return false; }
bool Library::SaveJPG(int, const char*, int) { return false; }
bool Library::DrawSnapShot(int) { return false; }
void Library::StartGDIplus() {}
void Library::StopGDIplus() {}

}  // namespace vx
