"""find_window and capture modes on a real display: X11 windows made by the test through XCB.

Skipped where the library runs without a display (libveskar.so built on the in-memory desktop, or no
DISPLAY), since there is then no window to find.
"""
import ctypes
import os
import sys

import pytest

import veskar
from veskar._windows import _Xcb

pytestmark = pytest.mark.skipif(
    sys.platform == "win32" or not os.environ.get("DISPLAY"), reason="needs an X display")


class Painter(_Xcb):
    """The test's own XCB connection, which makes and paints windows."""

    def __init__(self):
        super().__init__()
        u32, vp = ctypes.c_uint32, ctypes.c_void_p
        for fn, args, res in [
            ("xcb_generate_id", [vp], u32),
            ("xcb_create_window", [vp, ctypes.c_uint8, u32, u32, ctypes.c_int16, ctypes.c_int16, ctypes.c_uint16,
                                   ctypes.c_uint16, ctypes.c_uint16, ctypes.c_uint16, u32, u32,
                                   ctypes.POINTER(u32)], _CookieVoid),
            ("xcb_change_property", [vp, ctypes.c_uint8, u32, u32, u32, ctypes.c_uint8, u32, ctypes.c_char_p],
             _CookieVoid),
            ("xcb_map_window", [vp, u32], _CookieVoid),
            ("xcb_destroy_window", [vp, u32], _CookieVoid),
            ("xcb_flush", [vp], ctypes.c_int),
        ]:
            f = getattr(self.lib, fn)
            f.argtypes, f.restype = args, res
        self.windows = []

    def window(self, x, y, w, h, colour, title=None, wm_name=None):
        wid = self.lib.xcb_generate_id(self.conn)
        # Background pixel and override-redirect: the server paints it in `colour` (depth 24).
        values = (ctypes.c_uint32 * 2)(colour, 1)
        self.lib.xcb_create_window(self.conn, 0, wid, self.root, x, y, w, h, 0, 1, 0, 0x2 | 0x200, values)
        if title is not None:
            raw = title.encode("utf-8")
            self.lib.xcb_change_property(self.conn, 0, wid, self.atom_created(b"_NET_WM_NAME"),
                                         self.atom_created(b"UTF8_STRING"), 8, len(raw), raw)
        if wm_name is not None:  # the old property: STRING, which X defines as Latin-1
            raw = wm_name.encode("latin-1")
            self.lib.xcb_change_property(self.conn, 0, wid, 39, 31, 8, len(raw), raw)
        self.lib.xcb_map_window(self.conn, wid)
        self.sync()
        self.windows.append(wid)
        return wid

    def atom_created(self, name):
        reply = self.lib.xcb_intern_atom_reply(self.conn, self.lib.xcb_intern_atom(self.conn, 0, len(name), name),
                                               None)
        value = int(reply.contents.atom)
        self._free(reply)
        return value

    def set_client_list(self, windows):
        data = b"".join(w.to_bytes(4, sys.byteorder) for w in windows)
        self.lib.xcb_change_property(self.conn, 0, self.root, self.atom_created(b"_NET_CLIENT_LIST"), 33, 32,
                                     len(windows), data)
        self.sync()

    def sync(self):
        # A round trip: every request before it has been handled.
        self.children(self.root)

    def close(self):
        for wid in self.windows:
            self.lib.xcb_destroy_window(self.conn, wid)
        self.lib.xcb_change_property(self.conn, 0, self.root, self.atom_created(b"_NET_CLIENT_LIST"), 33, 32, 0,
                                     b"")
        self.sync()
        super().close()


class _CookieVoid(ctypes.Structure):
    _fields_ = [("sequence", ctypes.c_uint)]


@pytest.fixture
def painter(vx):
    p = Painter()
    yield p
    p.close()


def test_find_window_by_a_piece_of_its_utf8_title_then_capture_it(vx, painter):
    wid = painter.window(40, 60, 30, 20, 0x20C040, "Veskar — fenêtre de test")
    assert veskar.find_window("fenêtre de") == wid
    assert veskar.find_window("no such window title", default=None) is None
    with pytest.raises(LookupError, match="'no such window title'.*titles seen: .*fenêtre de test"):
        veskar.find_window("no such window title")  # None would target the desktop
    vx.set_window(wid, True)
    snap = vx.capture(40)
    assert snap.rect == veskar.Rect(0, 0, 29, 19)  # exactly the window, no extra column and row
    assert snap.get_pixel(0, 0) == 0x20C040 and snap.get_pixel(29, 19) == 0x20C040
    assert vx.target_rect() == veskar.Rect(40, 60, 69, 79)
    assert snap.to_screen(3, 4) == (43, 64) == vx.to_screen(3, 4)


def test_find_windows_lists_every_match_with_its_title_as_stored_and_its_rectangle(vx, painter):
    latin = painter.window(100, 110, 12, 8, 0x000030, wm_name="xdémineur")
    utf8 = painter.window(200, 210, 14, 6, 0x000040, "xdémineur — partie 2")
    painter.window(300, 310, 5, 5, 0x000050, "autre")
    assert veskar.find_window("xdémineur") == latin
    found = veskar.find_windows("xdémineur")
    assert [(w.handle, w.title, w.rect) for w in found] == [
        (latin, "xdémineur", veskar.Rect(100, 110, 111, 117)),
        (utf8, "xdémineur — partie 2", veskar.Rect(200, 210, 213, 215)),
    ]
    assert veskar.find_windows("no such window title") == []
    assert {latin, utf8} <= {w.handle for w in veskar.find_windows()}


def test_target_rect_of_a_closed_window_is_an_error(vx, painter):
    wid = painter.window(10, 10, 5, 5, 0x000060)
    vx.set_window(wid, True)
    painter.lib.xcb_destroy_window(painter.conn, wid)
    painter.sync()
    vx.trace_to_file()
    with pytest.raises(veskar.VeskarError, match=r"GetTargetRect\(\) failed: GetTargetRect.*can't be measured"):
        vx.capture(42)


def test_find_window_prefers_the_window_managers_client_list(vx, painter):
    first = painter.window(0, 0, 10, 10, 0x000010, "Veskar twin")
    second = painter.window(20, 0, 10, 10, 0x000020, "Veskar twin")
    assert veskar.find_window("Veskar twin") == first  # the tree walk meets the older one first
    painter.set_client_list([second])
    assert veskar.find_window("Veskar twin") == second


def test_capture_mode_reads_a_covered_window_and_rejects_unknown_modes(vx, painter):
    target = painter.window(300, 300, 40, 30, 0x3366CC, "Veskar covered")
    painter.window(290, 290, 60, 50, 0xCC3300)  # on top
    vx.set_window(target, True)
    assert vx.capture(41, (0, 0, 39, 29)).get_pixel(5, 5) == 0xCC3300
    assert vx.set_capture_mode(1) == 0
    try:
        # The server repaints a redirected window's background itself, so the first capture already
        # has its own content once the redirection is in place.
        vx.capture(41, (0, 0, 39, 29))
        painter.sync()
        assert vx.capture(41, (0, 0, 39, 29)).get_pixel(5, 5) == 0x3366CC
        with pytest.raises(ValueError):
            vx.set_capture_mode(2)
    finally:
        assert vx.set_capture_mode(0) == 1


def test_waits_see_a_window_change_after_a_delay_and_time_out_when_none_comes(vx, painter):
    import threading
    import time

    wid = painter.window(500, 500, 40, 30, 0x102030, "Veskar waits")
    vx.set_window(wid, True)
    later = threading.Timer(0.3, lambda: painter.window(510, 505, 10, 8, 0xF0E010))
    started = time.monotonic()
    later.start()
    try:
        changed = vx.wait_until_changed(timeout=5, interval=0.02)
    finally:
        later.join()
    assert 0.25 < time.monotonic() - started < 5
    assert changed.get_pixel(10, 5) == 0xF0E010 and changed.get_pixel(0, 0) == 0x102030
    found = vx.wait_for_color(0xF0E010, timeout=2)
    assert found.match and (found.match.x, found.match.y) == (10, 5) and found.snapshot.get_pixel(12, 6) == 0xF0E010
    piece = changed.crop((9, 4, 12, 6))  # the new window's corner on the old one's colour
    hit = vx.wait_for_image(piece, timeout=2)
    assert (hit.match.x, hit.match.y) == (9, 4)
    still = vx.wait_until_still(rect=(0, 0, 19, 9), quiet=0.1, timeout=2, interval=0.02)
    assert still.rect == veskar.Rect(0, 0, 19, 9)
    # Nothing changes: TimeoutError within the timeout plus one interval, naming what it waited for.
    for wait, what in (
        (lambda: vx.wait_until_changed(rect=(0, 0, 9, 9), timeout=0.3, interval=0.05), "wait_until_changed"),
        (lambda: vx.wait_for_color(0x123456, timeout=0.3, interval=0.05), "wait_for_color"),
        (lambda: vx.wait_for_image(vx.put(numpy_free_frame()), timeout=0.3, interval=0.05), "wait_for_image"),
    ):
        free = vx.free_slots()
        started = time.monotonic()
        with pytest.raises(TimeoutError, match=what):
            wait()
        assert 0.3 <= time.monotonic() - started < 0.3 + 0.05 + 0.2  # a little room for a loaded machine
        assert vx.free_slots() >= free - 1  # the captures were given back (the picture may linger)


def numpy_free_frame():
    """A 2 x 2 picture found nowhere on the screen, as a Pillow image if there is one, else an array."""
    numpy = pytest.importorskip("numpy")
    return numpy.array([[[1, 2, 3], [4, 5, 6]], [[7, 8, 9], [10, 11, 12]]], numpy.uint8)
