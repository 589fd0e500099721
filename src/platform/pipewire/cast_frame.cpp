#include "platform/pipewire/cast_frame.h"

#include <cstring>

namespace vx {

namespace {

// One row of `n` pixels; each format's loop is simple enough for the compiler to vectorise.
template <typename Convert>
void convertRow(const uint8_t* src, uint32_t* dst, size_t n, Convert convert) {
    for (size_t i = 0; i < n; ++i) {
        uint32_t v;
        std::memcpy(&v, src + 4 * i, 4);  // rows need not be aligned
        dst[i] = convert(v);
    }
}

}  // namespace

void convertCastFrame(const uint8_t* data, size_t stride, CastFormat format, const Rect& crop, CastFrame* out) {
    const int w = crop.m_Right - crop.m_Left, h = crop.m_Bottom - crop.m_Top;
    out->m_Width = w;
    out->m_Height = h;
    out->m_Pixels.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = data + size_t(crop.m_Top + y) * stride + size_t(crop.m_Left) * 4;
        uint32_t* dst = out->m_Pixels.data() + size_t(y) * size_t(w);
        switch (format) {
            case CastFormat::kBgrx:
            case CastFormat::kBgra:  // B, G, R, x in memory: 0xxxRRGGBB read little-endian
                convertRow(src, dst, w, [](uint32_t v) { return v & 0x00FFFFFFu; });
                break;
            case CastFormat::kRgbx:
            case CastFormat::kRgba:  // R, G, B, x: red and blue change places
                convertRow(src, dst, w, [](uint32_t v) {
                    return (v & 0x0000FF00u) | (v & 0xFFu) << 16 | (v >> 16 & 0xFFu);
                });
                break;
            case CastFormat::kXrgb:  // x, R, G, B: every byte turned over
                convertRow(src, dst, w, [](uint32_t v) { return __builtin_bswap32(v) & 0x00FFFFFFu; });
                break;
            case CastFormat::kXbgr:  // x, B, G, R: 0xRRGGBBxx
                convertRow(src, dst, w, [](uint32_t v) { return v >> 8; });
                break;
        }
    }
}

}  // namespace vx
