// The library object's life and the debugging and version exports.
#include "exports/library.h"

#include <cstdlib>
#include <cstring>

namespace vx {

Library::Library(Platform platform, std::string tracePath)
    : os(platform),
      ProcessChrono(os.system),
      snapshots(os.screen),
      tracer(os.system, std::move(tracePath)) {
    snapshots.SnapShotTable.hooks = &hooks;
    match.hooks = &hooks;
    output.hooks = &hooks;
}

Library::~Library() {
    // Unload order: the imaging session ends before the tracer closes its file; the slots go after.
    ProcessDetach(false);
}

int Library::SetDebugMode(int mode) {
    const int result = tracer.ChangeMode(mode);
    // A desktop that cannot show the drawings says so when they are asked for, not at each search.
    if (mode & MODE_GRAPHIC) {
        if (const char* refusal = os.screen.outlineRefusal()) {
            if (const char* notice = os.screen.takeNotice()) tracer.Trace(TRACE_INFO, "%s\n", notice);
            tracer.Trace(TRACE_ERROR, "SetDebugMode(%d) : %s\n", mode, refusal);
        }
    }
    return result;
}

int Library::DebugTrace(const char* text) {
    if (!text) return tracer.Trace(TRACE_ERROR, "DebugTrace(null) : no text to trace\n");
    return tracer.TraceLiteral(TRACE_USER, text);
}

int Library::DebugError(const char* text) {
    if (!text) return tracer.Trace(TRACE_ERROR, "DebugError(null) : no text to trace\n");
    return tracer.TraceLiteral(TRACE_ERROR, text);
}

const char* Library::GetLastErrorMsg() { return tracer.LastErrorMsg; }

int Library::SetMessageBoxes(int On) {
    const int previous = tracer.m_bMessageBoxes ? 1 : 0;
    tracer.m_bMessageBoxes = On != 0;
    tracer.Trace(TRACE_INFO, "SetMessageBoxes(%d) => message boxes %s (were %s)\n", On,
                 tracer.m_bMessageBoxes ? "on" : "off", previous ? "on" : "off");
    return previous;
}

// Not traced, so that clearing before a call leaves the trace as the call alone makes it.
void Library::ClearLastError() { tracer.LastErrorMsg[0] = '\0'; }

const char* Library::VxVersion() { return kVersionText; }

int* Library::VxTest() {
    // The record becomes the caller's; it is never freed here. Null when memory is short.
    static const int32_t kRecord[5] = {4, 545, 777, 888, 12000};
    auto* record = static_cast<int*>(std::malloc(sizeof kRecord));
    if (record) std::memcpy(record, kRecord, sizeof kRecord);
    return record;
}

// The numbered file names the savers pick are not recorded: hosts have always read 0 here.
int Library::GetLastFileSuffix() { return 0; }

}  // namespace vx
