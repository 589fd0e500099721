"""Which desktop libveskar.so reads here, decided as the library decides it
(src/platform/desktop/desktop_choice.cpp), so that find_window looks where the captures will:

- ``VESKAR_BACKEND=x11`` or ``wayland`` when set (any other value: none);
- else Wayland when WAYLAND_DISPLAY names a compositor that offers wl_shm, wlr-screencopy and
  xdg-output (the library's probe, asked here over the Wayland wire itself);
- else X11 when DISPLAY can be opened;
- else none, with one sentence that names the variables.

tests/test_desktop.py feeds the same environments to this rule and to the library and expects the
same answer.
"""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import socket
import struct
from typing import Callable, Mapping, NamedTuple, Optional, Set

# What the library's probe asks of a compositor (wayland_connection.cpp).
WAYLAND_NEEDS = ("wl_shm", "zwlr_screencopy_manager_v1", "zxdg_output_manager_v1")

#: How long a compositor has to list its globals.
PROBE_SECONDS = 5.0


class Desktop(NamedTuple):
    """The desktop chosen ("x11", "wayland") or None, and why, in the library's terms."""

    name: Optional[str]
    reason: str


def wayland_socket(environ: Mapping[str, str]) -> Optional[str]:
    """The path libwayland connects to for WAYLAND_DISPLAY: itself when absolute, else in XDG_RUNTIME_DIR."""
    name = environ.get("WAYLAND_DISPLAY") or "wayland-0"
    if os.path.isabs(name):
        return name
    runtime = environ.get("XDG_RUNTIME_DIR")
    return os.path.join(runtime, name) if runtime else None


def wayland_globals(path: str, timeout: float = PROBE_SECONDS) -> Set[str]:
    """The interface names of the globals the compositor at ``path`` lists (OSError when it does not)."""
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
    """None when WAYLAND_DISPLAY's compositor can be read as the library reads it, else why not."""
    path = wayland_socket(environ)
    if path is None:
        return "XDG_RUNTIME_DIR is not set"
    try:
        offered = wayland_globals(path)
    except OSError as error:
        return f"can't connect to the compositor {environ.get('WAYLAND_DISPLAY')} ({error})"
    missing = [name for name in WAYLAND_NEEDS if name not in offered]
    return f"the compositor offers no {', '.join(missing)}" if missing else None


def x11_refusal(environ: Mapping[str, str]) -> Optional[str]:
    """None when DISPLAY can be opened, else why not."""
    name = ctypes.util.find_library("xcb") or "libxcb.so.1"
    try:
        xcb = ctypes.CDLL(name)
    except OSError as error:
        return f"libxcb can't be loaded ({error})"
    xcb.xcb_connect.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
    xcb.xcb_connect.restype = ctypes.c_void_p
    xcb.xcb_connection_has_error.argtypes = [ctypes.c_void_p]
    xcb.xcb_disconnect.argtypes = [ctypes.c_void_p]
    conn = xcb.xcb_connect(os.fsencode(environ.get("DISPLAY", "")), None)
    try:
        return "it can't be opened" if xcb.xcb_connection_has_error(conn) else None
    finally:
        xcb.xcb_disconnect(conn)


def choose(
    environ: Optional[Mapping[str, str]] = None,
    wayland: Callable[[Mapping[str, str]], Optional[str]] = wayland_refusal,
    x11: Callable[[Mapping[str, str]], Optional[str]] = x11_refusal,
) -> Desktop:
    """The desktop the library reads under ``environ`` (this process's environment by default);
    ``wayland`` and ``x11`` say why a desktop can't be read (None when it can)."""
    env = os.environ if environ is None else environ
    forced = env.get("VESKAR_BACKEND", "")
    if forced:
        if forced in ("x11", "wayland"):
            return Desktop(forced, f"VESKAR_BACKEND={forced}")
        return Desktop(None, f'VESKAR_BACKEND is "{forced}"; set it to x11 or wayland, or leave it unset to '
                             "choose from WAYLAND_DISPLAY and DISPLAY")
    wayland_why = "WAYLAND_DISPLAY is not set"
    if env.get("WAYLAND_DISPLAY"):
        refusal = wayland(env)
        if refusal is None:
            return Desktop("wayland", f"WAYLAND_DISPLAY={env['WAYLAND_DISPLAY']} offers wlr-screencopy")
        wayland_why = f"WAYLAND_DISPLAY={env['WAYLAND_DISPLAY']} can't be read ({refusal})"
    x11_why = "DISPLAY is not set"
    if env.get("DISPLAY"):
        refusal = x11(env)
        if refusal is None:
            return Desktop("x11", f"DISPLAY={env['DISPLAY']}")
        x11_why = f"DISPLAY={env['DISPLAY']} can't be opened ({refusal})"
    return Desktop(None, f"{wayland_why} and {x11_why} (VESKAR_BACKEND=x11 or wayland chooses one)")
