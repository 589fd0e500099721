"""find_window: a top-level window by a piece of its title, with no dependency but ctypes.

On Windows through EnumWindows; on X11 through XCB (libxcb.so.1): the window manager's
_NET_CLIENT_LIST first, else a walk of the window tree below the root.
"""
from __future__ import annotations

import ctypes
import ctypes.util
import sys
from typing import Iterator, List, Optional


def find_window(title: str) -> Optional[int]:
    """The handle of a top-level window whose title contains ``title``, for ``set_window``; None if none."""
    if sys.platform == "win32":
        return _find_win32(title)
    return _find_x11(title)


def _find_win32(title: str) -> Optional[int]:
    user32 = ctypes.WinDLL("user32", use_last_error=True)
    proc_type = ctypes.WINFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    user32.EnumWindows.argtypes = [proc_type, ctypes.c_void_p]
    user32.GetWindowTextLengthW.argtypes = [ctypes.c_void_p]
    user32.GetWindowTextW.argtypes = [ctypes.c_void_p, ctypes.c_wchar_p, ctypes.c_int]
    user32.IsWindowVisible.argtypes = [ctypes.c_void_p]
    found: List[int] = []

    def visit(hwnd: int, _: int) -> int:
        length = user32.GetWindowTextLengthW(hwnd)
        if length > 0 and user32.IsWindowVisible(hwnd):
            buffer = ctypes.create_unicode_buffer(length + 1)
            user32.GetWindowTextW(hwnd, buffer, length + 1)
            if title in buffer.value:
                found.append(hwnd)
                return 0  # stop
        return 1

    user32.EnumWindows(proc_type(visit), None)
    return found[0] if found else None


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


class _Xcb:
    """The few XCB calls find_window needs, on a connection of its own."""

    def __init__(self) -> None:
        from . import VeskarError

        name = ctypes.util.find_library("xcb") or "libxcb.so.1"
        try:
            lib = ctypes.CDLL(name)
        except OSError as error:
            raise VeskarError(f"find_window needs libxcb ({name}): {error}") from error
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
            ("xcb_get_property_reply", [vp, _Cookie, vp], vp),
            ("xcb_get_property_value", [vp], vp),
            ("xcb_get_property_value_length", [vp], ctypes.c_int),
            ("xcb_query_tree", [vp, u32], _Cookie),
            ("xcb_query_tree_reply", [vp, _Cookie, vp], ctypes.POINTER(_TreeReply)),
            ("xcb_query_tree_children", [vp], ctypes.POINTER(u32)),
            ("xcb_query_tree_children_length", [vp], ctypes.c_int),
        ]:
            f = getattr(lib, fn)
            f.argtypes, f.restype = args, res
        self.lib = lib
        screen = ctypes.c_int(0)
        self.conn = lib.xcb_connect(None, ctypes.byref(screen))
        if lib.xcb_connection_has_error(self.conn):
            lib.xcb_disconnect(self.conn)
            raise VeskarError("find_window: cannot open the X display (is DISPLAY set?)")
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

    def property(self, window: int, prop: int, kind: int, longs: int = 1024) -> bytes:
        if not prop:
            return b""
        reply = self.lib.xcb_get_property_reply(
            self.conn, self.lib.xcb_get_property(self.conn, 0, window, prop, kind, 0, longs), None)
        if not reply:
            return b""
        try:
            length = self.lib.xcb_get_property_value_length(reply)
            return ctypes.string_at(self.lib.xcb_get_property_value(reply), length) if length > 0 else b""
        finally:
            self._free(reply)

    def children(self, window: int) -> List[int]:
        reply = self.lib.xcb_query_tree_reply(self.conn, self.lib.xcb_query_tree(self.conn, window), None)
        if not reply:
            return []
        try:
            n = self.lib.xcb_query_tree_children_length(reply)
            ids = self.lib.xcb_query_tree_children(reply)
            return [int(ids[i]) for i in range(n)]
        finally:
            self._free(reply)


def _find_x11(title: str) -> Optional[int]:
    x = _Xcb()
    try:
        net_name, utf8 = x.atom(b"_NET_WM_NAME"), x.atom(b"UTF8_STRING")
        any_type, wm_name, window_type = 0, 39, 33  # XCB_GET_PROPERTY_TYPE_ANY, XCB_ATOM_WM_NAME, XCB_ATOM_WINDOW

        def title_of(window: int) -> str:
            raw = x.property(window, net_name, utf8) or x.property(window, wm_name, any_type)
            return raw.decode("utf-8", errors="replace")

        def tree(window: int, depth: int) -> Iterator[int]:
            # Top-level windows first, then the clients a reparenting window manager put in its frames.
            kids = x.children(window)
            yield from kids
            if depth > 1:
                for kid in kids:
                    yield from tree(kid, depth - 1)

        listed = x.property(x.root, x.atom(b"_NET_CLIENT_LIST"), window_type)
        candidates: Iterator[int]
        if listed:
            candidates = iter(int.from_bytes(listed[i:i + 4], sys.byteorder) for i in range(0, len(listed) - 3, 4))
        else:
            candidates = tree(x.root, 3)
        for window in candidates:
            if title in title_of(window):
                return window
        return None
    finally:
        x.close()
