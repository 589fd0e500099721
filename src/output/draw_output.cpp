// DrawSnapShot: a snapshot painted back where it was captured, through the imaging services.
#include "output/image_output.h"

namespace vx {

namespace {

const char* AreaKind(const CSnapShot& slot) { return slot.m_bClientOnly ? "Client" : "full"; }

// The inclusive extent of a slot's rectangle, computed without overflow whatever an empty slot holds.
int Extent(int32_t first, int32_t last) { return static_cast<int>(int64_t{last} - first + 1); }

}  // namespace

bool DrawSnapShot(Frame frame, SlotTable& table, OutputState& state, int NoSnapShot) {
    CTracer& tracer = frame.tracer;
    Imaging& imaging = frame.os.imaging;
    const CSnapShot* slot = CheckSnapShot(tracer, table, NoSnapShot, "DrawSnapShot");
    if (!slot) {
        // A number outside the table has no slot to describe.
        if (NoSnapShot < 0 || NoSnapShot >= MAX_SNAPSHOTS) {
            tracer.Trace(TRACE_INFO, "DrawSnapShot(%d) failed - (no such SnapShot)\n", NoSnapShot);
        } else {
            const CSnapShot& empty = table[NoSnapShot];
            tracer.Trace(TRACE_INFO, "DrawSnapShot(%d) failed - (%s area : %d x %d)\n", NoSnapShot,
                         AreaKind(empty), Extent(empty.m_Left, empty.m_Right),
                         Extent(empty.m_Top, empty.m_Bottom));
        }
        return false;
    }
    if (!imaging.available()) {
        tracer.Trace(TRACE_ERROR, "DrawSnapShot(%d) failed : GDI+ can't be loaded from the system folder\n",
                     NoSnapShot);
        return false;
    }
    StartGDIplus(imaging, state);
    tracer.Trace(TRACE_INFO, "DrawSnapShot(%d) - (%s area : %d x %d)\n", NoSnapShot, AreaKind(*slot),
                 slot->m_Width, slot->m_Height);

    auto fail = [&](const char* why, int status) {
        tracer.Trace(TRACE_ERROR, "DrawSnapShot(%d) failed : %s (status %d)\n", NoSnapShot, why, status);
        return false;
    };
    // Declared first so that it is freed last: the image reads these bits until it is disposed of.
    SnapshotBitmap bitmap;
    if (!bitmap.Build(*slot, state.allocate))
        return fail("not enough memory for a copy of the SnapShot", kImagingOutOfMemory);
    ScopedImage image(imaging);
    int status = imaging.createBitmapFromGdiDib(&bitmap.header, bitmap.bits(), &image.handle);
    if (status != kImagingOk || !image.handle) return fail("no image of the SnapShot", status);
    ScopedDc dc(frame.os.display, slot->m_hWnd, slot->m_bClientOnly);
    if (!dc) return fail("no device context for the window", kImagingWin32Error);
    // Destroyed before the DC is released.
    ScopedGraphics graphics(imaging);
    status = imaging.createFromHDC(dc.get(), &graphics.handle);
    if (status != kImagingOk || !graphics.handle) return fail("can't draw on the window", status);
    status = imaging.drawImageI(graphics.handle, image.handle, slot->m_Left, slot->m_Top);
    if (status != kImagingOk) return fail("can't draw on the window", status);
    return true;
}

}  // namespace vx
