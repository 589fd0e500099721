// The library object's life and the debugging and version exports.
#include "exports/library.h"

#include <cstdlib>
#include <cstring>

namespace vx {

Library::Library(Platform platform, std::string tracePath)
    : m_Os(platform),
      ProcessChrono(m_Os.m_System),
      m_Snapshots(m_Os.m_Screen),
      m_Tracer(m_Os.m_System, std::move(tracePath)) {
    m_Snapshots.SnapShotTable.m_Hooks = &m_Hooks;
    m_Match.m_Hooks = &m_Hooks;
    m_Output.m_Hooks = &m_Hooks;
}

Library::~Library() {
    // Unload order: the imaging session ends before the tracer closes its file; the slots go after.
    processDetach(false);
}

int Library::setDebugMode(int mode) {
    const int result = m_Tracer.ChangeMode(mode);
    // A desktop that cannot show the drawings says so when they are asked for, not at each search.
    if (mode & MODE_GRAPHIC) {
        if (const char* refusal = m_Os.m_Screen.outlineRefusal()) {
            if (const char* notice = m_Os.m_Screen.takeNotice()) m_Tracer.Trace(TRACE_INFO, "%s\n", notice);
            m_Tracer.Trace(TRACE_ERROR, "SetDebugMode(%d) : %s\n", mode, refusal);
        }
    }
    return result;
}

int Library::debugTrace(const char* text) {
    if (!text) return m_Tracer.Trace(TRACE_ERROR, "DebugTrace(null) : no text to trace\n");
    return m_Tracer.traceLiteral(TRACE_USER, text);
}

int Library::debugError(const char* text) {
    if (!text) return m_Tracer.Trace(TRACE_ERROR, "DebugError(null) : no text to trace\n");
    return m_Tracer.traceLiteral(TRACE_ERROR, text);
}

const char* Library::getLastErrorMsg() { return m_Tracer.LastErrorMsg; }

int Library::setMessageBoxes(int On) {
    const int previous = m_Tracer.m_MessageBoxes ? 1 : 0;
    m_Tracer.m_MessageBoxes = On != 0;
    m_Tracer.Trace(TRACE_INFO, "SetMessageBoxes(%d) => message boxes %s (were %s)\n", On,
                   m_Tracer.m_MessageBoxes ? "on" : "off", previous ? "on" : "off");
    return previous;
}

// Not traced, so that clearing before a call leaves the trace as the call alone makes it.
void Library::clearLastError() { m_Tracer.LastErrorMsg[0] = '\0'; }

const char* Library::vxVersion() { return kVersionText; }

int* Library::vxTest() {
    // The record becomes the caller's; it is never freed here. Null when memory is short.
    static const int32_t kRecord[5] = {4, 545, 777, 888, 12000};
    auto* record = static_cast<int*>(std::malloc(sizeof kRecord));
    if (record) std::memcpy(record, kRecord, sizeof kRecord);
    return record;
}

// The numbered file names the savers pick are not recorded: hosts have always read 0 here.
int Library::getLastFileSuffix() { return 0; }

}  // namespace vx
