/*
 * Wraps one private libdbus-1 connection, reached through the call table that loadDbus fills. open
 * checks that a session bus exists, connects by address, reads the login handshake under its own
 * deadline and registers; every later call runs through m_Calls on the caller's thread.
 * DbusMessage holds one message reference and drops it when reset, moved over or destroyed, so
 * replies and popped signals are released on every return path. waitSignal and poll drain queued
 * messages before reading more, and the a{sv} helpers build and search option dictionaries with
 * libdbus iterators.
 */
#include "platform/pipewire/dbus_link.h"

#include <sys/stat.h>
#include <time.h>

#include <cstdlib>

#include <cstring>

namespace vx {

namespace {

// Milliseconds on the monotonic clock, so deadlines do not move when the wall clock is set; 3 s
// and 250000000 ns give 3250.
int64_t nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

// A self-move is skipped because reset() would unref the very message about to be taken. Otherwise
// the old message is released and the pointer taken, leaving other empty so its destructor does
// nothing.
DbusMessage& DbusMessage::operator=(DbusMessage&& other) noexcept {
    if (this != &other) {
        reset();
        m_Calls = other.m_Calls;
        m_Message = other.m_Message;
        other.m_Message = nullptr;
    }
    return *this;
}

// m_Calls is read only while a message is held, so a default-made DbusMessage with no call table
// can be reset and destroyed.
void DbusMessage::reset() {
    if (m_Message) m_Calls->messageUnref(m_Message);
    m_Message = nullptr;
}

bool DbusLink::open(std::string* why) {
    // A second open on a live connection keeps that connection.
    if (m_Conn) return true;
    // libdbus would otherwise try to launch a bus of its own (dbus-launch) when none is named.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    // With no address set, the socket at $XDG_RUNTIME_DIR/bus is the only bus accepted. The check
    // runs before libdbus is loaded, so a host with no bus fails with this reason rather than a
    // library one.
    if ((!address || !*address) &&
        !(runtime && *runtime && stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode))) {
        *why = "no session bus (DBUS_SESSION_BUS_ADDRESS is not set and $XDG_RUNTIME_DIR/bus is not a socket)";
        return false;
    }
    m_Calls = loadDbus(why);
    if (!m_Calls) return false;
    DBusError err;
    m_Calls->errorInit(&err);
    // A private connection: closing it ends the sessions made on it and nothing else of the host's.
    // Opened by address rather than as "the session bus", whose address libdbus reads once per process.
    const std::string bus = address && *address ? address : "unix:path=" + std::string(runtime) + "/bus";
    m_Conn = m_Calls->connectionOpenPrivate(bus.c_str(), &err);
    // libdbus waits for the login handshake with no time limit (a call's own limit runs only from
    // then), so a bus that accepts and never answers would hang the host's first capture: the
    // handshake is read here under a deadline of its own.
    if (m_Conn && !handshake(why)) {
        // handshake has already closed the connection and written `why`; only err is left to free.
        m_Calls->errorFree(&err);
        return false;
    }
    // Registering gives the connection its unique name. When it fails, the connection is closed
    // and dropped here so the branch below reports err's message.
    if (m_Conn && !m_Calls->busRegister(m_Conn, &err)) {
        m_Calls->connectionClose(m_Conn);
        m_Calls->connectionUnref(m_Conn);
        m_Conn = nullptr;
    }
    if (!m_Conn) {
        *why = std::string("can't connect to the session bus: ") + (err.message ? err.message : "?");
        m_Calls->errorFree(&err);
        return false;
    }
    // libdbus would end the whole process when the bus goes away.
    m_Calls->connectionSetExitOnDisconnect(m_Conn, FALSE);
    return true;
}

bool DbusLink::handshake(std::string* why) {
    // The deadline is fixed once, so every read in the loop shares one 5000 ms budget rather than
    // each getting its own.
    const int64_t deadline = nowMs() + kHandshakeMs;
    while (!m_Calls->connectionGetIsAuthenticated(m_Conn)) {
        const int64_t left = deadline - nowMs();
        // The read waits at most what is left, e.g. 1200 ms after 3800 ms have passed; a false
        // return means the bus closed the connection.
        if (left <= 0 || !m_Calls->connectionReadWrite(m_Conn, static_cast<int>(left))) {
            *why = left <= 0 ? "can't connect to the session bus: no answer within " + std::to_string(kHandshakeMs) + " ms"
                             : std::string("can't connect to the session bus: the bus closed the connection");
            close();
            return false;
        }
    }
    return true;
}

void DbusLink::close() {
    if (!m_Conn) return;
    m_Calls->connectionClose(m_Conn);
    m_Calls->connectionUnref(m_Conn);
    m_Conn = nullptr;
}

std::string DbusLink::uniqueName() const {
    // Empty when closed or when no unique name is known.
    const char* name = m_Conn ? m_Calls->busGetUniqueName(m_Conn) : nullptr;
    return name ? name : "";
}

bool DbusLink::nameHasOwner(const char* name) {
    if (!m_Conn) return false;
    DBusError err;
    m_Calls->errorInit(&err);
    // A failed query counts as not owned; err is freed either way.
    const bool owned = m_Calls->busNameHasOwner(m_Conn, name, &err);
    m_Calls->errorFree(&err);
    return owned;
}

bool DbusLink::nameAvailable(const char* name) {
    if (nameHasOwner(name)) return true;
    DBusError err;
    m_Calls->errorInit(&err);
    dbus_uint32_t result = 0;
    // Flags 0 and the result code is not read: only whether the bus accepted the request counts.
    const bool started = m_Calls->busStartServiceByName(m_Conn, name, 0, &result, &err);
    m_Calls->errorFree(&err);
    return started;
}

DbusMessage DbusLink::newCall(const char* destination, const char* path, const char* interface,
                              const char* method) {
    return DbusMessage(m_Calls, m_Calls->messageNewMethodCall(destination, path, interface, method));
}

DbusMessage DbusLink::call(const DbusMessage& call, int timeoutMs, std::string* why) {
    // newCall yields an empty message when libdbus is out of memory, so a failed build arrives
    // here and is reported without being sent.
    if (!call) {
        *why = "out of memory for a D-Bus call";
        return {};
    }
    DBusError err;
    m_Calls->errorInit(&err);
    // Blocks this thread, with libdbus reading the connection until the reply, an error reply or
    // timeoutMs.
    DBusMessage* reply = m_Calls->connectionSendWithReplyAndBlock(m_Conn, call.get(), timeoutMs, &err);
    if (!reply) {
        *why = std::string(err.name ? err.name : "?") + ": " + (err.message ? err.message : "?");
        m_Calls->errorFree(&err);
        return {};
    }
    return DbusMessage(m_Calls, reply);
}

void DbusLink::send(const DbusMessage& call) {
    if (!call || !m_Conn) return;
    // The no-reply flag tells the receiver not to answer. The flush writes the message out now,
    // since MutterSession::stop closes the connection right after sending Stop.
    m_Calls->messageSetNoReply(call.get(), TRUE);
    m_Calls->connectionSend(m_Conn, call.get(), nullptr);
    m_Calls->connectionFlush(m_Conn);
}

bool DbusLink::addMatch(const std::string& rule, std::string* why) {
    DBusError err;
    m_Calls->errorInit(&err);
    m_Calls->busAddMatch(m_Conn, rule.c_str(), &err);
    // busAddMatch returns nothing, so a refusal shows only as err.name being set.
    if (err.name) {
        *why = std::string("the bus refused to route signals to us: ") + (err.message ? err.message : "?");
        m_Calls->errorFree(&err);
        return false;
    }
    return true;
}

bool DbusLink::waitSignal(const std::function<bool(DBusMessage*)>& accept, int timeoutMs, std::string* why) {
    const int64_t deadline = nowMs() + timeoutMs;
    for (;;) {
        // Messages already queued, including any left over from earlier calls, are offered before
        // any new read.
        while (DBusMessage* m = m_Calls->connectionPopMessage(m_Conn)) {
            // held releases every popped message when the loop body ends, including the one
            // accepted; messages accept declines are dropped.
            DbusMessage held(m_Calls, m);
            if (accept(m)) return true;
        }
        // Checked after draining, so a signal queued before the bus went away is still seen.
        if (!m_Calls->connectionGetIsConnected(m_Conn)) {
            *why = "the session bus closed the connection";
            return false;
        }
        const int64_t left = deadline - nowMs();
        if (left <= 0) {
            *why = "no answer within " + std::to_string(timeoutMs) + " ms";
            return false;
        }
        // Reads for at most the remaining time; false means the connection is gone.
        if (!m_Calls->connectionReadWrite(m_Conn, static_cast<int>(left))) {
            *why = "the session bus closed the connection";
            return false;
        }
    }
}

bool DbusLink::poll(const std::function<void(DBusMessage*)>& seen) {
    if (!m_Conn) return false;
    // A zero timeout reads and writes only what is ready, without blocking.
    if (!m_Calls->connectionReadWrite(m_Conn, 0)) return false;
    while (DBusMessage* m = m_Calls->connectionPopMessage(m_Conn)) {
        DbusMessage held(m_Calls, m);
        seen(m);
    }
    // A disconnection found during the read is reported only after the queued messages have been
    // handed to seen.
    return m_Calls->connectionGetIsConnected(m_Conn);
}

void DbusLink::appendBasic(DBusMessageIter* iter, int type, const void* value) {
    m_Calls->messageIterAppendBasic(iter, type, value);
}

void DbusLink::appendOptions(DBusMessageIter* iter, const std::vector<DbusOption>& options) {
    DBusMessageIter dict;
    // The array holds dict entries of a string key and a variant whose signature is the
    // one-character type code; 'u' gives "u".
    m_Calls->messageIterOpenContainer(iter, DBUS_TYPE_ARRAY, "{sv}", &dict);
    for (const DbusOption& o : options) {
        DBusMessageIter entry, variant;
        m_Calls->messageIterOpenContainer(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        m_Calls->messageIterAppendBasic(&entry, DBUS_TYPE_STRING, &o.m_Key);
        const char signature[2] = {o.m_Type, '\0'};
        m_Calls->messageIterOpenContainer(&entry, DBUS_TYPE_VARIANT, signature, &variant);
        // String-like values are appended through a pointer to their char*, as libdbus expects for
        // strings.
        if (o.m_Type == DBUS_TYPE_STRING || o.m_Type == DBUS_TYPE_OBJECT_PATH) {
            const char* text = o.m_Text.c_str();
            m_Calls->messageIterAppendBasic(&variant, o.m_Type, &text);
        } else if (o.m_Type == DBUS_TYPE_BOOLEAN) {
            // Booleans go in as a 32-bit dbus_bool_t, any nonzero number becoming TRUE.
            const dbus_bool_t b = o.m_Number ? TRUE : FALSE;
            m_Calls->messageIterAppendBasic(&variant, o.m_Type, &b);
        } else {
            // Every other type code is written from a uint32, as the cursor-mode option {'u', 0}
            // is.
            const dbus_uint32_t u = o.m_Number;
            m_Calls->messageIterAppendBasic(&variant, o.m_Type, &u);
        }
        // Containers close innermost first: variant, then entry, then (after the loop) the array.
        m_Calls->messageIterCloseContainer(&entry, &variant);
        m_Calls->messageIterCloseContainer(&dict, &entry);
    }
    m_Calls->messageIterCloseContainer(iter, &dict);
}

bool DbusLink::findOption(DBusMessageIter* dict, const char* key, DBusMessageIter* value) {
    if (m_Calls->messageIterGetArgType(dict) != DBUS_TYPE_ARRAY) return false;
    DBusMessageIter entries;
    m_Calls->messageIterRecurse(dict, &entries);
    // Entries are walked in order and the first matching key wins; an entry whose key is not a
    // string is skipped.
    for (; m_Calls->messageIterGetArgType(&entries) == DBUS_TYPE_DICT_ENTRY; m_Calls->messageIterNext(&entries)) {
        DBusMessageIter entry;
        m_Calls->messageIterRecurse(&entries, &entry);
        const char* name = nullptr;
        if (!readBasic(&entry, DBUS_TYPE_STRING, &name) || std::strcmp(name, key) != 0) continue;
        m_Calls->messageIterNext(&entry);
        // A matching key whose value is not a variant ends the search with false.
        if (m_Calls->messageIterGetArgType(&entry) != DBUS_TYPE_VARIANT) return false;
        m_Calls->messageIterRecurse(&entry, value);
        return true;
    }
    return false;
}

bool DbusLink::readBasic(DBusMessageIter* iter, int type, void* out) {
    // The type is checked first because the read writes a value of that type's size into out.
    if (m_Calls->messageIterGetArgType(iter) != type) return false;
    m_Calls->messageIterGetBasic(iter, out);
    return true;
}

}  // namespace vx
