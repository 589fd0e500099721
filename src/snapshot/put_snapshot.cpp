#include "snapshot/put_snapshot.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "snapshot/picture_slot.h"

namespace vx {

int PutSnapShot(Frame frame, SnapshotState& state, const uint32_t* pixels, int width, int height, int stride,
                int noSnapShot) {
    CTracer& tracer = frame.tracer;
    auto fail = [&](const std::string& why) {
        tracer.Trace(TRACE_ERROR, "PutSnapShot(%d, %d, %d, %d) failed : %s\n", width, height, stride, noSnapShot,
                     why.c_str());
        return 0;
    };
    if (noSnapShot < 0 || noSnapShot >= MAX_SNAPSHOTS)
        return fail("NoSnapShot is not in proper range [0 - " + std::to_string(MAX_SNAPSHOTS - 1) + "]");
    if (!pixels) return fail("no pixels (null pointer)");
    const std::string refusal = PictureSizeRefusal(width, height, state.SnapShotTable.maxSlotBytes);
    if (!refusal.empty()) return fail(refusal);
    if (stride < width)
        return fail("the stride (" + std::to_string(stride) + " pixels) is less than the width");

    const size_t rowBytes = static_cast<size_t>(width) * 4;
    auto* copy = static_cast<uint32_t*>(std::malloc(rowBytes * static_cast<size_t>(height)));
    if (!copy)
        return fail("not enough memory for " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    // One block when the rows are contiguous: the copy then runs at memcpy's speed.
    if (stride == width) {
        std::memcpy(copy, pixels, rowBytes * static_cast<size_t>(height));
    } else {
        for (int y = 0; y < height; ++y)
            std::memcpy(copy + static_cast<size_t>(y) * static_cast<size_t>(width),
                        pixels + static_cast<size_t>(y) * static_cast<size_t>(stride), rowBytes);
    }
    CSnapShot& slot = state.SnapShotTable[noSnapShot];
    InstallPicture(frame.os.display, state, slot, copy, width, height);
    tracer.Trace(TRACE_INFO, "PutSnapShot(%d, %d, %d, %d) => %d x %d pixels, hWnd = %8X, %s area\n", width, height,
                 stride, noSnapShot, width, height, handleBits(slot.m_hWnd), slot.m_bClientOnly ? "Client" : "full");
    return 1;
}

}  // namespace vx
