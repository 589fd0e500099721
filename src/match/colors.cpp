#include "match/colors.h"

namespace vx {

int AddColor(CTracer& tracer, ListedColors& list, int Color, bool b16Bits) {
    if (list.count >= MAX_COLORS) return 0;
    const uint32_t c = MaskColor(static_cast<uint32_t>(Color), b16Bits) & 0xFFFFFFu;
    list.colors[list.count++] = c;
    tracer.Trace(TRACE_INFO, "AddColor(%08X) => %d Colors in the list\n", c, list.count);
    return 1;
}

int RemoveColor(CTracer& tracer, ListedColors& list, int Color, bool b16Bits) {
    const uint32_t c = MaskColor(static_cast<uint32_t>(Color), b16Bits);
    for (int32_t i = 0; i < list.count; ++i) {
        if (list.colors[i] != c) continue;
        --list.count;
        if (i != list.count) list.colors[i] = list.colors[list.count];
        tracer.Trace(TRACE_INFO, "RemoveColor(%08X) - color found, %d left\n", c, list.count);
        return 1;
    }
    return 0;
}

void ResetColors(CTracer& tracer, ListedColors& list) {
    list.count = 0;
    tracer.Trace(TRACE_INFO, "ResetColors() => No Colors in the list\n");
}

bool ColorInList(const ListedColors& list, uint32_t p) {
    for (int32_t i = 0; i < list.count; ++i)
        if (list.colors[i] == p) return true;
    return false;
}

bool ShadeInList(const ListedColors& list, uint32_t p, int32_t v) {
    for (int32_t i = 0; i < list.count; ++i)
        if (ShadeMatch(list.colors[i], p, v)) return true;
    return false;
}

}  // namespace vx
