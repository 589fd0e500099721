// Small integer helpers every layer uses: clamps into 32 bits; and, through frame/memory.h, how the
// core asks for memory.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "frame/memory.h"

namespace vx {

// Clamps a 64-bit value into the 32-bit range.
inline int32_t saturate32(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// A count as an int, INT_MAX when it is larger.
inline int clampToInt(size_t n) { return n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n); }

// Wraps a 64-bit value to 32 bits, as a 32-bit computation would have given it.
inline int32_t wrap32(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

}  // namespace vx
