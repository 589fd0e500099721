// Where a screen cast's streams come from: a session on the session bus that names one PipeWire node
// per monitor and says where each monitor lies in the desktop. Mutter's own interface on GNOME
// (mutter_session.h), the ScreenCast portal elsewhere (portal_session.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace vx {

// One monitor's stream: its PipeWire node and its rectangle in the desktop (right and bottom
// exclusive; empty when the session does not say, and the frame's size is taken then).
struct CastMonitor {
    uint32_t m_Node = 0;
    Rect m_Place;
    std::string m_Name;
};

class CastSession {
  public:
    virtual ~CastSession() = default;
    // Starts a session: its monitors, and the PipeWire connection to use (-1: the user's own daemon,
    // PIPEWIRE_REMOTE or pipewire-0; else a descriptor given to the caller, who closes it). False with
    // the reason in `why`; what was started is stopped again.
    virtual bool start(std::vector<CastMonitor>* monitors, int* pipewireFd, std::string* why) = 0;
    // Reads what the bus said since the last look, without waiting; false with the reason when the
    // session or its provider has gone.
    virtual bool alive(std::string* why) = 0;
    // Ends the session (and the bus connection it lives on).
    virtual void stop() = 0;
    // How this source is named in traces and reasons ("mutter", "portal").
    virtual const char* name() const = 0;
};

}  // namespace vx
