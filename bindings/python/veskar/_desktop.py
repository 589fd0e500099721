"""Which desktop libveskar.so reads here, decided as the library decides it
(src/platform/desktop/desktop_choice.cpp), so that find_window looks where the captures will:

- ``VESKAR_BACKEND=x11``, ``wayland``, ``mutter`` or ``portal`` when set (any other value: none);
- else, when WAYLAND_DISPLAY is set: GNOME's screen casts (mutter) when ``org.gnome.Mutter.ScreenCast``
  has an owner on the session bus; wlr-screencopy (wayland) when the compositor offers wl_shm,
  wlr-screencopy and xdg-output (the library's probe, asked here over the Wayland wire itself); the
  ScreenCast portal (portal) when ``org.freedesktop.portal.Desktop`` is on the session bus or the bus
  can start it;
- else X11 when DISPLAY can be opened;
- else none, with one sentence that names the variables.

The session bus is asked as the library asks it (src/platform/pipewire/dbus_link.cpp): its address
from DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus when that is a socket, through libdbus-1.so.3
loaded on demand; no bus or no libdbus is no screen cast, as it is for the library. Every question
has a time limit here, so that a bus that does not answer never holds find_window for long.
The reasons are worded as the library's trace words them.

tests/test_desktop.py feeds the same environments to this rule and to the library and expects the
same answer.
"""
from __future__ import annotations

import ctypes
import ctypes.util
import errno
import os
import socket
import stat
import struct
import time
from typing import Callable, List, Mapping, NamedTuple, Optional, Sequence, Set, Tuple

# What the library's probe asks of a compositor (wayland_connection.cpp), in the order it asks.
WAYLAND_NEEDS = ("wl_shm", "zwlr_screencopy_manager_v1", "zxdg_output_manager_v1")

#: How long a compositor has to list its globals.
PROBE_SECONDS = 5.0

#: How long the session bus has to answer each question.
BUS_SECONDS = 5.0

MUTTER_NAME = "org.gnome.Mutter.ScreenCast"
PORTAL_NAME = "org.freedesktop.portal.Desktop"

# The library's choice for each value of VESKAR_BACKEND.
BACKENDS = ("x11", "wayland", "mutter", "portal")


class Desktop(NamedTuple):
    """The desktop chosen ("x11", "wayland", "mutter", "portal") or None, and why, in the library's terms."""

    name: Optional[str]
    reason: str


def wayland_socket(environ: Mapping[str, str]) -> Optional[str]:
    """The path libwayland connects to for WAYLAND_DISPLAY: itself when absolute, else in XDG_RUNTIME_DIR
    (which libwayland takes only when absolute)."""
    name = environ.get("WAYLAND_DISPLAY") or "wayland-0"
    if os.path.isabs(name):
        return name
    runtime = environ.get("XDG_RUNTIME_DIR") or ""
    return os.path.join(runtime, name) if runtime.startswith("/") else None


def wayland_globals(path: str, timeout: float = PROBE_SECONDS) -> Set[str]:
    """The interface names of the globals the compositor at ``path`` lists (OSError when it does not;
    socket.timeout when it does not answer in time)."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(timeout)
        s.connect(path)
        # wl_display (object 1): get_registry (opcode 1, new id 2), then sync (opcode 0, new id 3),
        # each message 12 bytes: object, size << 16 | opcode, the new id.
        s.sendall(struct.pack("=6I", 1, 12 << 16 | 1, 2, 1, 12 << 16 | 0, 3))
        names: Set[str] = set()
        data = b""
        while True:
            chunk = s.recv(1 << 16)
            if not chunk:
                raise OSError("the compositor closed the connection")
            data += chunk
            while len(data) >= 8:
                sender, word = struct.unpack_from("=II", data)
                size, opcode = word >> 16, word & 0xFFFF
                if size < 8:
                    raise OSError("the compositor sent a malformed message")
                if len(data) < size:
                    break
                body, data = data[8:size], data[size:]
                if sender == 2 and opcode == 0 and len(body) >= 8:  # wl_registry.global(name, interface, version)
                    length = struct.unpack_from("=I", body, 4)[0]
                    names.add(body[8:8 + max(length - 1, 0)].decode("ascii", "replace"))
                elif sender == 3 and opcode == 0:  # wl_callback.done: every global has been listed
                    return names
                elif sender == 1 and opcode == 0:  # wl_display.error
                    raise OSError("the compositor reported a protocol error")


def wayland_refusal(environ: Mapping[str, str]) -> Optional[str]:
    """None when WAYLAND_DISPLAY's compositor can be read through wlr-screencopy as the library reads
    it, else why not, as the library says it."""
    name = environ.get("WAYLAND_DISPLAY") or "wayland-0"
    path = wayland_socket(environ)
    if path is None:  # libwayland refuses a relative name without an absolute XDG_RUNTIME_DIR
        return f"Wayland: can't connect to the compositor {name} ({os.strerror(errno.ENOENT)})"
    try:
        offered = wayland_globals(path)
    except socket.timeout:
        return (f"Wayland: the compositor {name} did not answer within {int(PROBE_SECONDS)} s while listing its "
                "globals (the connection is opened again on the next call)")
    except OSError as error:
        if error.errno is None:
            return (f"Wayland: the connection to the compositor {name} was lost while listing its globals ({error}) "
                    "(it is opened again on the next call)")
        return f"Wayland: can't connect to the compositor {name} ({os.strerror(error.errno)})"
    if "wl_shm" not in offered:
        return f"Wayland: the compositor {name} offers no shared memory (wl_shm)"
    if "zwlr_screencopy_manager_v1" not in offered:
        return (f"Wayland: the compositor {name} offers no screen capture to clients (wlr-screencopy-unstable-v1; "
                "wlroots compositors such as sway have it, GNOME and KDE do not)")
    if "zxdg_output_manager_v1" not in offered:
        return f"Wayland: the compositor {name} does not say where its outputs lie (xdg-output-unstable-v1)"
    return None


def x11_refusal(environ: Mapping[str, str]) -> Optional[str]:
    """None when DISPLAY can be opened, else why not, as the library says it."""
    display = environ.get("DISPLAY", "")
    name = ctypes.util.find_library("xcb") or "libxcb.so.1"
    try:
        xcb = ctypes.CDLL(name)
    except OSError as error:
        return f"X11: libxcb can't be loaded ({error})"
    xcb.xcb_connect.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
    xcb.xcb_connect.restype = ctypes.c_void_p
    xcb.xcb_connection_has_error.argtypes = [ctypes.c_void_p]
    xcb.xcb_disconnect.argtypes = [ctypes.c_void_p]
    conn = xcb.xcb_connect(os.fsencode(display), None)
    try:
        return f"X11: can't open the X display {display}" if xcb.xcb_connection_has_error(conn) else None
    finally:
        xcb.xcb_disconnect(conn)


class _DBusError(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("message", ctypes.c_char_p), ("dummy", ctypes.c_uint),
                ("padding1", ctypes.c_void_p)]


# DBusMessageIter is opaque; this is more room than any libdbus build gives it.
_Iter = ctypes.c_uint64 * 16

_DBUS_TYPE_STRING, _DBUS_TYPE_UINT32, _DBUS_TYPE_BOOLEAN = ord("s"), ord("u"), ord("b")

_libdbus: Optional[ctypes.CDLL] = None


class BusError(OSError):
    """The bus answered a call with an error, or not in time: the error's name and message."""

    def __init__(self, name: str, message: str):
        super().__init__(f"{name}: {message}")
        self.name, self.message = name, message


def _load_dbus() -> ctypes.CDLL:
    """libdbus-1.so.3 with the calls used here declared; OSError worded as the library words it."""
    global _libdbus
    if _libdbus is not None:
        return _libdbus
    try:
        lib = ctypes.CDLL("libdbus-1.so.3")
    except OSError as error:
        raise OSError(f"libdbus-1.so.3 could not be loaded (Debian: libdbus-1-3): {error}") from None
    vp, err = ctypes.c_void_p, ctypes.POINTER(_DBusError)
    for fn, args, res in [
        ("dbus_error_init", [err], None),
        ("dbus_error_free", [err], None),
        ("dbus_connection_open_private", [ctypes.c_char_p, err], vp),
        ("dbus_connection_set_exit_on_disconnect", [vp, ctypes.c_uint], None),
        ("dbus_connection_close", [vp], None),
        ("dbus_connection_unref", [vp], None),
        ("dbus_connection_send_with_reply_and_block", [vp, vp, ctypes.c_int, err], vp),
        ("dbus_connection_read_write", [vp, ctypes.c_int], ctypes.c_uint),
        ("dbus_connection_get_is_authenticated", [vp], ctypes.c_uint),
        ("dbus_message_new_method_call", [ctypes.c_char_p] * 4, vp),
        ("dbus_message_unref", [vp], None),
        ("dbus_message_iter_init_append", [vp, ctypes.POINTER(_Iter)], None),
        ("dbus_message_iter_append_basic", [ctypes.POINTER(_Iter), ctypes.c_int, vp], ctypes.c_uint),
        ("dbus_message_iter_init", [vp, ctypes.POINTER(_Iter)], ctypes.c_uint),
        ("dbus_message_iter_get_arg_type", [ctypes.POINTER(_Iter)], ctypes.c_int),
        ("dbus_message_iter_get_basic", [ctypes.POINTER(_Iter), vp], None),
    ]:
        f = getattr(lib, fn)
        f.argtypes, f.restype = args, res
    _libdbus = lib
    return lib


class SessionBus:
    """One private connection to the session bus of ``environ``, found as the library finds it; every
    call waits at most ``timeout`` seconds (BUS_SECONDS by default). OSError with the library's words when it can't be opened."""

    def __init__(self, environ: Mapping[str, str], timeout: Optional[float] = None):
        timeout = BUS_SECONDS if timeout is None else timeout
        self.timeout_ms = max(int(timeout * 1000), 1)
        self.conn: Optional[int] = None
        address = environ.get("DBUS_SESSION_BUS_ADDRESS") or ""
        runtime = environ.get("XDG_RUNTIME_DIR") or ""
        if not address:
            # Without an address libdbus would try to launch a bus of its own; the library looks no further.
            try:
                is_socket = bool(runtime) and stat.S_ISSOCK(os.stat(os.path.join(runtime, "bus")).st_mode)
            except OSError:
                is_socket = False
            if not is_socket:
                raise OSError("no session bus (DBUS_SESSION_BUS_ADDRESS is not set and $XDG_RUNTIME_DIR/bus is not "
                              "a socket)")
            address = "unix:path=" + runtime + "/bus"
        self.lib = _load_dbus()
        err = _DBusError()
        self.lib.dbus_error_init(ctypes.byref(err))
        conn = self.lib.dbus_connection_open_private(os.fsencode(address), ctypes.byref(err))
        if not conn:
            raise OSError(self._connect_failure(err))
        self.conn = conn
        # libdbus would end the whole process when the bus goes away.
        self.lib.dbus_connection_set_exit_on_disconnect(conn, 0)
        # A call waits without a limit while the bus has not let us in (libdbus counts its time limit
        # from then): a bus that never finishes the handshake is given the same time as a call.
        deadline = time.monotonic() + timeout
        while not self.lib.dbus_connection_get_is_authenticated(conn):
            left = deadline - time.monotonic()
            if left <= 0 or not self.lib.dbus_connection_read_write(conn, max(int(left * 1000), 1)):
                self.close()
                raise OSError("can't connect to the session bus: " + (
                    f"no answer within {self.timeout_ms} ms" if left <= 0 else "the bus closed the connection"))
        # Hello is what dbus_bus_register sends, here with a time limit.
        try:
            self.call("Hello")
        except BusError as error:
            self.close()
            raise OSError(f"can't connect to the session bus: {error.message}") from None

    def _connect_failure(self, err: _DBusError) -> str:
        message = (err.message or b"?").decode("utf-8", "replace")
        self.lib.dbus_error_free(ctypes.byref(err))
        return f"can't connect to the session bus: {message}"

    def close(self) -> None:
        if self.conn:
            self.lib.dbus_connection_close(self.conn)
            self.lib.dbus_connection_unref(self.conn)
            self.conn = None

    def __enter__(self) -> "SessionBus":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def call(self, method: str, args: Sequence[Tuple[str, object]] = ()) -> List[object]:
        """Calls ``method`` of the bus itself (org.freedesktop.DBus) with ``args`` as (type, value), type
        "s" or "u"; the reply's first argument when it is a string, uint32 or boolean; BusError when
        the bus answers with an error or not in time (BusError)."""
        lib = self.lib
        msg = lib.dbus_message_new_method_call(b"org.freedesktop.DBus", b"/org/freedesktop/DBus",
                                               b"org.freedesktop.DBus", method.encode())
        if not msg:
            raise OSError("out of memory for a D-Bus call")
        err = _DBusError()
        lib.dbus_error_init(ctypes.byref(err))
        try:
            it = _Iter()
            lib.dbus_message_iter_init_append(msg, ctypes.byref(it))
            keep = []
            for kind, value in args:
                if kind == "s":
                    text = ctypes.c_char_p(str(value).encode())
                    keep.append(text)
                    lib.dbus_message_iter_append_basic(ctypes.byref(it), _DBUS_TYPE_STRING, ctypes.byref(text))
                else:
                    number = ctypes.c_uint32(int(value))  # type: ignore[call-overload]
                    keep.append(number)
                    lib.dbus_message_iter_append_basic(ctypes.byref(it), _DBUS_TYPE_UINT32, ctypes.byref(number))
            reply = lib.dbus_connection_send_with_reply_and_block(self.conn, msg, self.timeout_ms, ctypes.byref(err))
            if not reply:
                name = (err.name or b"?").decode("utf-8", "replace")
                message = (err.message or b"?").decode("utf-8", "replace")
                raise BusError(name, message)
            try:
                values: List[object] = []
                if lib.dbus_message_iter_init(reply, ctypes.byref(it)):
                    kind = lib.dbus_message_iter_get_arg_type(ctypes.byref(it))
                    if kind == _DBUS_TYPE_STRING:
                        text = ctypes.c_char_p()
                        lib.dbus_message_iter_get_basic(ctypes.byref(it), ctypes.byref(text))
                        values.append((text.value or b"").decode("utf-8", "replace"))
                    elif kind in (_DBUS_TYPE_UINT32, _DBUS_TYPE_BOOLEAN):
                        number = ctypes.c_uint32()
                        lib.dbus_message_iter_get_basic(ctypes.byref(it), ctypes.byref(number))
                        values.append(number.value)
                return values
            finally:
                lib.dbus_message_unref(reply)
        finally:
            lib.dbus_error_free(ctypes.byref(err))
            lib.dbus_message_unref(msg)

    def has_owner(self, name: str) -> bool:
        try:
            return bool(self.call("NameHasOwner", [("s", name)])[0])
        except (OSError, IndexError):
            return False

    def available(self, name: str) -> bool:
        """Whether ``name`` is owned, or the bus could start its service now (D-Bus activation)."""
        if self.has_owner(name):
            return True
        try:
            self.call("StartServiceByName", [("s", name), ("u", 0)])
            return True
        except OSError:
            return False


def cast_refusal(name: str, environ: Mapping[str, str]) -> Optional[str]:
    """None when ``name`` (MUTTER_NAME or PORTAL_NAME) is on the session bus as the library asks it (the
    portal may also be one the bus can start), else why not, as the library says it."""
    try:
        with SessionBus(environ) as bus:
            if bus.has_owner(name) if name == MUTTER_NAME else bus.available(name):
                return None
    except OSError as error:
        return str(error)
    return f"{name} is not on the session bus"


def choose(
    environ: Optional[Mapping[str, str]] = None,
    wayland: Callable[[Mapping[str, str]], Optional[str]] = wayland_refusal,
    x11: Callable[[Mapping[str, str]], Optional[str]] = x11_refusal,
    bus: Callable[[str, Mapping[str, str]], Optional[str]] = cast_refusal,
) -> Desktop:
    """The desktop the library reads under ``environ`` (this process's environment by default);
    ``wayland``, ``x11`` and ``bus`` (given the bus name) say why a desktop can't be read (None when
    it can)."""
    env = os.environ if environ is None else environ
    forced = env.get("VESKAR_BACKEND", "")
    if forced:
        if forced in BACKENDS:
            return Desktop(forced, f"VESKAR_BACKEND={forced}")
        return Desktop(None, f'VESKAR_BACKEND is "{forced}"; set it to x11, wayland, mutter or portal, or leave it '
                             "unset to choose from WAYLAND_DISPLAY, the session bus and DISPLAY")
    wayland_why = "WAYLAND_DISPLAY is not set"
    display = env.get("WAYLAND_DISPLAY", "")
    if display:
        # GNOME first: mutter offers no wlr-screencopy, and its own screen casts need no dialog.
        if bus(MUTTER_NAME, env) is None:
            return Desktop("mutter", f"WAYLAND_DISPLAY={display} and {MUTTER_NAME} is on the session bus: "
                                     "GNOME's screen casts through PipeWire")
        screencopy = wayland(env)
        if screencopy is None:
            return Desktop("wayland", f"WAYLAND_DISPLAY={display} offers wlr-screencopy")
        portal = bus(PORTAL_NAME, env)
        if portal is None:
            return Desktop("portal", f"WAYLAND_DISPLAY={display} can't be read through wlr-screencopy ({screencopy}) "
                                     "and the ScreenCast portal is on the session bus")
        wayland_why = f"WAYLAND_DISPLAY={display} can't be read ({screencopy}; {portal})"
    x11_why = "DISPLAY is not set"
    if env.get("DISPLAY"):
        refusal = x11(env)
        if refusal is None:
            return Desktop("x11", f"DISPLAY={env['DISPLAY']}" + (f"; {wayland_why}" if display else ""))
        x11_why = f"DISPLAY={env['DISPLAY']} can't be opened ({refusal})"
    return Desktop(None, f"{wayland_why} and {x11_why} (VESKAR_BACKEND=x11, wayland, mutter or portal chooses one)")
