"""Loading the library and the calls that are not about one snapshot: debugging, the target window,
the colour list, excluded areas, pixels put in from elsewhere, and ``with`` blocks that give back what
they changed."""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
import threading
from typing import Any, Dict, List, Optional, Tuple, Union

from ._calls import ENCODING, attach, decode
from ._exports import declare
from ._files import PathLike, decode_file_name, encode_file_name
from ._frames import rows_of
from .snapshot import Snapshot
from .types import (
    ANY_COLOR,
    Color,
    DebugMode,
    Point,
    Rect,
    VeskarError,
    check_slot,
    to_color,
    to_s32,
)

#: The environment variable that names the library file when ``load`` is given no path.
LIBRARY_VARIABLE = "VESKAR_LIBRARY"

# What trace_to_file(errors_only=True) mutes: information, details and results, and DebugTrace.
_ERRORS_ONLY = DebugMode.MUTE_INFO | DebugMode.MUTE_DETAIL | DebugMode.MUTE_USER


def library_name() -> str:
    """The file name of the library on this platform."""
    if sys.platform == "win32":
        return "Veskar.dll"
    if sys.platform == "darwin":
        return "libveskar.dylib"
    return "libveskar.so"


def _resolve(path: Optional[PathLike]) -> str:
    # An explicit path, then the environment, then the copy installed in this package, then the system's search.
    if path is None:
        path = os.environ.get(LIBRARY_VARIABLE) or None
    if path is not None:
        return os.fsdecode(os.fspath(path))
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), library_name())
    if os.path.exists(beside):
        return beside
    if sys.platform == "win32":
        # Python 3.8+ no longer searches PATH for a bare DLL name; find_library does.
        return ctypes.util.find_library("Veskar") or library_name()
    return library_name()


_loaded: Dict[str, "Library"] = {}
_loaded_lock = threading.Lock()


def load(path: Optional[PathLike] = None) -> "Library":
    """Loads the library, once per file: a second call for the same file returns the same object.

    ``path`` defaults to the environment variable VESKAR_LIBRARY, then to the library installed with
    this package (``pip install``), then to the plain file name searched the platform's way.
    """
    resolved = _resolve(path)
    key = os.path.normcase(os.path.realpath(resolved)) if os.path.exists(resolved) else resolved
    with _loaded_lock:
        if key not in _loaded:
            _loaded[key] = Library(resolved)
        return _loaded[key]


def _handle(hwnd: Optional[int]) -> Optional[int]:
    # Handle objects of other libraries (pywin32's PyHANDLE, ctypes' HWND) convert with int().
    return None if hwnd is None else int(hwnd)


class _Settings:
    """What the binding set through its methods, which the library cannot be asked for: what a ``with``
    block gives back. The library starts with all of these empty or off."""

    def __init__(self) -> None:
        self.mode = 0
        self.boxes = True
        self.capture_mode = 0
        self.window: Tuple[Optional[int], bool] = (None, True)
        self.colors: List[int] = []
        self.excluded: List[Tuple[Optional[int], bool, Tuple[int, int, int, int]]] = []
        self.isometric = False

    def copy(self) -> "_Settings":
        other = _Settings()
        other.__dict__.update({k: list(v) if isinstance(v, list) else v for k, v in self.__dict__.items()})
        return other


class Library:
    """One loaded Veskar library. Prefer ``load()``, which shares one object per file.

    ``raw`` is the ctypes library with every export declared exactly as in veskar.h; the methods are a
    thin layer over it and hold a lock per call, since the library is not reentrant. Used as a context
    manager (``with veskar.load() as vx:``), it gives back at the end of the block what the block
    changed through these methods: debug mode, message boxes, capture mode, target window, colour list,
    excluded areas and distance mode.
    """

    def __init__(self, path: Optional[PathLike] = None) -> None:
        resolved = _resolve(path)
        if sys.platform == "win32" and sys.maxsize <= 2**32:
            raise VeskarError("Veskar.dll is a 64-bit DLL: it needs a 64-bit Python")
        try:
            self.raw = ctypes.CDLL(resolved)
        except OSError as error:
            raise VeskarError(f"cannot load the Veskar library {resolved!r}: {error}") from error
        declare(self.raw)
        self.path = resolved
        # The lock, the error clearing and the reasons, shared with this library's snapshots.
        self._calls = attach(self, self.raw)
        self._settings = _Settings()
        self._saved: List[_Settings] = []

    def __repr__(self) -> str:
        return f"<veskar.Library {self.path!r}>"

    # Blocks that give back what they changed

    def __enter__(self) -> "Library":
        with self._calls.lock:
            self._saved.append(self._settings.copy())
        return self

    def __exit__(self, *exc: Any) -> None:
        with self._calls.lock:
            self._restore(self._saved.pop())

    def _restore(self, old: _Settings) -> None:
        # Only what differs is set again, so a block that changed nothing makes no call.
        now = self._settings
        if now.colors != old.colors:
            self.reset_colors()
            for color in old.colors:
                self.add_color(color)
        if now.excluded != old.excluded:
            self.reset_excluded_areas()
            for hwnd, client_only, rect in old.excluded:
                self.set_window(hwnd, client_only)
                self.add_excluded_area(*rect)
        if self._settings.window != old.window:
            self.set_window(*old.window)
        if now.isometric != old.isometric:
            self.set_dofus_distance_mode(old.isometric)
        if now.capture_mode != old.capture_mode:
            self.set_capture_mode(old.capture_mode)
        if now.boxes != old.boxes:
            self.set_message_boxes(old.boxes)
        if now.mode != old.mode:
            self.set_debug_mode(old.mode)

    # Debugging and version

    def set_debug_mode(self, mode: int) -> None:
        """Sets the trace channels and mutes (``DebugMode`` bits); 0 switches tracing off.

        Set the mode here rather than through ``raw``: the binding reads the library's reasons into
        VeskarError only while the mode it set stores errors.
        """
        with self._calls.lock:
            mode = to_s32(mode, "mode")
            self.raw.SetDebugMode(mode)
            self._settings.mode = mode
            self._calls.mode = mode

    def set_message_boxes(self, on: bool) -> bool:
        """Switches the library's modal message boxes on or off (on at load); returns the previous setting.

        Off, no box ever opens; errors still reach the console, the trace file and ``last_error``.
        """
        with self._calls.lock:
            previous = self.raw.SetMessageBoxes(1 if on else 0) == 1
            self._settings.boxes = bool(on)
            return previous

    def trace_to_file(self, errors_only: bool = True) -> None:
        """The safe debugging setup: message boxes off, then TRACER.TXT in the current directory, and
        each VeskarError carrying the library's reason.

        ``errors_only`` (the default, what a loop wants) traces errors alone; False also traces the
        calls and results, several lines per call. The library also writes each error to the console
        (standard error on Linux) whenever tracing is on.
        """
        with self._calls.lock:
            self.set_message_boxes(False)
            self.set_debug_mode(DebugMode.FILE | (_ERRORS_ONLY if errors_only else 0))

    def clear_last_error(self) -> None:
        """Empties the text that ``last_error`` returns."""
        with self._calls.lock:
            self.raw.ClearLastError()

    def last_file_name(self) -> str:
        """The name of the last file a save wrote, as the library composed it (``base2.bmp`` when it
        chose a free name); "" before any."""
        with self._calls.lock:
            return decode_file_name(self.raw.GetLastFileName())

    def debug_trace(self, text: Union[str, bytes]) -> None:
        """Writes the text to the trace as it stands (a '%' stays a '%')."""
        with self._calls.lock:
            self.raw.DebugTrace(_text(text))

    def debug_error(self, text: Union[str, bytes]) -> None:
        """Traces the text as an error: console, message box and trace file, when tracing is on."""
        with self._calls.lock:
            self.raw.DebugError(_text(text))

    def last_error(self) -> str:
        """The last error stored (``GetLastErrorMsg``); empty before any.

        Errors are stored only while tracing is on (any nonzero debug mode without MUTE_ERROR); in
        mode 0 nothing is stored and an older text stays. A call that succeeds does not clear it.
        """
        with self._calls.lock:
            return decode(self.raw.GetLastErrorMsg())

    def version(self) -> str:
        """The library's version text, "1.7"."""
        with self._calls.lock:
            return decode(self.raw.VxVersion())

    def test_record(self) -> Tuple[int, ...]:
        """The five integers of ``VxTest``: (4, 545, 777, 888, 12000).

        Each call leaves a 20-byte record with the host that the library offers no way to free.
        """
        with self._calls.lock:
            record = self.raw.VxTest()
        if not record:
            raise VeskarError("VxTest returned no record")
        return tuple(record[i] for i in range(5))

    def last_file_suffix(self) -> int:
        """``GetLastFileSuffix``: always 0; the numbered file names are not recorded."""
        with self._calls.lock:
            return int(self.raw.GetLastFileSuffix())

    # Target window and snapshots

    def set_window(self, hwnd: Optional[int], client_only: bool = True) -> None:
        """Makes ``hwnd`` the target of captures and excluded areas; None is the desktop.

        With ``client_only`` rectangles are in client-area coordinates, else in whole-window
        coordinates. A None handle while the desktop is already the target changes nothing.
        """
        with self._calls.lock:
            handle = _handle(hwnd)
            self.raw.SetHWnd(handle, 1 if client_only else 0)
            if handle or self._settings.window[0]:
                self._settings.window = (handle or None, bool(client_only) if handle else True)

    def target_rect(self) -> Rect:
        """The target's client area or whole window (as ``set_window`` chose) on the screen, inclusive:
        its exact W x H pixels, where they are now. Raises VeskarError when the window measures no area
        (closed, or not a window)."""
        out = [ctypes.c_int(0) for _ in range(4)]
        with self._calls.lock:
            self._calls.begin()
            if self.raw.GetTargetRect(*(ctypes.byref(v) for v in out)) != 1:
                raise self._calls.failure("GetTargetRect()", "the target window is closed or has no area")
        return Rect(*(v.value for v in out))

    def to_screen(self, x: int, y: int) -> Point:
        """The screen point of window point (x, y) of the current target, where the window is now: what a
        click needs (``pyautogui.click(*vx.to_screen(hit.x, hit.y))``)."""
        rect = self.target_rect()
        return rect.left + int(x), rect.top + int(y)

    def set_capture_mode(self, mode: int) -> int:
        """0: captures read what the screen shows; 1: the target window's own content, even where it is
        covered (``SetCaptureMode``). Returns the previous mode; ValueError for another mode."""
        with self._calls.lock:
            previous = int(self.raw.SetCaptureMode(to_s32(mode, "mode")))
            if previous < 0:
                raise ValueError(f"unknown capture mode {mode} (0 or 1)")
            self._settings.capture_mode = int(mode)
            return previous

    def snapshot(self, number: int) -> Snapshot:
        """The handle of slot ``number`` (0 to 1023), without capturing anything."""
        return Snapshot(self, check_slot(number))

    def capture(self, number: int, rect: Optional[Tuple[int, int, int, int]] = None) -> Snapshot:
        """Captures ``rect`` (inclusive, window coordinates) of the target window into slot ``number``, or
        exactly the whole target when ``rect`` is None; see ``Snapshot.capture``."""
        return self.snapshot(number).capture(rect)

    def load_image(self, path: PathLike, number: int) -> Snapshot:
        """Reads a BMP, PNG, JPEG or GIF file into slot ``number``; see ``Snapshot.load``."""
        return self.snapshot(number).load(path)

    def put(self, number: int, frame: Any, order: str = "RGB") -> Snapshot:
        """Copies a frame from elsewhere into slot ``number``, which becomes a picture of the target window
        at (0, 0) with the frame's size, as ``load_image`` makes one; returns its Snapshot.

        ``frame`` is a NumPy array (an OpenCV image is one): (H, W, 3) uint8 in the channel ``order``
        ("RGB", the default, or "BGR", OpenCV's), (H, W, 4) uint8 BGRA whose fourth channel is stored as
        the top byte (what ``to_numpy`` gives: 0 for captured pixels, 1 for transparent ones), or (H, W)
        uint32 0x00RRGGBB; or a Pillow image (alpha below 128 becomes transparent). Non-contiguous arrays
        are copied first. Raises TypeError or ValueError for another kind of frame, VeskarError when the
        library refuses it (a side above 32767, too large for a slot).
        """
        number = check_slot(number)
        rows = rows_of(frame, order)
        with self._calls.lock:
            self._calls.begin()
            if self.raw.PutSnapShot(rows.address, rows.width, rows.height, rows.stride, number) != 1:
                raise self._calls.failure(
                    f"PutSnapShot({rows.width} x {rows.height}, {number})", "too large for a slot, or no memory"
                )
        return Snapshot(self, number)

    # Colour list and distance mode

    def add_color(self, color: Color) -> bool:
        """Adds a colour to the list that ``ANY_COLOR`` searches use; False when the list is full (1024)."""
        value = to_color(color)
        with self._calls.lock:
            added = self.raw.AddColor(to_s32(value)) == 1
            if added:
                self._settings.colors.append(value & 0xFFFFFF)
            return added

    def remove_color(self, color: Color) -> bool:
        """Removes the first equal entry of the colour list (the last entry takes its place); False when absent."""
        value = to_color(color) & 0xFFFFFF
        with self._calls.lock:
            removed = self.raw.RemoveColor(to_s32(value)) == 1
            if removed:
                colors = self._settings.colors
                # A 16-bit display compares masked colours.
                for mask in (0xFFFFFF, 0xF8F8F8):
                    at = next((i for i, c in enumerate(colors) if c & mask == value & mask), None)
                    if at is not None:
                        colors[at] = colors[-1]
                        colors.pop()
                        break
            return removed

    def reset_colors(self) -> None:
        """Empties the colour list."""
        with self._calls.lock:
            self.raw.ResetColors()
            self._settings.colors.clear()

    def set_dofus_distance_mode(self, on: bool) -> None:
        """Selects the isometric distance (``True``: one row weighs two columns) or the Euclidean one for
        'nearest' in every later search."""
        with self._calls.lock:
            self.raw.setDofusDistanceMode(1 if on else 0)
            self._settings.isometric = bool(on)

    # Excluded areas

    def add_excluded_area(self, left: int, top: int, right: int, bottom: int) -> None:
        """Records an inclusive rectangle of the current target window whose pixels searches and
        comparisons ignore (window coordinates). Ignored once 1024 areas are recorded."""
        rect = (to_s32(left), to_s32(top), to_s32(right), to_s32(bottom))
        with self._calls.lock:
            self.raw.AddExcludedArea(*rect)
            if len(self._settings.excluded) < 1024:
                self._settings.excluded.append((*self._settings.window, rect))

    def reset_excluded_areas(self) -> None:
        """Forgets every excluded area."""
        with self._calls.lock:
            self.raw.ResetExcludedAreas()
            self._settings.excluded.clear()

    def is_excluded(self, x: int, y: int, hwnd: Optional[int]) -> bool:
        """Whether the window point (x, y) lies in an excluded area recorded for ``hwnd``."""
        with self._calls.lock:
            return bool(self.raw.IsExcluded(to_s32(x), to_s32(y), _handle(hwnd)))

    # Imaging session (JPEG export and drawing)

    def start_gdiplus(self) -> None:
        """Opens the imaging session ahead of the first JPEG or PNG (it opens by itself when needed)."""
        with self._calls.lock:
            self.raw.StartGDIplus()

    def stop_gdiplus(self) -> None:
        """Closes the imaging session (it reopens when needed)."""
        with self._calls.lock:
            self.raw.StopGDIplus()


def _text(text: Union[str, bytes]) -> bytes:
    return text if isinstance(text, bytes) else text.encode(ENCODING, errors="replace")


__all__ = ["ANY_COLOR", "LIBRARY_VARIABLE", "Library", "library_name", "load", "encode_file_name"]
