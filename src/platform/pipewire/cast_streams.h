// The PipeWire side of a screen cast: one connection run by libpipewire's thread loop and one stream
// a monitor. The streams take video in shared memory only (MemFd or MemPtr; DMA-BUF is declined by
// offering no modifier and accepting no other buffer type), in one of the 32-bit formats of
// cast_frame.h. Each frame that arrives is converted at once, on the loop's thread, into the
// monitor's back buffer, which then changes places with the front one under the monitor's lock: a
// capture copies from the front buffer, so it never waits for the desktop and never mixes two frames.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pipewire/cast_frame.h"
#include "platform/pipewire/cast_session.h"
#include "platform/pipewire/pipewire_calls.h"
#include "platform/screen.h"

namespace vx {

class CastStreams {
  public:
    CastStreams();
    ~CastStreams();
    CastStreams(const CastStreams&) = delete;
    CastStreams& operator=(const CastStreams&) = delete;

    // Connects (to the descriptor `fd` when not -1, which it then owns; else to the user's daemon) and
    // starts one stream a monitor. False with the reason.
    bool start(const std::vector<CastMonitor>& monitors, int fd, std::string* why);
    void stop();
    bool running() const { return m_Loop != nullptr; }

    // Why the connection or a stream failed since they started; empty while they work.
    std::string lost();
    // Waits until every monitor whose place meets `area` (desktop coordinates, right and bottom
    // exclusive) has a frame, at most until `deadlineMs` on the monotonic clock; false with why.
    bool waitFrames(const Rect& area, int64_t deadlineMs, std::string* why);
    // Copies the newest frames into `out` (width x height, top row first), whose top-left corner is
    // (left, top) of the desktop; what no monitor shows reads black.
    void copy(int64_t left, int64_t top, int width, int height, uint32_t* out);
    // The desktop: the union of the monitors' places (each frame's size where the session gave none).
    Rect desktop();
    // Frames delivered so far, over every monitor (for the tests of the newest frame).
    uint64_t frameCount();

  private:
    struct Monitor;
    void fail(const std::string& why);
    static void onStateChanged(void* data, enum pw_stream_state old, enum pw_stream_state state, const char* error);
    static void onParamChanged(void* data, uint32_t id, const struct spa_pod* param);
    static void onProcess(void* data);
    static void onCoreError(void* data, uint32_t id, int seq, int res, const char* message);

    const PipewireCalls* m_Calls = nullptr;
    pw_thread_loop* m_Loop = nullptr;
    pw_context* m_Context = nullptr;
    pw_core* m_Core = nullptr;
    std::unique_ptr<spa_hook> m_CoreListener;
    std::vector<std::unique_ptr<Monitor>> m_Monitors;
    // Guards every monitor's front frame, m_Lost and the counts; signalled on each new frame.
    std::mutex m_Lock;
    std::condition_variable m_Arrived;
    std::string m_Lost;
    uint64_t m_Frames = 0;
};

}  // namespace vx
