// Colour list, excluded areas and colour search exports.
#include "exports/library.h"

namespace vx {

int Library::AddColor(int Color) {
    ColorTable& list = search.ColorList;
    if (list.count >= MAX_COLORS) return 0;
    const uint32_t c = MaskColor(static_cast<uint32_t>(Color), snapshots.b16Bits) & 0xFFFFFFu;
    list.colors[list.count++] = c;
    tracer.Trace(TRACE_INFO, "AddColor(%08X) => %d Colors in the list\n", c, list.count);
    return 1;
}

int Library::RemoveColor(int Color) {
    ColorTable& list = search.ColorList;
    const uint32_t c = MaskColor(static_cast<uint32_t>(Color), snapshots.b16Bits);
    for (int32_t i = 0; i < list.count; ++i) {
        if (list.colors[i] != c) continue;
        --list.count;
        if (i != list.count) list.colors[i] = list.colors[list.count];
        tracer.Trace(TRACE_INFO, "RemoveColor(%08X) - color found, %d left\n", c, list.count);
        return 1;
    }
    return 0;
}

void Library::ResetColors() {
    search.ColorList.count = 0;
    tracer.Trace(TRACE_INFO, "ResetColors() => No Colors in the list\n");
}

void Library::setDofusDistanceMode(bool flag) { search.bDofusDistanceMode = flag; }

void Library::AddExcludedArea(int left, int top, int right, int bottom) {
    ExcludedAreaTable& list = search.ExcludedAreaList;
    if (list.count >= MAX_EXCLUDED_AREAS) return;
    list.areas[list.count++] = ExcludedArea{snapshots.CurrentWindow, left, top, right, bottom};
    tracer.Trace(TRACE_INFO, "AddExcluded (%d,%d,%d,%d) => %d rect known\n", left, top, right, bottom, list.count);
}

void Library::ResetExcludedAreas() { search.ExcludedAreaList.count = 0; }

bool Library::IsExcluded(int x, int y, Hwnd hWnd) { return vx::IsExcluded(search.ExcludedAreaList, x, y, hWnd); }

int Library::GenericColorSearch(int, int*, int*, int*, int, int, int) { return 0; }
int Library::ColorPixelSearch(int*, int*, int, int) { return 0; }
int Library::ColorsPixelSearch(int*, int*, int) { return 0; }
int Library::ColorsSearch(int, int*, int*, int*, int) { return 0; }
int Library::ProgressiveSearch(int, int*, int, int*, int*, int, int, int) { return 0; }
int Library::ColorCount(int, int, int) { return 0; }

}  // namespace vx
