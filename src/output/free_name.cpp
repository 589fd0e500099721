#include "output/free_name.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>

namespace vx {

bool pathExists(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0;
}

bool chooseFreeName(const char* base, const char* ext, char* path, size_t capacity, std::string* tooLong) {
    if (!path || capacity == 0) return false;
    // The number 1 is never used: the first candidate carries no number. The count stops short of
    // INT_MAX only so that it cannot overflow; no folder holds that many files.
    for (int k = 1; k < INT_MAX; ++k) {
        const int needed = k == 1 ? std::snprintf(path, capacity, "%s%s", base, ext)
                                  : std::snprintf(path, capacity, "%s%d%s", base, k, ext);
        if (needed < 0 || static_cast<size_t>(needed) >= capacity) {
            if (tooLong)
                *tooLong = k == 1 ? std::string(base) + ext : std::string(base) + std::to_string(k) + ext;
            path[0] = '\0';
            return false;
        }
        if (!pathExists(path)) return true;
    }
    if (tooLong) *tooLong = std::string(base) + std::to_string(INT_MAX) + ext;
    path[0] = '\0';
    return false;
}

}  // namespace vx
