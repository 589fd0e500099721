/*
 * Keeps the colour list with its traces and answers the per-pixel list tests by scanning the
 * entries in the order they sit in the array.
 */
#include "match/colors.h"

namespace vx {

int addListedColor(CTracer& tracer, ListedColors& list, int Color, bool b16Bits) {
    // A full list refuses the colour and returns 0; nothing checks for duplicates, so one colour
    // may take several places.
    if (list.m_Count >= MAX_COLORS) return 0;
    const uint32_t c = MaskColor(static_cast<uint32_t>(Color), b16Bits) & 0xFFFFFFu;
    list.m_Colors[list.m_Count++] = c;
    tracer.Trace(TRACE_INFO, "AddColor(%08X) => %d Colors in the list\n", c, list.m_Count);
    return 1;
}

int removeListedColor(CTracer& tracer, ListedColors& list, int Color, bool b16Bits) {
    const uint32_t c = MaskColor(static_cast<uint32_t>(Color), b16Bits);
    for (int32_t i = 0; i < list.m_Count; ++i) {
        if (list.m_Colors[i] != c) continue;
        --list.m_Count;
        // Only the first equal entry goes and the last entry fills its place, so the order changes
        // and any duplicate of the colour stays.
        if (i != list.m_Count) list.m_Colors[i] = list.m_Colors[list.m_Count];
        tracer.Trace(TRACE_INFO, "RemoveColor(%08X) - color found, %d left\n", c, list.m_Count);
        return 1;
    }
    return 0;
}

void clearListedColors(CTracer& tracer, ListedColors& list) {
    list.m_Count = 0;
    tracer.Trace(TRACE_INFO, "ResetColors() => No Colors in the list\n");
}

bool ColorInList(const ListedColors& list, uint32_t p) {
    for (int32_t i = 0; i < list.m_Count; ++i)
        if (list.m_Colors[i] == p) return true;
    return false;
}

bool ShadeInList(const ListedColors& list, uint32_t p, int32_t v) {
    for (int32_t i = 0; i < list.m_Count; ++i)
        if (ShadeMatch(list.m_Colors[i], p, v)) return true;
    return false;
}

}  // namespace vx
