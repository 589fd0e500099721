// The catch-all of the ABI edge: no exception reaches the host, and none ends a call in silence.
#pragma once

#include <exception>
#include <new>

#include "exports/library.h"

namespace vx {

// Traces the exception being handled as the error of the export `name`, so that it reaches the trace
// and GetLastErrorMsg as any failure's reason does. This is where running out of memory becomes a
// call's failure: the core lets std::bad_alloc rise to here rather than catching it on the way.
// Nothing escapes: the tracer itself may fail when memory is short.
inline void traceEscapedException(Library& (*library)(), const char* name) noexcept {
    try {
        CTracer& tracer = library().m_Tracer;
        try {
            throw;
        } catch (const std::bad_alloc&) {
            tracer.Trace(TRACE_ERROR, "%s failed : not enough memory\n", name);
        } catch (const std::exception& e) {
            tracer.Trace(TRACE_ERROR, "%s failed : an exception ended the call (%s)\n", name, e.what());
        } catch (...) {
            tracer.Trace(TRACE_ERROR, "%s failed : an exception ended the call\n", name);
        }
    } catch (...) {
    }
}

// Runs the body of the export `name`; an exception ends the call with the export's failure value,
// traced as its error.
template <class R, class F>
R guarded(Library& (*library)(), const char* name, R failure, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        traceEscapedException(library, name);
        return failure;
    }
}

template <class F>
void guarded(Library& (*library)(), const char* name, F&& body) noexcept {
    try {
        body();
    } catch (...) {
        traceEscapedException(library, name);
    }
}

}  // namespace vx
