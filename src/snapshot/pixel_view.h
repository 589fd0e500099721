// A read-only view of a slot's pixels, the shape every kernel and scan takes them in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx {

// A slot's pixels: `width` per row, top row first, no padding.
struct PixelView {
    const uint32_t* m_Pixels = nullptr;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    const uint32_t* row(int32_t r) const {
        return m_Pixels + static_cast<size_t>(r) * static_cast<size_t>(m_Width);
    }
    uint32_t at(int32_t c, int32_t r) const { return row(r)[c]; }
};

}  // namespace vx
