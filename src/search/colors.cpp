/*
 * Linear scans of the colour list for ColorMatch's any-listed-colour case, each returning at its
 * first hit.
 */
#include "search/colors.h"

namespace vx {

// Compares all 32 bits, so a colour differing only in its top byte misses.
bool ColorInList(const ColorTable& list, uint32_t p) {
    for (int32_t i = 0; i < list.count; ++i)
        if (list.colors[i] == p) return true;
    return false;
}

bool ShadeInList(const ColorTable& list, uint32_t p, int32_t v) {
    for (int32_t i = 0; i < list.count; ++i)
        if (ShadeMatch(list.colors[i], p, v)) return true;
    return false;
}

}  // namespace vx
