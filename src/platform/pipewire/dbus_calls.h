// The libdbus-1 calls the screen-cast sessions are made of, found with dlopen on first use so that
// libveskar.so links no D-Bus library and an X11 user needs none installed. libdbus-1 rather than
// sd-bus or GDBus: it is on every desktop that has PipeWire (which uses it), it needs no main loop of
// its own (a private connection is read on the caller's thread, with a time limit per read), and its
// calls take no variadic arguments we would have to forward.
#pragma once

#include <dbus/dbus.h>

#include <string>

namespace vx {

#define VX_DBUS_CALLS(X)                                            \
    X(errorInit, dbus_error_init)                                   \
    X(errorFree, dbus_error_free)                                   \
    X(connectionOpenPrivate, dbus_connection_open_private)          \
    X(busRegister, dbus_bus_register)                               \
    X(busGetUniqueName, dbus_bus_get_unique_name)                   \
    X(busAddMatch, dbus_bus_add_match)                              \
    X(busNameHasOwner, dbus_bus_name_has_owner)                     \
    X(busStartServiceByName, dbus_bus_start_service_by_name)        \
    X(connectionSetExitOnDisconnect, dbus_connection_set_exit_on_disconnect) \
    X(connectionClose, dbus_connection_close)                       \
    X(connectionUnref, dbus_connection_unref)                       \
    X(connectionSendWithReplyAndBlock, dbus_connection_send_with_reply_and_block) \
    X(connectionSend, dbus_connection_send)                         \
    X(connectionFlush, dbus_connection_flush)                       \
    X(connectionReadWrite, dbus_connection_read_write)              \
    X(connectionPopMessage, dbus_connection_pop_message)            \
    X(connectionGetIsConnected, dbus_connection_get_is_connected)   \
    X(connectionGetIsAuthenticated, dbus_connection_get_is_authenticated) \
    X(messageNewMethodCall, dbus_message_new_method_call)           \
    X(messageUnref, dbus_message_unref)                             \
    X(messageIsSignal, dbus_message_is_signal)                      \
    X(messageGetPath, dbus_message_get_path)                        \
    X(messageSetNoReply, dbus_message_set_no_reply)                 \
    X(messageIterInit, dbus_message_iter_init)                      \
    X(messageIterInitAppend, dbus_message_iter_init_append)         \
    X(messageIterAppendBasic, dbus_message_iter_append_basic)       \
    X(messageIterOpenContainer, dbus_message_iter_open_container)   \
    X(messageIterCloseContainer, dbus_message_iter_close_container) \
    X(messageIterGetArgType, dbus_message_iter_get_arg_type)        \
    X(messageIterGetBasic, dbus_message_iter_get_basic)             \
    X(messageIterNext, dbus_message_iter_next)                      \
    X(messageIterRecurse, dbus_message_iter_recurse)

// One pointer a call, named after it.
struct DbusCalls {
#define VX_DBUS_FIELD(field, name) decltype(&::name) field = nullptr;
    VX_DBUS_CALLS(VX_DBUS_FIELD)
#undef VX_DBUS_FIELD
};

// The calls of libdbus-1.so.3, loaded on the first use and kept for the process's life; null with the
// loader's reason in `why` when the library or one of its calls is missing.
const DbusCalls* loadDbus(std::string* why);

}  // namespace vx
