// One private connection to the session bus, held for a screen-cast session's life (Mutter and the
// portal end a session when its caller's connection closes), read on the caller's thread with a time
// limit on every wait, and the few helpers the sessions need to build and read messages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/pipewire/dbus_calls.h"

namespace vx {

// A message owned by its holder (a reply, a signal, a call being built).
class DbusMessage {
  public:
    DbusMessage() = default;
    DbusMessage(const DbusCalls* calls, DBusMessage* message) : m_Calls(calls), m_Message(message) {}
    ~DbusMessage() { reset(); }
    DbusMessage(DbusMessage&& other) noexcept : m_Calls(other.m_Calls), m_Message(other.m_Message) {
        other.m_Message = nullptr;
    }
    DbusMessage& operator=(DbusMessage&& other) noexcept;
    DbusMessage(const DbusMessage&) = delete;
    DbusMessage& operator=(const DbusMessage&) = delete;

    DBusMessage* get() const { return m_Message; }
    explicit operator bool() const { return m_Message != nullptr; }
    void reset();

  private:
    const DbusCalls* m_Calls = nullptr;
    DBusMessage* m_Message = nullptr;
};

// One entry of an a{sv} of options: a string (s), object path (o), uint32 (u) or boolean (b).
struct DbusOption {
    const char* m_Key;
    char m_Type;
    std::string m_Text;
    uint32_t m_Number = 0;
};

class DbusLink {
  public:
    DbusLink() = default;
    ~DbusLink() { close(); }
    DbusLink(const DbusLink&) = delete;
    DbusLink& operator=(const DbusLink&) = delete;

    // Connects to the session bus (DBUS_SESSION_BUS_ADDRESS); false with the reason in `why`.
    bool open(std::string* why);
    void close();
    bool isOpen() const { return m_Conn != nullptr; }
    const DbusCalls& calls() const { return *m_Calls; }
    // This connection's unique name (":1.42").
    std::string uniqueName() const;
    bool nameHasOwner(const char* name);
    // Whether `name` is owned, or the bus could start its service now (D-Bus activation).
    bool nameAvailable(const char* name);

    // A method call to build; null when out of memory.
    DbusMessage newCall(const char* destination, const char* path, const char* interface, const char* method);
    // Sends `call` and waits at most timeoutMs for its reply; an empty message with the reason in `why`
    // when the call failed, timed out or the bus went away.
    DbusMessage call(const DbusMessage& call, int timeoutMs, std::string* why);
    // Sends `call` without waiting for any reply.
    void send(const DbusMessage& call);
    bool addMatch(const std::string& rule, std::string* why);
    // Reads the bus until a signal that `accept` takes arrives, at most timeoutMs; false with the reason
    // (time out, the bus gone) in `why`. Signals not taken are handed to `others` when given.
    bool waitSignal(const std::function<bool(DBusMessage*)>& accept, int timeoutMs, std::string* why);
    // Reads what has arrived without waiting and gives each signal to `seen`; false when the
    // connection is lost.
    bool poll(const std::function<void(DBusMessage*)>& seen);

    // Message building: an a{sv} of options appended to `iter`.
    void appendOptions(DBusMessageIter* iter, const std::vector<DbusOption>& options);
    void appendBasic(DBusMessageIter* iter, int type, const void* value);

    // Reading: the value of `key` in the a{sv} at `dict` (an iterator on the array), its variant's
    // content in `value`; false when absent.
    bool findOption(DBusMessageIter* dict, const char* key, DBusMessageIter* value);
    // The basic value at `iter` when it has `type`; false otherwise.
    bool readBasic(DBusMessageIter* iter, int type, void* out);

  private:
    // The time a bus has to finish the login handshake, as it has for any call.
    static constexpr int kHandshakeMs = 5000;

    // Reads the new connection until the bus has finished the login handshake, at most kHandshakeMs;
    // false (the connection closed) with the reason in `why`.
    bool handshake(std::string* why);

    const DbusCalls* m_Calls = nullptr;
    DBusConnection* m_Conn = nullptr;
};

}  // namespace vx
