"""Loading the library and the calls that are not about one snapshot: debugging, the target window,
the colour list, excluded areas, pixels put in from elsewhere, and ``with`` blocks that give back what
they changed."""
from __future__ import annotations

import ctypes
import ctypes.util
import operator
import os
import sys
import threading
import time
from typing import Any, Dict, List, NamedTuple, Optional, Tuple, Union

from ._calls import ENCODING, attach, decode
from ._exports import declare
from ._files import PathLike, decode_file_name, encode_file_name
from .snapshot import Snapshot
from .types import (
    ANY_COLOR,
    DESKTOP,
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

    def set_window(self, hwnd: Optional[int] = DESKTOP, client_only: bool = True) -> None:
        """Makes ``hwnd`` the target of captures and excluded areas; ``veskar.DESKTOP`` (None, also with
        no argument) is the desktop. ``find_window`` raises rather than answer None for a title it
        does not find, so a mistyped title never targets the desktop.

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

    def free_slots(self) -> int:
        """How many slots the binding can still choose for objects made without a number (those neither
        held by a live object nor ever numbered by the script)."""
        with self._calls.lock:
            return self._calls.slots.free()

    def _fill(self, number: Optional[int], fill: Any) -> Snapshot:
        # A numbered slot, or one of the binding's choice that is given back at once when filling fails.
        snap = Snapshot(self, None if number is None else check_slot(number))
        try:
            return fill(snap)
        except BaseException:
            snap.close()
            raise

    def capture(
        self,
        number: Union[None, int, Tuple[int, int, int, int]] = None,
        rect: Optional[Tuple[int, int, int, int]] = None,
    ) -> Snapshot:
        """Captures ``rect`` (inclusive, window coordinates) of the target window into slot ``number``, or
        exactly the whole target when ``rect`` is None; see ``Snapshot.capture``.

        Without a number (``vx.capture()``, ``vx.capture(rect=...)``) the binding chooses a free slot and
        gives it back when the Snapshot is closed or collected (``with vx.capture() as snap:``)."""
        if isinstance(number, (tuple, list)):  # vx.capture((l, t, r, b))
            number, rect = None, tuple(number)
        return self._fill(number, lambda snap: snap.capture(rect))

    def load_image(self, path: PathLike, number: Optional[int] = None) -> Snapshot:
        """Reads a BMP, PNG, JPEG or GIF file into slot ``number`` (None: a slot of the binding's choice,
        as for ``capture``); see ``Snapshot.load``."""
        return self._fill(number, lambda snap: snap.load(path))

    def put(self, number: Any, frame: Any = None, order: str = "RGB") -> Snapshot:
        """Copies a frame from elsewhere into slot ``number``, which becomes a picture of the target window
        at (0, 0) with the frame's size, as ``load_image`` makes one; returns its Snapshot. ``vx.put(frame)``
        takes a slot of the binding's choice, as ``capture`` does.

        ``frame`` is a NumPy array (an OpenCV image is one): (H, W, 3) uint8 in the channel ``order``
        ("RGB", the default, or "BGR", OpenCV's), (H, W, 4) uint8 BGRA whose fourth channel is stored as
        the top byte (what ``to_numpy`` gives: 0 for captured pixels, 1 for transparent ones), or (H, W)
        uint32 0x00RRGGBB; or a Pillow image (alpha below 128 becomes transparent). Non-contiguous arrays
        are copied first. Raises TypeError or ValueError for another kind of frame, VeskarError when the
        library refuses it (a side above 32767, too large for a slot).
        """
        if frame is None and number is not None and not _is_number(number):
            number, frame = None, number  # vx.put(frame)
        elif number is not None:
            number = check_slot(number)
        return self._fill(number, lambda snap: snap.put(frame, order))

    # Waits

    def _picture(self, picture: Any) -> Snapshot:
        # A picture as a slot: a Snapshot or a slot number as given, a file or a frame into a slot of
        # the binding's choice (given back with the Snapshot).
        if isinstance(picture, Snapshot):
            return picture
        if _is_number(picture):
            return self.snapshot(picture)
        if isinstance(picture, (str, bytes, os.PathLike)):
            return self.load_image(picture)
        return self.put(picture)

    def _interval(self, rect: Optional[Tuple[int, int, int, int]], interval: Optional[float]) -> Tuple[Snapshot, float]:
        # The first capture, and the interval between captures: as given, else four times what that
        # capture cost (a small window is polled often, the whole screen less), within 10 to 250 ms.
        started = time.monotonic()
        first = self.capture(rect=rect) if rect is not None else self.capture()
        if interval is None:
            interval = min(max(4 * (time.monotonic() - started), 0.01), 0.25)
        elif interval <= 0:
            first.close()
            raise ValueError(f"interval {interval} must be positive")
        return first, float(interval)

    def _poll(self, what: str, rect: Any, timeout: float, interval: Optional[float], done: Any) -> Any:
        # Captures at the interval until done(previous, current) answers something (which holds the
        # current capture), or the timeout passes. Each capture but the answer's is given back.
        deadline = time.monotonic() + float(timeout)
        current, interval = self._interval(rect, interval)
        previous: Optional[Snapshot] = None
        tries = 1
        try:
            while True:
                answer = done(previous, current)
                if previous is not None:
                    previous.close()
                previous = None
                if answer is not None:
                    return answer
                left = deadline - time.monotonic()
                if left <= 0:
                    target = "the target window" if rect is None else f"{tuple(rect)} of the target window"
                    raise TimeoutError(
                        f"{what}: not within {timeout} s ({tries} captures of {target}, {interval * 1000:.0f} ms apart)"
                    )
                time.sleep(min(interval, left))
                previous, current = current, None
                current = self.capture(rect=rect) if rect is not None else self.capture()
                tries += 1
        except BaseException:
            for snap in (previous, current):
                if snap is not None:
                    snap.close()
            raise

    def wait_until_changed(
        self,
        rect: Optional[Tuple[int, int, int, int]] = None,
        timeout: float = 10.0,
        interval: Optional[float] = None,
        since: Optional[Snapshot] = None,
    ) -> Snapshot:
        """Captures ``rect`` of the target window (None: all of it) every ``interval`` seconds (None: chosen
        from what a capture costs) until it differs from the first capture outside the excluded areas;
        answers that capture. ``since``, a capture taken before (a click, say), is compared with
        instead of the first capture, so a change that came before the wait began is seen (``rect``
        is cut from it). Raises TimeoutError after ``timeout`` seconds, saying what it waited for."""
        first: List[Snapshot] = []

        def done(previous: Optional[Snapshot], current: Snapshot) -> Optional[Snapshot]:
            if previous is None:
                if since is None:
                    first.append(current.duplicate())
                    return None
                first.append(since.crop(current.rect) if rect is not None else since.duplicate())
            return current if current.has_changed(first[0]) else None

        try:
            return self._poll("wait_until_changed", rect, timeout, interval, done)
        finally:
            for snap in first:
                snap.close()

    def wait_until_still(
        self,
        rect: Optional[Tuple[int, int, int, int]] = None,
        quiet: float = 0.5,
        timeout: float = 10.0,
        interval: Optional[float] = None,
    ) -> Snapshot:
        """Captures ``rect`` of the target window (None: all of it) until nothing changed for ``quiet``
        seconds (outside the excluded areas); answers the last capture. Raises TimeoutError after
        ``timeout`` seconds."""
        since = [time.monotonic()]

        def done(previous: Optional[Snapshot], current: Snapshot) -> Optional[Snapshot]:
            now = time.monotonic()
            if previous is None or current.has_changed(previous):
                since[0] = now
                return None
            return current if now - since[0] >= quiet else None

        return self._poll(f"wait_until_still (quiet for {quiet} s)", rect, timeout, interval, done)

    def wait_for_image(
        self,
        picture: Any,
        timeout: float = 10.0,
        interval: Optional[float] = None,
        rect: Optional[Tuple[int, int, int, int]] = None,
        shade: int = 0,
        trans_color: Color = -1,
        max_misses: Union[int, float] = 0,
    ) -> "Found":
        """Captures ``rect`` of the target window (None: all of it) until ``picture`` (a Snapshot, a slot
        number, a file, a NumPy array or a Pillow image) appears, by ``find_image``'s rules; answers
        ``Found(snapshot, match)``. Raises TimeoutError after ``timeout`` seconds."""
        image = self._picture(picture)

        def done(previous: Optional[Snapshot], current: Snapshot) -> Optional[Found]:
            match = current.find_image(image, shade=shade, trans_color=trans_color, max_misses=max_misses)
            return Found(current, match) if match else None

        return self._poll(f"wait_for_image({picture!r})", rect, timeout, interval, done)

    def wait_for_color(
        self,
        color: Color,
        timeout: float = 10.0,
        interval: Optional[float] = None,
        rect: Optional[Tuple[int, int, int, int]] = None,
        shade: int = 0,
    ) -> "Found":
        """Captures ``rect`` of the target window (None: all of it) until a pixel of ``color`` (or of any
        listed colour, each channel within ``shade``) appears; answers ``Found(snapshot, match)``, the
        match a pixel of it. Raises TimeoutError after ``timeout`` seconds."""

        def done(previous: Optional[Snapshot], current: Snapshot) -> Optional[Found]:
            match = current.find_spot(1, 1, color=color, shade=shade)
            return Found(current, match) if match else None

        return self._poll(f"wait_for_color({color!r}, shade={shade})", rect, timeout, interval, done)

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


class Found(NamedTuple):
    """What a wait for a picture or a colour answers: the capture it was found in and the match."""

    snapshot: Snapshot
    match: Any


def _is_number(value: Any) -> bool:
    # A slot number (an int, a NumPy integer), not a frame.
    try:
        operator.index(value)
    except TypeError:
        return False
    return True


def _text(text: Union[str, bytes]) -> bytes:
    return text if isinstance(text, bytes) else text.encode(ENCODING, errors="replace")


__all__ = ["ANY_COLOR", "LIBRARY_VARIABLE", "Library", "library_name", "load", "encode_file_name"]
