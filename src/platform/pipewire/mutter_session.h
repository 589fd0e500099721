// A screen cast through GNOME's own interface, org.gnome.Mutter.ScreenCast (what GNOME's remote
// desktop uses): no dialog, one stream per monitor (RecordMonitor), each placed where
// org.gnome.Mutter.DisplayConfig says its logical monitor lies. Mutter ends the session when the
// caller's bus connection closes, so the connection lives as long as the session.
#pragma once

#include "platform/pipewire/cast_session.h"
#include "platform/pipewire/dbus_link.h"

namespace vx {

// A monitor as DisplayConfig places it.
struct MonitorPlace {
    std::string m_Connector;  // "Meta-0", "HDMI-1"
    std::string m_Vendor, m_Product, m_Serial;
    Rect m_Place;
};

// The monitors of GetCurrentState, in its order; false with the reason.
bool readMonitorPlaces(DbusLink& link, std::vector<MonitorPlace>* out, std::string* why);

class MutterSession : public CastSession {
  public:
    ~MutterSession() override { stop(); }
    bool start(std::vector<CastMonitor>* monitors, int* pipewireFd, std::string* why) override;
    bool alive(std::string* why) override;
    void stop() override;
    const char* name() const override { return "mutter"; }

  private:
    DbusLink m_Link;
    std::string m_Session;  // the session's object path
};

}  // namespace vx
