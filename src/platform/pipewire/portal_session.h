// A screen cast through the ScreenCast portal (org.freedesktop.portal.ScreenCast), for KDE and every
// other desktop with a portal: monitor sources, the pointer left out, and persist_mode 2 so that the
// person's one-time choice in the portal's dialog is kept as a restore token. The token lives in
// $XDG_STATE_HOME/veskar/screencast.token (default ~/.local/state/veskar/screencast.token, mode 0600):
// read before SelectSources and rewritten with the token Start returns. Without a usable token Start
// waits for the dialog, VESKAR_PORTAL_WAIT_MS milliseconds at most (30 s by default), then fails
// with a reason that names the dialog.
#pragma once

#include "platform/pipewire/cast_session.h"
#include "platform/pipewire/dbus_link.h"

namespace vx {

// Where the restore token is kept; empty when neither XDG_STATE_HOME nor HOME is set.
std::string screencastTokenPath();

class PortalSession : public CastSession {
  public:
    ~PortalSession() override { stop(); }
    bool start(std::vector<CastMonitor>* monitors, int* pipewireFd, std::string* why) override;
    bool alive(std::string* why) override;
    void stop() override;
    const char* name() const override { return "portal"; }

  private:
    // Makes one portal request (a call whose answer comes as a Request.Response signal) and hands the
    // response's results to `read`; false with the reason (the call failed, no answer within
    // timeoutMs, or the answer was not a success).
    bool request(const char* method, const std::function<void(DBusMessageIter*)>& append, const std::string& token,
                 int timeoutMs, const std::function<void(DBusMessageIter*)>& read, std::string* why);

    DbusLink m_Link;
    std::string m_Session;  // the session's object path
    unsigned m_Serial = 0;
};

}  // namespace vx
