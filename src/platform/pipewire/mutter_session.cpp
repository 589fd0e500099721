/*
 * Starts a GNOME screen cast over a DbusLink. start connects, checks that Mutter's ScreenCast name
 * is owned, subscribes to the signals it needs and reads monitor positions from DisplayConfig; it
 * then creates a session, records one stream per monitor, starts it and waits until every stream
 * has named its PipeWire node. The open link and the session path in m_Session are the state that
 * alive and stop share: alive polls for Mutter leaving the bus or closing the session, and stop
 * asks Mutter to stop before closing the connection. Every failure in start runs stop.
 */
#include "platform/pipewire/mutter_session.h"

#include <cmath>
#include <cstring>
#include <map>

namespace vx {

namespace {

constexpr const char* kScreenCast = "org.gnome.Mutter.ScreenCast";
constexpr const char* kDisplayConfig = "org.gnome.Mutter.DisplayConfig";
// Every call answers at once on a working desktop; the limit only keeps a stuck one from hanging us.
constexpr int kCallMs = 5000;

// Reads the (ssss) at `iter`.
void readMonitorId(DbusLink& link, DBusMessageIter* iter, MonitorPlace* m) {
    const DbusCalls& c = link.calls();
    DBusMessageIter id;
    c.messageIterRecurse(iter, &id);
    std::string* fields[] = {&m->m_Connector, &m->m_Vendor, &m->m_Product, &m->m_Serial};
    for (std::string* f : fields) {
        const char* s = nullptr;
        // A field whose value is not a string keeps its old text; the iterator advances
        // regardless, so the later fields stay aligned.
        if (link.readBasic(&id, DBUS_TYPE_STRING, &s)) *f = s;
        c.messageIterNext(&id);
    }
}

}  // namespace

bool readMonitorPlaces(DbusLink& link, std::vector<MonitorPlace>* out, std::string* why) {
    const DbusCalls& c = link.calls();
    DbusMessage call = link.newCall(kDisplayConfig, "/org/gnome/Mutter/DisplayConfig", kDisplayConfig,
                                    "GetCurrentState");
    // The reply is walked by position: serial, monitors, logical monitors, then properties.
    DbusMessage reply = link.call(call, kCallMs, why);
    if (!reply) {
        *why = "DisplayConfig.GetCurrentState failed: " + *why;
        return false;
    }
    DBusMessageIter args;
    c.messageIterInit(reply.get(), &args);
    c.messageIterNext(&args);  // the serial
    // The current mode's size of each connector.
    std::map<std::string, std::pair<int, int>> sizes;
    DBusMessageIter monitors;
    // Each monitor is a struct of its (ssss) id, its array of modes and its properties; this first
    // pass maps connectors to the size of their current mode.
    c.messageIterRecurse(&args, &monitors);
    for (; c.messageIterGetArgType(&monitors) == DBUS_TYPE_STRUCT; c.messageIterNext(&monitors)) {
        DBusMessageIter monitor, modes;
        c.messageIterRecurse(&monitors, &monitor);
        MonitorPlace id;
        readMonitorId(link, &monitor, &id);
        c.messageIterNext(&monitor);
        c.messageIterRecurse(&monitor, &modes);
        for (; c.messageIterGetArgType(&modes) == DBUS_TYPE_STRUCT; c.messageIterNext(&modes)) {
            DBusMessageIter mode;
            c.messageIterRecurse(&modes, &mode);
            c.messageIterNext(&mode);  // the mode's id
            dbus_int32_t w = 0, h = 0;
            link.readBasic(&mode, DBUS_TYPE_INT32, &w);
            c.messageIterNext(&mode);
            link.readBasic(&mode, DBUS_TYPE_INT32, &h);
            for (int i = 0; i < 5; ++i) c.messageIterNext(&mode);  // refresh, scales, to the properties
            DBusMessageIter current;
            dbus_bool_t isCurrent = FALSE;
            // Only a mode flagged is-current sets the size; a connector with no such mode is
            // missing from sizes and gets 0 by 0 below.
            if (link.findOption(&mode, "is-current", &current) && link.readBasic(&current, DBUS_TYPE_BOOLEAN, &isCurrent) &&
                isCurrent)
                sizes[id.m_Connector] = {w, h};
        }
    }
    c.messageIterNext(&args);
    // The logical monitors array is kept in its own iterator before args moves on to the
    // properties.
    DBusMessageIter logicals = args;
    c.messageIterNext(&args);
    // Logical layout (1): positions and sizes in logical pixels, the mode divided by the scale;
    // physical layout (2): both in the monitors' own pixels.
    dbus_uint32_t layout = 2;
    DBusMessageIter value;
    if (link.findOption(&args, "layout-mode", &value)) link.readBasic(&value, DBUS_TYPE_UINT32, &layout);
    DBusMessageIter list;
    c.messageIterRecurse(&logicals, &list);
    for (; c.messageIterGetArgType(&list) == DBUS_TYPE_STRUCT; c.messageIterNext(&list)) {
        DBusMessageIter logical;
        c.messageIterRecurse(&list, &logical);
        dbus_int32_t x = 0, y = 0;
        double scale = 1;
        dbus_uint32_t transform = 0;
        link.readBasic(&logical, DBUS_TYPE_INT32, &x);
        c.messageIterNext(&logical);
        link.readBasic(&logical, DBUS_TYPE_INT32, &y);
        c.messageIterNext(&logical);
        link.readBasic(&logical, DBUS_TYPE_DOUBLE, &scale);
        c.messageIterNext(&logical);
        link.readBasic(&logical, DBUS_TYPE_UINT32, &transform);
        c.messageIterNext(&logical);
        c.messageIterNext(&logical);  // primary
        DBusMessageIter members;
        c.messageIterRecurse(&logical, &members);
        // A logical monitor may mirror several; the first one's stream shows them all.
        if (c.messageIterGetArgType(&members) != DBUS_TYPE_STRUCT) continue;
        MonitorPlace m;
        readMonitorId(link, &members, &m);
        // A connector without a current mode gets a 0 by 0 size.
        auto size = sizes.count(m.m_Connector) ? sizes[m.m_Connector] : std::pair<int, int>{0, 0};
        // An odd transform is a quarter turn, so 1920x1080 becomes 1080x1920.
        if (transform % 2 == 1) std::swap(size.first, size.second);  // turned by 90 or 270 degrees
        // In the logical layout the size is divided by the scale and rounded, e.g. 3840x2160 at
        // scale 2 becomes 1920x1080; a scale of 0 or less leaves it unchanged.
        if (layout == 1 && scale > 0) {
            size.first = static_cast<int>(std::lround(size.first / scale));
            size.second = static_cast<int>(std::lround(size.second / scale));
        }
        // The rectangle's far edges are origin plus size, so x 1920, y 0 and 1920x1080 give {1920,
        // 0, 3840, 1080}.
        m.m_Place = Rect{x, y, x + size.first, y + size.second};
        out->push_back(m);
    }
    // A reply that parsed but placed no monitor is still a failure.
    if (out->empty()) {
        *why = "DisplayConfig lists no monitor";
        return false;
    }
    return true;
}

bool MutterSession::start(std::vector<CastMonitor>* monitors, int* pipewireFd, std::string* why) {
    // Stopping first ends any session a previous start left running.
    stop();
    *pipewireFd = -1;
    if (!m_Link.open(why)) return false;
    const DbusCalls& c = m_Link.calls();
    // Every failure records its reason and runs stop, which closes the link and, once a session
    // exists, asks Mutter to stop it.
    auto fail = [&](const std::string& what) {
        *why = what;
        stop();
        return false;
    };
    // Checked first, so a desktop without Mutter fails with this reason rather than a call error.
    if (!m_Link.nameHasOwner(kScreenCast))
        return fail("org.gnome.Mutter.ScreenCast is not on the session bus (not a GNOME session, or mutter has ended)");
    std::string e;
    // The match rules are added before the session exists, so the owner change, Closed and
    // PipeWireStreamAdded signals sent after Start are routed to this connection and wait in its
    // queue.
    if (!m_Link.addMatch("type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
                             std::string(kScreenCast) + "'",
                         &e) ||
        !m_Link.addMatch("type='signal',interface='org.gnome.Mutter.ScreenCast.Stream'", &e) ||
        !m_Link.addMatch("type='signal',interface='org.gnome.Mutter.ScreenCast.Session'", &e))
        return fail(e);
    std::vector<MonitorPlace> places;
    // Read before CreateSession, so a DisplayConfig failure leaves no session to stop.
    if (!readMonitorPlaces(m_Link, &places, &e)) return fail(e);

    DbusMessage create = m_Link.newCall(kScreenCast, "/org/gnome/Mutter/ScreenCast", kScreenCast, "CreateSession");
    if (create) {
        DBusMessageIter args;
        c.messageIterInitAppend(create.get(), &args);
        // CreateSession takes one a{sv}; it is sent empty. An empty create is turned into an
        // out-of-memory reason by call.
        m_Link.appendOptions(&args, {});
    }
    DbusMessage reply = m_Link.call(create, kCallMs, &e);
    const char* path = nullptr;
    DBusMessageIter args;
    if (!reply || !c.messageIterInit(reply.get(), &args) || !m_Link.readBasic(&args, DBUS_TYPE_OBJECT_PATH, &path))
        return fail("ScreenCast.CreateSession failed: " + e);
    // From here on, a failure's stop sends Stop for this session.
    m_Session = path;

    // One stream a monitor; their paths tell the nodes' signals apart.
    std::vector<std::string> streams;
    for (const MonitorPlace& p : places) {
        DbusMessage record =
            m_Link.newCall(kScreenCast, m_Session.c_str(), "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor");
        if (record) {
            c.messageIterInitAppend(record.get(), &args);
            const char* connector = p.m_Connector.c_str();
            m_Link.appendBasic(&args, DBUS_TYPE_STRING, &connector);
            // The pointer is left out, as an X11 capture leaves it out.
            m_Link.appendOptions(&args, {{"cursor-mode", DBUS_TYPE_UINT32, "", 0}});
        }
        DbusMessage recorded = m_Link.call(record, kCallMs, &e);
        const char* stream = nullptr;
        if (!recorded || !c.messageIterInit(recorded.get(), &args) ||
            !m_Link.readBasic(&args, DBUS_TYPE_OBJECT_PATH, &stream))
            return fail("ScreenCast.Session.RecordMonitor(" + p.m_Connector + ") failed: " + e);
        // Streams and monitors are pushed in the same order, which the node lookup below relies on
        // to set the matching monitor's node.
        streams.push_back(stream);
        CastMonitor m;
        m.m_Place = p.m_Place;
        m.m_Name = p.m_Connector;
        monitors->push_back(m);
    }
    DbusMessage startCall =
        m_Link.newCall(kScreenCast, m_Session.c_str(), "org.gnome.Mutter.ScreenCast.Session", "Start");
    if (!m_Link.call(startCall, kCallMs, &e)) return fail("ScreenCast.Session.Start failed: " + e);
    size_t named = 0;
    // All nodes must arrive within one kCallMs budget; accept returns true only once as many nodes
    // have been named as there are streams.
    const bool ok = m_Link.waitSignal(
        [&](DBusMessage* m) {
            if (!c.messageIsSignal(m, "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded")) return false;
            const char* from = c.messageGetPath(m);
            for (size_t i = 0; i < streams.size(); ++i) {
                DBusMessageIter a;
                dbus_uint32_t node = 0;
                // A signal is matched to its stream by its object path, and the node number is its
                // first argument.
                if (from && streams[i] == from && c.messageIterInit(m, &a) && m_Link.readBasic(&a, DBUS_TYPE_UINT32, &node)) {
                    (*monitors)[i].m_Node = node;
                    ++named;
                }
            }
            return named == streams.size();
        },
        kCallMs, &e);
    if (!ok) return fail("mutter named no PipeWire node for the screen cast: " + e);
    return true;
}

bool MutterSession::alive(std::string* why) {
    bool gone = false;
    const DbusCalls& c = m_Link.calls();
    // The poll does not block; each queued signal is checked for either way the session can end.
    const bool connected = m_Link.poll([&](DBusMessage* m) {
        if (c.messageIsSignal(m, "org.freedesktop.DBus", "NameOwnerChanged")) {
            DBusMessageIter a;
            const char* name = nullptr;
            const char* owner = nullptr;
            // NameOwnerChanged carries name, old owner and new owner; the old owner is skipped,
            // and an empty new owner means Mutter's name was released.
            if (c.messageIterInit(m, &a) && m_Link.readBasic(&a, DBUS_TYPE_STRING, &name) && c.messageIterNext(&a) &&
                c.messageIterNext(&a) && m_Link.readBasic(&a, DBUS_TYPE_STRING, &owner) &&
                std::strcmp(name, kScreenCast) == 0 && !*owner) {
                *why = "mutter left the session bus (it ended or crashed)";
                gone = true;
            }
        } else if (c.messageIsSignal(m, "org.gnome.Mutter.ScreenCast.Session", "Closed") && c.messageGetPath(m) &&
                   m_Session == c.messageGetPath(m)) {
            *why = "mutter closed the screen-cast session";
            gone = true;
        }
    });
    // A lost connection is reported only when no signal has already given a reason.
    if (!connected && !gone) *why = "the session bus closed the connection";
    return connected && !gone;
}

void MutterSession::stop() {
    // Stop is sent only once a session path exists, and with no reply expected.
    if (m_Link.isOpen() && !m_Session.empty()) {
        // Closing the connection would end it too; saying so ends it at once.
        m_Link.send(m_Link.newCall(kScreenCast, m_Session.c_str(), "org.gnome.Mutter.ScreenCast.Session", "Stop"));
    }
    m_Session.clear();
    m_Link.close();
}

}  // namespace vx
