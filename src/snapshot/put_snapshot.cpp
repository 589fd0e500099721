/*
 * Copies host pixels into a slot after checking the slot number, the pointer, the size and the
 * stride, in that order. Usually the copy goes straight into the slot's own block, resized by
 * resizeSlot, and placePicture then sets the fields. When the source rows lie inside that block, a
 * separate buffer is filled and installPicture swaps it in, so the source is still readable during
 * the copy.
 */
#include "snapshot/put_snapshot.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "snapshot/picture_slot.h"

namespace vx {

int putHostPixels(Frame frame, SnapShotState& state, const uint32_t* pixels, int width, int height,
                  int stride, int noSnapShot) {
    CTracer& tracer = frame.m_Tracer;
    auto fail = [&](const std::string& why) {
        tracer.Trace(TRACE_ERROR, "PutSnapShot(%d, %d, %d, %d) failed : %s\n", width, height, stride, noSnapShot,
                     why.c_str());
        return 0;
    };
    if (noSnapShot < 0 || noSnapShot >= MAX_SNAPSHOTS)
        return fail("NoSnapShot is not in proper range [0 - " + std::to_string(MAX_SNAPSHOTS - 1) + "]");
    if (!pixels) return fail("no pixels (null pointer)");
    // This runs before the stride test, so width and height are positive and fit their limits when
    // stride and byte counts are worked out.
    const std::string refusal =
        pictureSizeRefusal(width, height, state.SnapShotTable.m_Hooks->m_MaxSlotBytes);
    if (!refusal.empty()) return fail(refusal);
    if (stride < width)
        return fail("the stride (" + std::to_string(stride) + " pixels) is less than the width");

    const size_t rowBytes = static_cast<size_t>(width) * 4;
    const size_t bytes = rowBytes * static_cast<size_t>(height);
    CSnapShot& slot = state.SnapShotTable[noSnapShot];
    // A frame put again and again into one slot reuses its block: one copy, no fresh pages. Not when
    // the rows come from that very block (a view of this slot), which the resize could move or free.
    const auto from = reinterpret_cast<uintptr_t>(pixels);
    // One past the last byte read: the last row starts (height - 1) * stride pixels in and spans
    // width pixels. With width 3, height 2 and stride 5 this is 32 bytes after `pixels`.
    const uintptr_t to = from + (static_cast<size_t>(height - 1) * static_cast<size_t>(stride) + width) * 4;
    const auto own = reinterpret_cast<uintptr_t>(slot.m_pPixels);
    // A half-open interval test; a slot with no buffer cannot overlap.
    const bool overlaps = slot.m_pPixels && from < own + slot.pixelCount() * 4 && own < to;
    uint32_t* copy = nullptr;
    if (overlaps) {
        // A fresh block here, so the slot's old block, which holds the source rows, is freed only
        // by installPicture, after the copy.
        copy = static_cast<uint32_t*>(std::malloc(bytes));
    } else if (state.SnapShotTable.resizeSlot(slot, width, height)) {
        copy = slot.m_pPixels;
    }
    if (!copy)
        return fail("not enough memory for " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    // With no padding between rows, the rows form one contiguous run and a single copy is enough.
    if (stride == width) {
        std::memcpy(copy, pixels, bytes);
    } else {
        for (int y = 0; y < height; ++y)
            std::memcpy(copy + static_cast<size_t>(y) * static_cast<size_t>(width),
                        pixels + static_cast<size_t>(y) * static_cast<size_t>(stride), rowBytes);
    }
    // installPicture takes ownership of the separate buffer; otherwise resizeSlot has already
    // given the slot its pixels and only the fields are set.
    if (overlaps) {
        installPicture(frame.m_Os.m_Screen, state, slot, copy, width, height);
    } else {
        placePicture(frame.m_Os.m_Screen, state, slot, width, height);
    }
    tracer.Trace(TRACE_INFO, "PutSnapShot(%d, %d, %d, %d) => %d x %d pixels, hWnd = %8X, %s area\n", width, height,
                 stride, noSnapShot, width, height, handleBits(slot.m_hWnd), slot.m_bClientOnly ? "Client" : "full");
    return 1;
}

}  // namespace vx
