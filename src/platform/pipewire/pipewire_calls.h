// The libpipewire-0.3 calls the stream is made of, found with dlopen on first use so that
// libveskar.so links no PipeWire and an X11 user needs none installed. The SPA helpers the stream
// uses (pod builders and parsers) are inline in the headers and need no library.
#pragma once

#include <pipewire/pipewire.h>

#include <string>

namespace vx {

#define VX_PIPEWIRE_CALLS(X)                          \
    X(init, pw_init)                                  \
    X(threadLoopNew, pw_thread_loop_new)              \
    X(threadLoopDestroy, pw_thread_loop_destroy)      \
    X(threadLoopStart, pw_thread_loop_start)          \
    X(threadLoopStop, pw_thread_loop_stop)            \
    X(threadLoopLock, pw_thread_loop_lock)            \
    X(threadLoopUnlock, pw_thread_loop_unlock)        \
    X(threadLoopGetLoop, pw_thread_loop_get_loop)     \
    X(contextNew, pw_context_new)                     \
    X(contextDestroy, pw_context_destroy)             \
    X(contextConnect, pw_context_connect)             \
    X(contextConnectFd, pw_context_connect_fd)        \
    X(coreDisconnect, pw_core_disconnect)             \
    X(propertiesNew, pw_properties_new)               \
    X(streamNew, pw_stream_new)                       \
    X(streamDestroy, pw_stream_destroy)               \
    X(streamAddListener, pw_stream_add_listener)      \
    X(streamConnect, pw_stream_connect)               \
    X(streamDisconnect, pw_stream_disconnect)         \
    X(streamDequeueBuffer, pw_stream_dequeue_buffer)  \
    X(streamQueueBuffer, pw_stream_queue_buffer)      \
    X(streamUpdateParams, pw_stream_update_params)    \
    X(streamStateAsString, pw_stream_state_as_string)

struct PipewireCalls {
#define VX_PIPEWIRE_FIELD(field, name) decltype(&::name) field = nullptr;
    VX_PIPEWIRE_CALLS(VX_PIPEWIRE_FIELD)
#undef VX_PIPEWIRE_FIELD
};

// The calls of libpipewire-0.3.so.0, loaded (and pw_init run) on the first use and kept for the
// process's life; null with the loader's reason in `why` when missing.
const PipewireCalls* loadPipewire(std::string* why);

}  // namespace vx
