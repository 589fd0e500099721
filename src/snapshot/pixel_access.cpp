#include "snapshot/pixel_access.h"

#include <cstring>

namespace vx {

namespace {

// The buffer element of window position (x, y), or null when the point is outside the slot.
// Two unsigned range tests: with m_Left, m_Top >= 0 and m_Width = m_Right - m_Left + 1 (the filled
// slot's invariant) this is m_Left <= x <= m_Right and m_Top <= y <= m_Bottom, and it cannot
// overflow whatever x and y are.
uint32_t* pixelAt(CSnapShot& s, int x, int y) {
    const uint32_t c = static_cast<uint32_t>(x) - static_cast<uint32_t>(s.m_Left);
    const uint32_t r = static_cast<uint32_t>(y) - static_cast<uint32_t>(s.m_Top);
    if (c >= static_cast<uint32_t>(s.m_Width) || r >= static_cast<uint32_t>(s.m_Height)) return nullptr;
    return s.m_pPixels + static_cast<size_t>(r) * static_cast<uint32_t>(s.m_Width) + c;
}

}  // namespace

uint32_t* lendPixels(CTracer& tracer, SlotTable& table, int n, int* pSize) {
    if (pSize) *pSize = 0;
    CSnapShot* s = CheckSnapShot(tracer, table, n, "GetRawData");
    if (!s) return nullptr;
    // Never more than 0x7FFFFFFF bytes: resizeSlot refuses bigger buffers.
    if (pSize) *pSize = static_cast<int>(s->pixelCount() * 4);
    return s->m_pPixels;
}

int readPixel(CTracer& tracer, SlotTable& table, int x, int y, int snap) {
    if (CSnapShot* s = CheckSnapShot(tracer, table, snap, "VxGetPixel")) {
        if (const uint32_t* p = pixelAt(*s, x, y)) return static_cast<int>(*p);
    }
    // The check runs a second time on the failure path, so a bad slot is reported twice.
    if (CSnapShot* s = CheckSnapShot(tracer, table, snap, "VxGetPixel")) {
        tracer.Trace(TRACE_INFO,
                     "VxGetPixel(x:%d, y:%d, Snap:%d): this point is outside the SnapShot boundaries "
                     "(%d,%d,%d,%d) => returns -1\n",
                     x, y, snap, s->m_Left, s->m_Top, s->m_Right, s->m_Bottom);
    } else {
        tracer.Trace(TRACE_INFO,
                     "VxGetPixel(x:%d, y:%d, Snap:%d): SnapShot N\xB0%d is not valid => returns -1\n", x, y,
                     snap, snap);
    }
    return -1;
}

bool writePixel(CTracer& tracer, SlotTable& table, int x, int y, int color, int snap) {
    if (CSnapShot* s = CheckSnapShot(tracer, table, snap, "VxSetPixel")) {
        if (uint32_t* p = pixelAt(*s, x, y)) {
            *p = static_cast<uint32_t>(color);
            return true;
        }
    }
    const unsigned shown = static_cast<unsigned>(color);
    // The messages say "returns -1" although the result is false; hosts match on these texts.
    if (CSnapShot* s = CheckSnapShot(tracer, table, snap, "VxSetPixel")) {
        tracer.Trace(TRACE_INFO,
                     "VxSetPixel(x:%d, y:%d, Color:0x%06X, Snap:%d): this point is outside the SnapShot "
                     "boundaries (%d,%d,%d,%d) => returns -1\n",
                     x, y, shown, snap, s->m_Left, s->m_Top, s->m_Right, s->m_Bottom);
    } else {
        tracer.Trace(
            TRACE_INFO,
            "VxSetPixel(x:%d, y:%d, Color:0x%06X, Snap:%d): SnapShot N\xB0%d is not valid => returns -1\n", x,
            y, shown, snap, snap);
    }
    return false;
}

bool copySnapShot(CTracer& tracer, SlotTable& table, int src, int dest) {
    CSnapShot* from = CheckSnapShot(tracer, table, src, "DuplicateSnapShot (1)");
    if (!from) return false;
    if (dest < 0 || dest >= MAX_SNAPSHOTS) {
        tracer.Trace(
            TRACE_ERROR,
            "DuplicateSnapShot(src:%d, dest:%d) : NoSnapShot 'dest' is not in proper range [0 - %d]!\n", src,
            dest, MAX_SNAPSHOTS - 1);
        return false;
    }
    if (dest == src) return true;  // already a copy of itself; a resize could only move the block
    CSnapShot& to = table[dest];
    // The buffer comes first: when it cannot be had, `dest` keeps its previous content and fields,
    // so both slots stay consistent.
    if (!table.resizeSlot(to, from->m_Width, from->m_Height)) {
        tracer.Trace(TRACE_ERROR, "DuplicateSnapShot(src:%d, dest:%d) : not enough memory for %dx%d pixels\n",
                     src, dest, from->m_Width, from->m_Height);
        return false;
    }
    to.m_Width = from->m_Width;
    to.m_Height = from->m_Height;
    to.m_Left = from->m_Left;
    to.m_Top = from->m_Top;
    to.m_Right = from->m_Right;
    to.m_Bottom = from->m_Bottom;
    to.m_bClientOnly = from->m_bClientOnly;
    to.m_hWnd = from->m_hWnd;
    to.m_ScreenX = from->m_ScreenX;
    to.m_ScreenY = from->m_ScreenY;
    std::memcpy(to.m_pPixels, from->m_pPixels, from->pixelCount() * 4);
    return true;
}

int cropToSlot(CTracer& tracer, SlotTable& table, int src, int left, int top, int right, int bottom,
               int dest) {
    CSnapShot* from = CheckSnapShot(tracer, table, src, "CropSnapShot");
    if (!from) return 0;
    if (dest < 0 || dest >= MAX_SNAPSHOTS) {
        tracer.Trace(TRACE_ERROR, "CropSnapShot(src:%d, dest:%d) : NoDest is not in proper range [0 - %d]!\n",
                     src, dest, MAX_SNAPSHOTS - 1);
        return 0;
    }
    if (left > right || top > bottom || left < from->m_Left || top < from->m_Top || right > from->m_Right ||
        bottom > from->m_Bottom) {
        tracer.Trace(
            TRACE_ERROR,
            "CropSnapShot(src:%d, (%d,%d,%d,%d), dest:%d) : the rectangle is not inside the SnapShot "
            "(%d,%d,%d,%d)\n",
            src, left, top, right, bottom, dest, from->m_Left, from->m_Top, from->m_Right, from->m_Bottom);
        return 0;
    }
    // Inside the source, so the sizes and offsets fit in 32 bits and no bigger than the source's.
    const int32_t w = right - left + 1, h = bottom - top + 1;
    const size_t c0 = static_cast<size_t>(left - from->m_Left), r0 = static_cast<size_t>(top - from->m_Top);
    const size_t srcWidth = static_cast<size_t>(from->m_Width);
    CSnapShot& to = table[dest];
    if (&to == from) {
        // In place: each row moves to a lower address than it had, so copying rows in order never
        // overwrites one not yet moved. Shrinking the block cannot fail in a way that matters: when
        // realloc refuses, the larger block holds the pixels just as well.
        for (int32_t r = 0; r < h; ++r)
            std::memmove(to.m_pPixels + static_cast<size_t>(r) * w,
                         from->m_pPixels + (r0 + r) * srcWidth + c0, static_cast<size_t>(w) * 4);
        table.resizeSlot(to, w, h);
    } else {
        // The buffer comes first: when it cannot be had, `dest` keeps what it held.
        if (!table.resizeSlot(to, w, h)) {
            tracer.Trace(TRACE_ERROR, "CropSnapShot(src:%d, dest:%d) : not enough memory for %dx%d pixels\n",
                         src, dest, w, h);
            return 0;
        }
        for (int32_t r = 0; r < h; ++r)
            std::memcpy(to.m_pPixels + static_cast<size_t>(r) * w, from->m_pPixels + (r0 + r) * srcWidth + c0,
                        static_cast<size_t>(w) * 4);
        to.m_bClientOnly = from->m_bClientOnly;
        to.m_hWnd = from->m_hWnd;
    }
    // The screen position moves with the rectangle, saturated as the capture does at the far edges.
    const int64_t sx = int64_t{from->m_ScreenX} + (left - from->m_Left),
                  sy = int64_t{from->m_ScreenY} + (top - from->m_Top);
    to.m_ScreenX = static_cast<int32_t>(sx > INT32_MAX ? INT32_MAX : sx);
    to.m_ScreenY = static_cast<int32_t>(sy > INT32_MAX ? INT32_MAX : sy);
    to.m_Width = w;
    to.m_Height = h;
    to.m_Left = left;
    to.m_Top = top;
    to.m_Right = right;
    to.m_Bottom = bottom;
    tracer.Trace(TRACE_INFO, "CropSnapShot(src:%d, (%d,%d,%d,%d), dest:%d) => %dx%d pixels\n", src, left, top,
                 right, bottom, dest, w, h);
    return 1;
}

}  // namespace vx
