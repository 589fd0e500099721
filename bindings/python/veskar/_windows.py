"""find_window and find_windows: top-level windows by a piece of their title, with no dependency but
ctypes. On Windows through EnumWindows; on X11 through XCB (libxcb.so.1): the window manager's
_NET_CLIENT_LIST first, else a walk of the window tree below the root. Titles are decoded as the
system stores them: _NET_WM_NAME as UTF-8, WM_NAME as Latin-1 (its STRING type) or UTF-8 (UTF8_STRING).
On sway (Wayland) through its IPC socket (SWAYSOCK), whose container ids are the library's handles
there. Which desktop is looked on is the library's own choice of desktop (_desktop.py), and only that.
Where the library reads PipeWire screen casts (mutter: GNOME's; portal: the ScreenCast portal's, as on
KDE) the desktop tells a client nothing of other clients' windows: both functions raise VeskarError
with the reason the library gives for a window there.
"""
from __future__ import annotations

import ctypes
import ctypes.util
import json
import os
import socket
import struct
import sys
from typing import Any, Iterator, List, Optional, Tuple

from . import _desktop
from .types import Rect, VeskarError, WindowInfo


def find_windows(title: str = "") -> List[WindowInfo]:
    """Every top-level window (on Windows, every visible one) whose title contains ``title`` (all of them
    for ""), in the system's order, each with its handle, title and whole rectangle on the screen."""
    if sys.platform == "win32":
        return _find_win32(title, first=False)
    return _find_sway(title, first=False) if _on_sway() else _find_x11(title, first=False)


def find_window(title: str, default: Any = ...) -> Optional[int]:
    """The handle of the first top-level window whose title contains ``title``, for ``set_window``.

    When there is none it raises LookupError naming the title and the first titles it saw, since
    None would make ``set_window`` target the desktop; ``default=`` is answered instead when given
    (``find_window(title, default=None)``)."""
    if sys.platform == "win32":
        found = _find_win32(title, first=True)
    else:
        found = _find_sway(title, first=True) if _on_sway() else _find_x11(title, first=True)
    if found:
        return found[0].handle
    if default is not ...:
        return default
    seen = [w.title for w in find_windows() if w.title]
    shown = ", ".join(repr(t) for t in seen[:8]) + (f" and {len(seen) - 8} more" if len(seen) > 8 else "")
    raise LookupError(f"no window whose title holds {title!r}; titles seen: {shown or 'none'}")


# Why there are no windows to find where the library reads a screen cast, as the library refuses a
# window there (cast_screen.cpp).
_CAST_REFUSALS = {
    "mutter": "GNOME under Wayland gives no client the positions of other clients' windows, so only the desktop "
              "(handle 0) is captured: set_window(None)",
    "portal": "the screen-cast portal is asked for monitors only (a window source would need a person to pick the "
              "window in its dialog and gives no position), so only the desktop (handle 0) is captured: "
              "set_window(None)",
}


def _on_sway() -> bool:
    """Whether libveskar.so reads Wayland here (then its windows are sway's), as its own choice of
    desktop goes (_desktop.choose, the one rule); VeskarError when it reads no desktop, a screen cast
    (GNOME's or the portal's, which give no windows), or Wayland without sway's IPC to ask."""
    desktop = _desktop.choose()
    if desktop.name is None:
        raise VeskarError(f"finding windows: no desktop to look on: {desktop.reason}")
    if desktop.name in _CAST_REFUSALS:
        raise VeskarError(
            f"finding windows: the library reads {desktop.name} ({desktop.reason}): {_CAST_REFUSALS[desktop.name]}; "
            "X11 programs' windows are found with VESKAR_BACKEND=x11 and DISPLAY (Xwayland)")
    if desktop.name == "x11":
        return False
    if not os.environ.get("SWAYSOCK"):
        raise VeskarError(f"finding windows on Wayland ({desktop.reason}) needs sway's IPC: SWAYSOCK is not set "
                          "(the library's window handles there are sway's container ids)")
    return True


def _find_sway(title: str, first: bool) -> List[WindowInfo]:
    """The windows of sway's tree (GET_TREE), each with its container id and whole rectangle (title bar
    included) in layout coordinates."""
    path = os.environ["SWAYSOCK"]
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(5)
            s.connect(path)
            s.sendall(b"i3-ipc" + struct.pack("=II", 0, 4))
            data = b""
            while len(data) < 14 or len(data) < 14 + struct.unpack("=I", data[6:10])[0]:
                chunk = s.recv(1 << 16)
                if not chunk:
                    raise OSError("sway closed its IPC socket")
                data += chunk
        tree = json.loads(data[14:14 + struct.unpack("=I", data[6:10])[0]].decode("utf-8", "replace"))
    except (OSError, ValueError) as error:
        raise VeskarError(f"finding windows: sway's IPC at {path} did not answer: {error}") from error
    found: List[WindowInfo] = []

    def walk(node: dict) -> bool:
        if node.get("type") in ("con", "floating_con") and "pid" in node and title in (node.get("name") or ""):
            r, deco = node.get("rect", {}), node.get("deco_rect", {})
            top = r.get("y", 0) - max(deco.get("height", 0), 0)
            found.append(WindowInfo(node["id"], node.get("name") or "", Rect(
                r.get("x", 0), top, r.get("x", 0) + r.get("width", 0) - 1, r.get("y", 0) + r.get("height", 0) - 1)))
            if first:
                return True
        return any(walk(child) for key in ("nodes", "floating_nodes") for child in node.get(key, []))

    walk(tree)
    return found


class _RECT(ctypes.Structure):
    _fields_ = [("left", ctypes.c_long), ("top", ctypes.c_long), ("right", ctypes.c_long), ("bottom", ctypes.c_long)]


def _find_win32(title: str, first: bool) -> List[WindowInfo]:
    user32 = ctypes.WinDLL("user32", use_last_error=True)  # type: ignore[attr-defined]
    proc_type = ctypes.WINFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)  # type: ignore[attr-defined]
    user32.EnumWindows.argtypes = [proc_type, ctypes.c_void_p]
    user32.GetWindowTextLengthW.argtypes = [ctypes.c_void_p]
    user32.GetWindowTextW.argtypes = [ctypes.c_void_p, ctypes.c_wchar_p, ctypes.c_int]
    user32.IsWindowVisible.argtypes = [ctypes.c_void_p]
    user32.GetWindowRect.argtypes = [ctypes.c_void_p, ctypes.POINTER(_RECT)]
    found: List[WindowInfo] = []

    def visit(hwnd: int, _: int) -> int:
        length = user32.GetWindowTextLengthW(hwnd)
        if length > 0 and user32.IsWindowVisible(hwnd):
            buffer = ctypes.create_unicode_buffer(length + 1)
            user32.GetWindowTextW(hwnd, buffer, length + 1)
            if title in buffer.value:
                r = _RECT()
                user32.GetWindowRect(hwnd, ctypes.byref(r))
                found.append(WindowInfo(hwnd, buffer.value, Rect(r.left, r.top, r.right - 1, r.bottom - 1)))
                if first:
                    return 0  # stop
        return 1

    user32.EnumWindows(proc_type(visit), None)
    return found


class _Cookie(ctypes.Structure):
    _fields_ = [("sequence", ctypes.c_uint)]


class _ScreenIterator(ctypes.Structure):
    _fields_ = [("data", ctypes.POINTER(ctypes.c_uint32)), ("rem", ctypes.c_int), ("index", ctypes.c_int)]


class _AtomReply(ctypes.Structure):
    _fields_ = [("response_type", ctypes.c_uint8), ("pad0", ctypes.c_uint8), ("sequence", ctypes.c_uint16),
                ("length", ctypes.c_uint32), ("atom", ctypes.c_uint32)]


class _TreeReply(ctypes.Structure):
    _fields_ = [("response_type", ctypes.c_uint8), ("pad0", ctypes.c_uint8), ("sequence", ctypes.c_uint16),
                ("length", ctypes.c_uint32), ("root", ctypes.c_uint32), ("parent", ctypes.c_uint32),
                ("children_len", ctypes.c_uint16), ("pad1", ctypes.c_uint8 * 14)]


class _PropertyReply(ctypes.Structure):
    _fields_ = [("response_type", ctypes.c_uint8), ("format", ctypes.c_uint8), ("sequence", ctypes.c_uint16),
                ("length", ctypes.c_uint32), ("type", ctypes.c_uint32), ("bytes_after", ctypes.c_uint32),
                ("value_len", ctypes.c_uint32), ("pad0", ctypes.c_uint8 * 12)]


class _GeometryReply(ctypes.Structure):
    _fields_ = [("response_type", ctypes.c_uint8), ("depth", ctypes.c_uint8), ("sequence", ctypes.c_uint16),
                ("length", ctypes.c_uint32), ("root", ctypes.c_uint32), ("x", ctypes.c_int16), ("y", ctypes.c_int16),
                ("width", ctypes.c_uint16), ("height", ctypes.c_uint16), ("border_width", ctypes.c_uint16),
                ("pad0", ctypes.c_uint8 * 2)]


class _TranslateReply(ctypes.Structure):
    _fields_ = [("response_type", ctypes.c_uint8), ("same_screen", ctypes.c_uint8), ("sequence", ctypes.c_uint16),
                ("length", ctypes.c_uint32), ("child", ctypes.c_uint32), ("dst_x", ctypes.c_int16),
                ("dst_y", ctypes.c_int16)]


ATOM_STRING, ATOM_WINDOW, ATOM_WM_NAME = 31, 33, 39
MAP_STATE_VIEWABLE = 2


class _Xcb:
    """The few XCB calls the window search needs, on a connection of its own."""

    def __init__(self) -> None:
        name = ctypes.util.find_library("xcb") or "libxcb.so.1"
        try:
            lib = ctypes.CDLL(name)
        except OSError as error:
            raise VeskarError(f"finding windows needs libxcb ({name}): {error}") from error
        self._free = ctypes.CDLL(None).free
        self._free.argtypes = [ctypes.c_void_p]
        vp, u32 = ctypes.c_void_p, ctypes.c_uint32
        for fn, args, res in [
            ("xcb_connect", [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)], vp),
            ("xcb_connection_has_error", [vp], ctypes.c_int),
            ("xcb_disconnect", [vp], None),
            ("xcb_get_setup", [vp], vp),
            ("xcb_setup_roots_iterator", [vp], _ScreenIterator),
            ("xcb_screen_next", [ctypes.POINTER(_ScreenIterator)], None),
            ("xcb_intern_atom", [vp, ctypes.c_uint8, ctypes.c_uint16, ctypes.c_char_p], _Cookie),
            ("xcb_intern_atom_reply", [vp, _Cookie, vp], ctypes.POINTER(_AtomReply)),
            ("xcb_get_property", [vp, ctypes.c_uint8, u32, u32, u32, u32, u32], _Cookie),
            ("xcb_get_property_reply", [vp, _Cookie, vp], ctypes.POINTER(_PropertyReply)),
            ("xcb_get_property_value", [vp], vp),
            ("xcb_get_property_value_length", [vp], ctypes.c_int),
            ("xcb_query_tree", [vp, u32], _Cookie),
            ("xcb_query_tree_reply", [vp, _Cookie, vp], ctypes.POINTER(_TreeReply)),
            ("xcb_query_tree_children", [vp], ctypes.POINTER(u32)),
            ("xcb_query_tree_children_length", [vp], ctypes.c_int),
            ("xcb_get_geometry", [vp, u32], _Cookie),
            ("xcb_get_geometry_reply", [vp, _Cookie, vp], ctypes.POINTER(_GeometryReply)),
            ("xcb_translate_coordinates", [vp, u32, u32, ctypes.c_int16, ctypes.c_int16], _Cookie),
            ("xcb_translate_coordinates_reply", [vp, _Cookie, vp], ctypes.POINTER(_TranslateReply)),
        ]:
            f = getattr(lib, fn)
            f.argtypes, f.restype = args, res
        self.lib = lib
        screen = ctypes.c_int(0)
        self.conn = lib.xcb_connect(None, ctypes.byref(screen))
        if lib.xcb_connection_has_error(self.conn):
            lib.xcb_disconnect(self.conn)
            raise VeskarError("finding windows: cannot open the X display (is DISPLAY set?)")
        it = lib.xcb_setup_roots_iterator(lib.xcb_get_setup(self.conn))
        for _ in range(screen.value):
            lib.xcb_screen_next(ctypes.byref(it))
        self.root = int(it.data[0])  # xcb_screen_t starts with the root window

    def close(self) -> None:
        self.lib.xcb_disconnect(self.conn)

    def atom(self, name: bytes) -> int:
        reply = self.lib.xcb_intern_atom_reply(self.conn, self.lib.xcb_intern_atom(self.conn, 1, len(name), name), None)
        if not reply:
            return 0
        value = int(reply.contents.atom)
        self._free(reply)
        return value

    def typed_property(self, window: int, prop: int, kind: int = 0, longs: int = 1024) -> Tuple[bytes, int]:
        """The property's bytes and type (0 and b"" when absent); ``kind`` 0 takes any type."""
        if not prop:
            return b"", 0
        reply = self.lib.xcb_get_property_reply(
            self.conn, self.lib.xcb_get_property(self.conn, 0, window, prop, kind, 0, longs), None)
        if not reply:
            return b"", 0
        try:
            length = self.lib.xcb_get_property_value_length(reply)
            value = ctypes.string_at(self.lib.xcb_get_property_value(reply), length) if length > 0 else b""
            return value, int(reply.contents.type)
        finally:
            self._free(reply)

    def property(self, window: int, prop: int, kind: int, longs: int = 1024) -> bytes:
        return self.typed_property(window, prop, kind, longs)[0]

    def tree(self, window: int) -> Tuple[int, List[int]]:
        """The window's parent and children; (0, []) when it is gone."""
        reply = self.lib.xcb_query_tree_reply(self.conn, self.lib.xcb_query_tree(self.conn, window), None)
        if not reply:
            return 0, []
        try:
            n = self.lib.xcb_query_tree_children_length(reply)
            ids = self.lib.xcb_query_tree_children(reply)
            return int(reply.contents.parent), [int(ids[i]) for i in range(n)]
        finally:
            self._free(reply)

    def children(self, window: int) -> List[int]:
        return self.tree(window)[1]

    def rect_on_screen(self, window: int) -> Optional[Rect]:
        """The inclusive screen rectangle of the window's frame (the ancestor just below the root, which a
        reparenting window manager puts around it), border excluded; None when the window is gone."""
        frame = window
        for _ in range(64):  # a tree this deep is no window manager's
            parent, _kids = self.tree(frame)
            if not parent or parent == self.root:
                break
            frame = parent
        geometry = self.lib.xcb_get_geometry_reply(self.conn, self.lib.xcb_get_geometry(self.conn, frame), None)
        if not geometry:
            return None
        try:
            width, height = int(geometry.contents.width), int(geometry.contents.height)
        finally:
            self._free(geometry)
        moved = self.lib.xcb_translate_coordinates_reply(
            self.conn, self.lib.xcb_translate_coordinates(self.conn, frame, self.root, 0, 0), None)
        if not moved:
            return None
        try:
            x, y = int(moved.contents.dst_x), int(moved.contents.dst_y)
        finally:
            self._free(moved)
        return Rect(x, y, x + width - 1, y + height - 1)


def _decode_title(raw: bytes, kind: int, utf8: int) -> str:
    # WM_NAME is usually STRING, which X defines as Latin-1; a few clients store UTF8_STRING there.
    return raw.decode("utf-8", errors="replace") if kind == utf8 else raw.decode("latin-1")


def _find_x11(title: str, first: bool) -> List[WindowInfo]:
    x = _Xcb()
    try:
        net_name, utf8 = x.atom(b"_NET_WM_NAME"), x.atom(b"UTF8_STRING")

        def title_of(window: int) -> Optional[str]:
            raw = x.property(window, net_name, utf8)
            if raw:
                return raw.decode("utf-8", errors="replace")
            raw, kind = x.typed_property(window, ATOM_WM_NAME)
            return _decode_title(raw, kind, utf8) if raw else None

        def walk(window: int, depth: int) -> Iterator[int]:
            # Top-level windows first, then the clients a reparenting window manager put in its frames.
            kids = x.children(window)
            yield from kids
            if depth > 1:
                for kid in kids:
                    yield from walk(kid, depth - 1)

        listed = x.property(x.root, x.atom(b"_NET_CLIENT_LIST"), ATOM_WINDOW)
        candidates: Iterator[int]
        if listed:
            candidates = iter(int.from_bytes(listed[i:i + 4], sys.byteorder) for i in range(0, len(listed) - 3, 4))
        else:
            candidates = walk(x.root, 3)
        found: List[WindowInfo] = []
        for window in candidates:
            name = title_of(window)
            if name is None or title not in name:
                continue
            rect = x.rect_on_screen(window)
            if rect is None:
                continue  # gone meanwhile
            found.append(WindowInfo(window, name, rect))
            if first:
                break
        return found
    finally:
        x.close()
