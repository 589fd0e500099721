// DrawSnapShot: a snapshot painted back where it was captured.
#include <string>

#include "output/image_output.h"

namespace vx {

namespace {

const char* areaKind(const CSnapShot& slot) { return slot.m_bClientOnly ? "Client" : "full"; }

// The inclusive extent of a slot's rectangle, computed without overflow whatever an empty slot holds.
int extent(int32_t first, int32_t last) { return static_cast<int>(int64_t{last} - first + 1); }

}  // namespace

bool paintSnapShot(Frame frame, SlotTable& table, int NoSnapShot) {
    CTracer& tracer = frame.m_Tracer;
    Screen& screen = frame.m_Os.m_Screen;
    const CSnapShot* slot = CheckSnapShot(tracer, table, NoSnapShot, "DrawSnapShot");
    if (!slot) {
        // A number outside the table has no slot to describe.
        if (NoSnapShot < 0 || NoSnapShot >= MAX_SNAPSHOTS) {
            tracer.Trace(TRACE_INFO, "DrawSnapShot(%d) failed - (no such SnapShot)\n", NoSnapShot);
        } else {
            const CSnapShot& empty = table[NoSnapShot];
            tracer.Trace(TRACE_INFO, "DrawSnapShot(%d) failed - (%s area : %d x %d)\n", NoSnapShot,
                         areaKind(empty), extent(empty.m_Left, empty.m_Right),
                         extent(empty.m_Top, empty.m_Bottom));
        }
        return false;
    }
    if (const char* refusal = screen.paintRefusal()) {
        tracer.Trace(TRACE_ERROR, "DrawSnapShot(%d) failed : %s\n", NoSnapShot, refusal);
        return false;
    }
    tracer.Trace(TRACE_INFO, "DrawSnapShot(%d) - (%s area : %d x %d)\n", NoSnapShot, areaKind(*slot),
                 slot->m_Width, slot->m_Height);
    std::string why;
    if (!screen.paint(slot->m_hWnd, slot->m_bClientOnly, slot->m_Left, slot->m_Top, slot->m_pPixels,
                      slot->m_Width, slot->m_Height, &why)) {
        tracer.Trace(TRACE_ERROR, "DrawSnapShot(%d) failed : %s\n", NoSnapShot, why.c_str());
        return false;
    }
    return true;
}

}  // namespace vx
