// Numbered file names that never overwrite: base.ext, base2.ext, base3.ext, ...
#pragma once

#include <cstddef>
#include <string>

namespace vx {

// Writes into `path` (`capacity` bytes) the first of "%s<ext>", "%s2<ext>", "%s3<ext>", ... for which
// no file or directory exists. False when that name does not fit in `capacity` bytes with its
// terminator (nothing is written past the buffer); `tooLong` then receives the name.
bool chooseFreeName(const char* base, const char* ext, char* path, size_t capacity, std::string* tooLong);

// Whether a file or directory of that name exists.
bool pathExists(const char* path);

// FileName as the traces show it: a null pointer reads "(null)".
inline const char* shownName(const char* fileName) { return fileName ? fileName : "(null)"; }

}  // namespace vx
