/*
 * Reference change detection and colour filtering over snapshot pixels, each routine walking the
 * pixels in row-major order by flat index. HasChanged and LocalizeChanges turn a differing index
 * into a column and row, then skip it when the linear Excluded walk finds it inside an area of the
 * first snapshot's window. KeepChanges and KeepColor rewrite the first or only snapshot in place,
 * setting dropped pixels to 0. In the three comparisons the rectangle check comes first, so a
 * refused call touches no pixel.
 */
#include "support/reference_compare.h"

namespace vxref {
namespace compare {
namespace {

bool SameRectangle(const vx::CSnapShot& a, const vx::CSnapShot& b) {
    return a.m_Left == b.m_Left && a.m_Top == b.m_Top && a.m_Right == b.m_Right && a.m_Bottom == b.m_Bottom;
}

// The area walk: first entry of the slot's window that holds the window point.
bool Excluded(const vx::ExcludedAreaTable& areas, const vx::CSnapShot& slot, int32_t x, int32_t y) {
    // Areas are held in window coordinates, so the snapshot-relative point is shifted by the
    // slot's origin; only areas of the slot's own window apply, edges inclusive.
    const int32_t wx = x + slot.m_Left, wy = y + slot.m_Top;
    for (int32_t k = 0; k < areas.m_Count; ++k) {
        const vx::ExcludedArea& a = areas.m_Areas[k];
        if (a.m_Wnd == slot.m_hWnd && a.m_Left <= wx && a.m_Top <= wy && wx <= a.m_Right && wy <= a.m_Bottom)
            return true;
    }
    return false;
}

// Only the low three bytes are compared, each channel within v; the top byte is ignored.
bool Shade(uint32_t a, uint32_t b, int32_t v) {
    const int32_t dr = static_cast<int32_t>((a >> 16) & 0xFF) - static_cast<int32_t>((b >> 16) & 0xFF);
    const int32_t dg = static_cast<int32_t>((a >> 8) & 0xFF) - static_cast<int32_t>((b >> 8) & 0xFF);
    const int32_t db = static_cast<int32_t>(a & 0xFF) - static_cast<int32_t>(b & 0xFF);
    return (dr < 0 ? -dr : dr) <= v && (dg < 0 ? -dg : dg) <= v && (db < 0 ? -db : db) <= v;
}

bool Match(const vx::ListedColors& list, uint32_t p, int32_t Color, int32_t v) {
    // -1 selects the listed colours, and one passing entry is enough; with v zero the comparison
    // is on all 32 bits.
    if (Color == -1) {
        for (int32_t k = 0; k < list.m_Count; ++k)
            if (v == 0 ? list.m_Colors[k] == p : Shade(list.m_Colors[k], p, v)) return true;
        return false;
    }
    return v == 0 ? p == static_cast<uint32_t>(Color) : Shade(p, static_cast<uint32_t>(Color), v);
}

}  // namespace

FirstChange HasChanged(const vx::CSnapShot& s1, const vx::CSnapShot& s2, const vx::ExcludedAreaTable& areas) {
    FirstChange out;
    if (!SameRectangle(s1, s2)) {
        out.refused = true;
        return out;
    }
    const int64_t n = static_cast<int64_t>(s1.m_Width) * s1.m_Height;
    for (int64_t i = 0; i < n; ++i) {
        if (s1.m_pPixels[i] == s2.m_pPixels[i]) continue;
        // The flat index gives column and row: with width 10, index 23 is x 3, y 2.
        const int32_t x = static_cast<int32_t>(i % s1.m_Width), y = static_cast<int32_t>(i / s1.m_Width);
        if (Excluded(areas, s1, x, y)) continue;
        out.result = 1;
        out.x = x;
        out.y = y;
        out.from = s1.m_pPixels[i];
        out.to = s2.m_pPixels[i];
        return out;
    }
    return out;
}

ChangedArea LocalizeChanges(const vx::CSnapShot& s1, const vx::CSnapShot& s2,
                            const vx::ExcludedAreaTable& areas) {
    ChangedArea out;
    // Unlike HasChanged, the window handles must also agree.
    if (!SameRectangle(s1, s2) || s1.m_hWnd != s2.m_hWnd) {
        out.refused = true;
        return out;
    }
    bool counted = false;
    const int64_t n = static_cast<int64_t>(s1.m_Width) * s1.m_Height;
    for (int64_t i = 0; i < n; ++i) {
        if (s1.m_pPixels[i] == s2.m_pPixels[i]) continue;
        const int32_t x = static_cast<int32_t>(i % s1.m_Width), y = static_cast<int32_t>(i / s1.m_Width);
        if (Excluded(areas, s1, x, y)) continue;
        if (!counted) {
            out.left = out.right = x;
            out.top = out.bottom = y;
            counted = true;
        } else {
            // Rows arrive in increasing order, so top never moves after the first pixel; one x
            // cannot be both right of right and left of left, so the else is enough.
            if (x > out.right)
                out.right = x;
            else if (x < out.left)
                out.left = x;
            if (y > out.bottom)
                out.bottom = y;
            else if (y < out.top)
                out.top = y;
        }
        ++out.NbChangedPixels;
    }
    if (counted) {
        // The box stays snapshot-relative during the walk and is shifted into window coordinates
        // once, only when a change was counted.
        out.left += s1.m_Left;
        out.right += s1.m_Left;
        out.top += s1.m_Top;
        out.bottom += s1.m_Top;
        out.result = 1;
    }
    return out;
}

int KeepChanges(vx::CSnapShot& s1, const vx::CSnapShot& s2) {
    if (!SameRectangle(s1, s2) || s1.m_hWnd != s2.m_hWnd) return -1;
    int count = 0;
    const int64_t n = static_cast<int64_t>(s1.m_Width) * s1.m_Height;
    for (int64_t i = 0; i < n; ++i) {
        // No excluded areas here: every differing pixel is kept and counted, every equal one
        // becomes 0.
        if (s1.m_pPixels[i] == s2.m_pPixels[i]) {
            s1.m_pPixels[i] = 0;
        } else {
            s1.m_pPixels[i] = s2.m_pPixels[i];
            ++count;
        }
    }
    return count;
}

int KeepColor(vx::CSnapShot& s, const vx::ListedColors& colors, int32_t Color, int32_t ShadeVariation) {
    int count = 0;
    const int64_t n = static_cast<int64_t>(s.m_Width) * s.m_Height;
    for (int64_t i = 0; i < n; ++i) {
        // There is no refusal; a pixel that does not match is overwritten with 0, which a later
        // pass sees as colour 0.
        if (Match(colors, s.m_pPixels[i], Color, ShadeVariation))
            ++count;
        else
            s.m_pPixels[i] = 0;
    }
    return count;
}

}  // namespace compare
}  // namespace vxref
