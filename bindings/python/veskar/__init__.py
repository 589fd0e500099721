"""Python binding of Veskar, the pixel-processing library for screen automation.

Loads ``Veskar.dll`` (64-bit Windows) or ``libveskar.so`` (the portable build) with ctypes, declares
its exports exactly (``Library.raw``), and adds a small layer over them::

    import veskar
    vx = veskar.load()                       # or veskar.load("C:/tools/Veskar.dll"), or VESKAR_LIBRARY
    vx.trace_to_file()                       # errors to TRACER.TXT and into VeskarError, never a box
    snap = vx.capture(0)                     # the whole target window (the desktop) into slot 0
    hit = snap.find_pixel(0x20C040, near=(200, 100))
    if hit:
        print(hit.x, hit.y)

Conventions of the library: colours are 0x00RRGGBB; rectangles are inclusive on all four sides;
points are in the window coordinates of the snapshot (client area or whole window, as chosen with
``set_window``). The library keeps all its state per process and expects one caller at a time: the
methods below take a lock, the raw functions do not.
"""
from __future__ import annotations

import ctypes
import ctypes.util
import enum
import os
import sys
import threading
from dataclasses import dataclass
from typing import Any, Dict, NamedTuple, Optional, Tuple, Union

from ._exports import EXPORTS, declare
from ._windows import find_window

__all__ = [
    "ANY_COLOR",
    "MAX_SNAPSHOTS",
    "Changes",
    "ImageMatch",
    "Region",
    "Spot",
    "DebugMode",
    "Library",
    "Rect",
    "SearchResult",
    "Snapshot",
    "VeskarError",
    "EXPORTS",
    "find_window",
    "library_name",
    "load",
]

#: As a search colour: any colour of the colour list (``add_color``).
ANY_COLOR = -1
#: Snapshot slots run from 0 to MAX_SNAPSHOTS - 1.
MAX_SNAPSHOTS = 1024
#: The environment variable that names the library file when ``load`` is given no path.
LIBRARY_VARIABLE = "VESKAR_LIBRARY"

Point = Tuple[int, int]
PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


class VeskarError(RuntimeError):
    """A call that failed. While errors are traced (``trace_to_file``) the message carries the
    library's own reason for that call; otherwise only which call failed."""


class DebugMode(enum.IntFlag):
    """Bits of ``set_debug_mode``. 0 (the state at load) traces nothing."""

    CONSOLE = 0x01
    FILE = 0x02  # TRACER.TXT in the current directory, appended
    GRAPHIC = 0x04  # outline findings on the screen
    MSGBOX = 0x08  # result messages in boxes (errors always use one when tracing is on, unless set_message_boxes(False))
    MUTE_INFO = 0x10  # also mutes details and results
    MUTE_DETAIL = 0x20
    MUTE_USER = 0x40
    MUTE_ERROR = 0x80


class Rect(NamedTuple):
    """An inclusive rectangle: ``right`` and ``bottom`` belong to it."""

    left: int
    top: int
    right: int
    bottom: int

    @property
    def width(self) -> int:
        return self.right - self.left + 1

    @property
    def height(self) -> int:
        return self.bottom - self.top + 1

    def contains(self, x: int, y: int) -> bool:
        return self.left <= x <= self.right and self.top <= y <= self.bottom


@dataclass(frozen=True)
class SearchResult:
    """What a search found: true when ``found``. ``x`` and ``y`` are window coordinates.

    When nothing was found, ``x``, ``y`` and ``count`` are what the library wrote back (the best
    spot below the required count for spot searches, the reference point for circle markers).
    """

    found: bool
    x: int
    y: int
    count: int

    def __bool__(self) -> bool:
        return self.found


@dataclass(frozen=True)
class ImageMatch:
    """One placement of a picture: its top-left corner (window coordinates) and its misses."""

    x: int
    y: int
    misses: int


@dataclass(frozen=True)
class Spot:
    """One spot of a colour: where the spot search reports it (window coordinates) and its pixels."""

    x: int
    y: int
    pixels: int


@dataclass(frozen=True)
class Region:
    """One region: its inclusive bounding rectangle (window coordinates) and its pixel count."""

    left: int
    top: int
    right: int
    bottom: int
    pixels: int


@dataclass(frozen=True)
class Changes:
    """The bounding rectangle (window coordinates, inclusive) and number of changed pixels."""

    changed: bool
    left: int
    top: int
    right: int
    bottom: int
    count: int

    def __bool__(self) -> bool:
        return self.changed

    @property
    def rect(self) -> Rect:
        return Rect(self.left, self.top, self.right, self.bottom)


def library_name() -> str:
    """The file name of the library on this platform."""
    if sys.platform == "win32":
        return "Veskar.dll"
    if sys.platform == "darwin":
        return "libveskar.dylib"
    return "libveskar.so"


def _resolve(path: Optional[PathLike]) -> str:
    # An explicit path, then the environment, then a copy beside this package, then the system's search.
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

    ``path`` defaults to the environment variable VESKAR_LIBRARY, then to the library file beside
    this package, then to the plain file name searched the platform's way.
    """
    resolved = _resolve(path)
    key = os.path.normcase(os.path.realpath(resolved)) if os.path.exists(resolved) else resolved
    with _loaded_lock:
        if key not in _loaded:
            _loaded[key] = Library(resolved)
        return _loaded[key]


def _s32(value: int, what: str = "value") -> int:
    """A colour or integer as the library's signed 32-bit int; 0xFFFFFFFF and -1 are the same."""
    value = int(value)
    if not -(2**31) <= value <= 2**32 - 1:
        raise ValueError(f"{what} {value:#x} does not fit in 32 bits")
    return value - 2**32 if value >= 2**31 else value


# The library's texts: Windows-1252 in Veskar.dll, UTF-8 in libveskar.so (whose traces are UTF-8).
_ENCODING = "cp1252" if sys.platform == "win32" else "utf-8"


def _text(text: Union[str, bytes]) -> bytes:
    return text if isinstance(text, bytes) else text.encode(_ENCODING, errors="replace")


def _file_name(path: PathLike) -> bytes:
    # File names are in the ANSI code page on Windows, in the file-system encoding elsewhere.
    path = os.fspath(path)
    if isinstance(path, bytes):
        return path
    return path.encode("mbcs") if sys.platform == "win32" else os.fsencode(path)


def _decode(raw: Optional[bytes]) -> str:
    return raw.decode(_ENCODING, errors="replace") if raw else ""


def _decode_file_name(raw: Optional[bytes]) -> str:
    # The inverse of _file_name.
    if not raw:
        return ""
    return raw.decode("mbcs", errors="replace") if sys.platform == "win32" else os.fsdecode(raw)


def _stores_errors(mode: int) -> bool:
    """Whether the library keeps errors for GetLastErrorMsg under this mode (SetDebugMode's rules)."""
    if mode & 0xF0 == 0xF0:  # every mute bit: text tracing off
        return False
    return (mode & ~0x04) != 0 and not mode & 0x80


class Library:
    """One loaded Veskar library. Prefer ``load()``, which shares one object per file.

    ``raw`` is the ctypes library with every export declared exactly as in veskar.h; the methods
    are a thin layer over it and hold a lock per call, since the library is not reentrant.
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
        self._lock = threading.RLock()
        # Rectangles of the slots filled through this object, for bounds checks and array shapes.
        self._rects: Dict[int, Optional[Rect]] = {}
        self._snapshots: Dict[int, Snapshot] = {}
        # The mode set through this object (0 at load): whether errors are stored for the exceptions.
        self._mode = 0

    def __repr__(self) -> str:
        return f"<veskar.Library {self.path!r}>"

    # Debugging and version

    def set_debug_mode(self, mode: int) -> None:
        """Sets the trace channels and mutes (``DebugMode`` bits); 0 switches tracing off.

        Set the mode here rather than through ``raw``: the binding reads the library's reasons into
        VeskarError only while the mode it set stores errors.
        """
        with self._lock:
            mode = _s32(mode, "mode")
            self.raw.SetDebugMode(mode)
            self._mode = mode

    def set_message_boxes(self, on: bool) -> bool:
        """Switches the library's modal message boxes on or off (on at load); returns the previous setting.

        Off, no box ever opens; errors still reach the console, the trace file and ``last_error``.
        """
        with self._lock:
            return self.raw.SetMessageBoxes(1 if on else 0) == 1

    def trace_to_file(self) -> None:
        """The safe debugging setup: message boxes off, then errors and most calls traced to
        TRACER.TXT in the current directory, and each VeskarError carrying the library's reason."""
        with self._lock:
            self.raw.SetMessageBoxes(0)
            self.set_debug_mode(DebugMode.FILE)

    def clear_last_error(self) -> None:
        """Empties the text that ``last_error`` returns."""
        with self._lock:
            self.raw.ClearLastError()

    def last_file_name(self) -> str:
        """The name of the last file a save wrote (``base2.bmp``), as the library composed it; "" before any."""
        with self._lock:
            return _decode_file_name(self.raw.GetLastFileName())

    def _before_call(self) -> None:
        # Called under the lock before a call that may be reported as failed: its error, if any, is
        # then the only one stored.
        if _stores_errors(self._mode):
            self.raw.ClearLastError()

    def _failure(self, call: str, hint: str) -> VeskarError:
        # Called under the lock right after the failed call.
        if _stores_errors(self._mode):
            reason = _decode(self.raw.GetLastErrorMsg()).strip().replace("\t", " ")
            if reason:
                return VeskarError(f"{call} failed: {reason}")
        return VeskarError(f"{call} failed: {hint} (vx.trace_to_file() makes the library say why)")

    def debug_trace(self, text: Union[str, bytes]) -> None:
        """Writes the text to the trace as it stands (a '%' stays a '%')."""
        with self._lock:
            self.raw.DebugTrace(_text(text))

    def debug_error(self, text: Union[str, bytes]) -> None:
        """Traces the text as an error: console, message box and trace file, when tracing is on."""
        with self._lock:
            self.raw.DebugError(_text(text))

    def last_error(self) -> str:
        """The last error shown in a message box (``GetLastErrorMsg``); empty before any.

        Errors are stored only while tracing is on (any nonzero debug mode without MUTE_ERROR); in
        mode 0 nothing is stored and an older text stays. A call that succeeds does not clear it.
        """
        with self._lock:
            return _decode(self.raw.GetLastErrorMsg())

    def version(self) -> str:
        """The library's version text, "1.7"."""
        with self._lock:
            return _decode(self.raw.VxVersion())

    def test_record(self) -> Tuple[int, ...]:
        """The five integers of ``VxTest``: (4, 545, 777, 888, 12000).

        Each call leaves a 20-byte record with the host that the library offers no way to free.
        """
        with self._lock:
            record = self.raw.VxTest()
        if not record:
            raise VeskarError("VxTest returned no record")
        return tuple(record[i] for i in range(5))

    def last_file_suffix(self) -> int:
        """``GetLastFileSuffix``: always 0; the numbered file names are not recorded."""
        with self._lock:
            return int(self.raw.GetLastFileSuffix())

    # Target window and snapshots

    def set_window(self, hwnd: Optional[int], client_only: bool = True) -> None:
        """Makes ``hwnd`` the target of captures and excluded areas; None is the desktop.

        With ``client_only`` rectangles are in client-area coordinates, else in whole-window
        coordinates. A None handle while the desktop is already the target changes nothing.
        """
        with self._lock:
            self.raw.SetHWnd(_handle(hwnd), 1 if client_only else 0)

    def set_capture_mode(self, mode: int) -> int:
        """0: captures read what the screen shows; 1: the target window's own content, even where it is
        covered (``SetCaptureMode``). Returns the previous mode."""
        with self._lock:
            previous = int(self.raw.SetCaptureMode(_s32(mode, "mode")))
        if previous < 0:
            raise ValueError(f"unknown capture mode {mode} (0 or 1)")
        return previous

    def snapshot(self, number: int) -> "Snapshot":
        """The handle of slot ``number`` (0 to 1023), without capturing anything."""
        number = _slot(number)
        with self._lock:
            if number not in self._snapshots:
                self._snapshots[number] = Snapshot(self, number)
            return self._snapshots[number]

    def capture(self, number: int, rect: Optional[Tuple[int, int, int, int]] = None) -> "Snapshot":
        """Captures ``rect`` (inclusive) of the target window into slot ``number``; see Snapshot.capture."""
        return self.snapshot(number).capture(rect)

    def load_image(self, path: PathLike, number: int) -> "Snapshot":
        """Reads a BMP, PNG, JPEG or GIF file into slot ``number``; see Snapshot.load."""
        return self.snapshot(number).load(path)

    # Colour list and distance mode

    def add_color(self, color: int) -> bool:
        """Adds a colour to the list that ``ANY_COLOR`` searches use; False when the list is full (1024)."""
        with self._lock:
            return self.raw.AddColor(_s32(color, "color")) == 1

    def remove_color(self, color: int) -> bool:
        """Removes the first occurrence of a colour; False when it is not in the list."""
        with self._lock:
            return self.raw.RemoveColor(_s32(color, "color")) == 1

    def reset_colors(self) -> None:
        with self._lock:
            self.raw.ResetColors()

    def set_dofus_distance_mode(self, enabled: bool) -> None:
        """Selects the isometric distance (one row weighs two columns) for later searches."""
        with self._lock:
            self.raw.setDofusDistanceMode(1 if enabled else 0)

    # Excluded areas

    def add_excluded_area(self, left: int, top: int, right: int, bottom: int) -> None:
        """Excludes an inclusive rectangle of the current target window from searches and comparisons.

        Silently ignored once 1024 areas are recorded.
        """
        with self._lock:
            self.raw.AddExcludedArea(left, top, right, bottom)

    def reset_excluded_areas(self) -> None:
        with self._lock:
            self.raw.ResetExcludedAreas()

    def is_excluded(self, x: int, y: int, hwnd: Optional[int]) -> bool:
        """Whether the window point (x, y) lies in an excluded area recorded for ``hwnd``."""
        with self._lock:
            return bool(self.raw.IsExcluded(x, y, _handle(hwnd)))

    # Imaging session (JPEG export and drawing)

    def start_gdiplus(self) -> None:
        with self._lock:
            self.raw.StartGDIplus()

    def stop_gdiplus(self) -> None:
        with self._lock:
            self.raw.StopGDIplus()


def _handle(hwnd: Optional[int]) -> Optional[int]:
    # Handle objects of other libraries (pywin32's PyHANDLE, ctypes' HWND) convert with int().
    return None if hwnd is None else int(hwnd)


def _slot(number: int) -> int:
    number = int(number)
    if not 0 <= number < MAX_SNAPSHOTS:
        raise ValueError(f"snapshot number {number} is not in 0..{MAX_SNAPSHOTS - 1}")
    return number


def _ints(*values: int) -> Tuple[ctypes.c_int, ...]:
    return tuple(ctypes.c_int(_s32(v)) for v in values)


class Snapshot:
    """One of the library's 1024 snapshot slots. Get it with ``Library.snapshot`` or ``capture``.

    Points are window coordinates of the slot (the coordinates of the rectangle it was captured
    from); ``array()`` and ``pixels()`` are snapshot-relative (row 0 is the rectangle's top).
    Results that cannot tell an error from an empty finding (searches, counts) return "not found"
    or 0 for an empty slot too; the library's trace says which.
    """

    def __init__(self, library: Library, number: int) -> None:
        self.library = library
        self.number = _slot(number)

    def __repr__(self) -> str:
        return f"<veskar.Snapshot {self.number} {self.rect}>"

    @property
    def _raw(self) -> Any:
        return self.library.raw

    @property
    def rect(self) -> Optional[Rect]:
        """The captured rectangle (inclusive), known when the slot was filled through this binding."""
        return self.library._rects.get(self.number)

    def capture(self, rect: Optional[Tuple[int, int, int, int]] = None) -> "Snapshot":
        """Captures (left, top, right, bottom), inclusive, of the target window into this slot.

        None or (0, 0, 0, 0) captures the whole client area (or window) measured W x H, which
        gives W + 1 columns and H + 1 rows; its size is then found with a few VxGetPixel probes,
        which write "outside the SnapShot boundaries" lines to the trace while information is
        traced. Raises VeskarError when the capture fails (slot number, limits, a rectangle larger
        than the window, no device context).
        """
        left, top, right, bottom = rect if rect is not None else (0, 0, 0, 0)
        with self.library._lock:
            self.library._before_call()
            if self._raw.SnapShot(left, top, right, bottom, self.number) != 1:
                # A failed capture may have emptied the slot: its old rectangle is no longer known.
                self.library._rects.pop(self.number, None)
                raise self.library._failure(
                    f"SnapShot({left}, {top}, {right}, {bottom}, {self.number})",
                    "slot number, limits, a rectangle larger than the window, or no device context",
                )
            if (left, top, right, bottom) == (0, 0, 0, 0):
                self.library._rects[self.number] = self._probe_whole_area()
            else:
                self.library._rects[self.number] = Rect(left, top, right, bottom)
        return self

    def load(self, path: PathLike) -> "Snapshot":
        """Reads the picture file ``path`` (BMP, PNG, JPEG, GIF's first frame) into this slot.

        The slot becomes a capture of the current target window at (0, 0) with the picture's size:
        its rectangle is (0, 0, width - 1, height - 1). Transparent pixels (alpha below 128) are
        stored as 0x01RRGGBB. Raises VeskarError when the file is missing, of an unknown format,
        broken, or too large (a side above 32767, more than 2 GiB of pixels); the slot is then
        unchanged.
        """
        with self.library._lock:
            self.library._before_call()
            if self._raw.LoadSnapShot(_file_name(path), self.number) != 1:
                raise self.library._failure(
                    f"LoadSnapShot({os.fspath(path)!r}, {self.number})",
                    "missing, unknown, broken or too large picture file",
                )
            # Loaded pixels have a top byte of 0 or 1, so none reads -1 and the probe finds the width.
            self.library._rects[self.number] = self._probe_whole_area()
        return self

    def _probe_whole_area(self) -> Rect:
        # A whole-area capture's size is not returned. Right after the capture no pixel reads -1
        # (the top byte is clear), so the first column at which VxGetPixel answers -1 on the top row
        # is the width. Each probe outside the rectangle writes one information line to the trace.
        count = self._size_in_pixels()
        inside, outside = 0, count
        while outside - inside > 1:
            middle = (inside + outside) // 2
            if self._raw.VxGetPixel(middle, 0, self.number) != -1:
                inside = middle
            else:
                outside = middle
        width = inside + 1
        return Rect(0, 0, width - 1, count // width - 1)

    def _size_in_pixels(self) -> int:
        size = ctypes.c_int(0)
        self.library._before_call()
        if not self._raw.GetRawData(self.number, ctypes.byref(size)):
            raise self.library._failure(f"GetRawData({self.number})", "the slot holds no pixels")
        return size.value // 4

    def duplicate(self, dest: Union[int, "Snapshot"]) -> "Snapshot":
        """Copies this slot (pixels, rectangle, window) into slot ``dest`` and returns its handle."""
        target = dest if isinstance(dest, Snapshot) else self.library.snapshot(dest)
        with self.library._lock:
            self.library._before_call()
            if not self._raw.DuplicateSnapShot(self.number, target.number):
                raise self.library._failure(
                    f"DuplicateSnapShot({self.number}, {target.number})", "empty source or no memory"
                )
            self.library._rects[target.number] = self.rect
        return target

    def crop(self, rect: Tuple[int, int, int, int], dest: Union[int, "Snapshot"]) -> "Snapshot":
        """Copies (left, top, right, bottom), inclusive and in this slot's window coordinates, into slot ``dest``.

        The copy keeps this slot's window and takes the rectangle as its own, so searches in it report
        window coordinates; ``dest`` may be this slot. Raises VeskarError when the rectangle is not
        inside this slot or either slot number is bad.
        """
        target = dest if isinstance(dest, Snapshot) else self.library.snapshot(dest)
        left, top, right, bottom = rect
        with self.library._lock:
            self.library._before_call()
            if self._raw.CropSnapShot(self.number, left, top, right, bottom, target.number) != 1:
                raise self.library._failure(
                    f"CropSnapShot({self.number}, {left}, {top}, {right}, {bottom}, {target.number})",
                    "the rectangle is not inside the slot, or a slot number is bad",
                )
            self.library._rects[target.number] = Rect(left, top, right, bottom)
        return target

    # Pixels

    def get_pixel(self, x: int, y: int) -> int:
        """The pixel at window point (x, y) as an unsigned 0x00RRGGBB value."""
        with self.library._lock:
            self.library._before_call()
            value = self._raw.VxGetPixel(x, y, self.number)
            if value != -1:
                return value & 0xFFFFFFFF
            rect = self.rect
            if rect is not None and rect.contains(x, y):
                return 0xFFFFFFFF  # a stored 0xFFFFFFFF reads as the failure value -1
            raise self.library._failure(
                f"VxGetPixel({x}, {y}, {self.number})", "point outside the snapshot, or empty slot"
            )

    def set_pixel(self, x: int, y: int, color: int) -> None:
        """Stores ``color`` unchanged (top byte included) at window point (x, y)."""
        with self.library._lock:
            self.library._before_call()
            if self._raw.VxSetPixel(x, y, _s32(color, "color"), self.number):
                return
            raise self.library._failure(
                f"VxSetPixel({x}, {y}, {color:#x}, {self.number})", "point outside the snapshot, or empty slot"
            )

    def _buffer(self) -> "ctypes.Array[ctypes.c_uint]":
        size = ctypes.c_int(0)
        with self.library._lock:
            self.library._before_call()
            pointer = self._raw.GetRawData(self.number, ctypes.byref(size))
            if not pointer:
                raise self.library._failure(f"GetRawData({self.number})", "the slot holds no pixels")
        return (ctypes.c_uint * (size.value // 4)).from_address(ctypes.addressof(pointer.contents))

    def pixels(self) -> memoryview:
        """The slot's own pixel buffer, row after row, as a writable memoryview of unsigned ints.

        No copy: writes change the snapshot. The view is valid only until the slot is captured
        again, duplicated over or the library is unloaded; using it later reads freed memory.
        """
        return memoryview(self._buffer()).cast("B").cast("I")

    def array(self) -> Any:
        """The pixel buffer as a NumPy uint32 array of shape (height, width); needs NumPy.

        Like ``pixels()``, a view of the slot's own buffer with the same lifetime. The shape needs
        the rectangle, known when the slot was filled through this binding; else the array is flat.
        """
        import numpy  # noqa: PLC0415 - optional dependency

        flat = numpy.frombuffer(self._buffer(), dtype=numpy.uint32)
        rect = self.rect
        if rect is None or rect.width * rect.height != flat.size:
            return flat
        return flat.reshape(rect.height, rect.width)

    # Colour search

    def find_pixel(self, color: int = ANY_COLOR, near: Point = (0, 0)) -> SearchResult:
        """The matching pixel nearest to ``near``, exactly of ``color`` or of any listed colour."""
        x, y = _ints(*near)
        color = _s32(color, "color")
        with self.library._lock:
            if color == ANY_COLOR:
                found = self._raw.ColorsPixelSearch(ctypes.byref(x), ctypes.byref(y), self.number)
            else:
                found = self._raw.ColorPixelSearch(ctypes.byref(x), ctypes.byref(y), color, self.number)
        return SearchResult(found == 1, x.value, y.value, 1 if found == 1 else 0)

    def find_spot(
        self, size: int, min_pixels: int, near: Point = (0, 0), color: int = ANY_COLOR, shade: int = 0
    ) -> SearchResult:
        """The ``size`` x ``size`` spot nearest to ``near`` holding at least ``min_pixels`` matching pixels.

        Matching: ``color`` or any listed colour, each channel within ``shade``; excluded areas of
        the slot's window do not count. The point is the centre of gravity of the matching pixels
        around the spot; ``count`` is the spot's count (the best count when nothing was found).
        """
        n, x, y = _ints(min_pixels, *near)
        with self.library._lock:
            found = self._raw.GenericColorSearch(
                size, ctypes.byref(n), ctypes.byref(x), ctypes.byref(y), _s32(color, "color"), shade, self.number
            )
        return SearchResult(found == 1, x.value, y.value, n.value)

    def find_spot_progressive(
        self,
        size: int,
        min_pixels: int,
        opt_pixels: int,
        near: Point = (0, 0),
        color: int = ANY_COLOR,
        shade: int = 0,
    ) -> SearchResult:
        """``ProgressiveSearch``: an exact spot search first, then one with ``shade``.

        Found when the reported spot holds more than ``min_pixels`` pixels; ``opt_pixels`` is the
        count each search tries to reach.
        """
        n, x, y = _ints(min_pixels, *near)
        with self.library._lock:
            found = self._raw.ProgressiveSearch(
                size, ctypes.byref(n), opt_pixels, ctypes.byref(x), ctypes.byref(y), _s32(color, "color"), shade,
                self.number,
            )
        return SearchResult(found == 1, x.value, y.value, n.value)

    def find_image(
        self,
        image: Union[int, "Snapshot"],
        near: Point = (0, 0),
        shade: int = 0,
        trans_color: int = -1,
        max_misses: int = 0,
    ) -> SearchResult:
        """Where the picture held in slot ``image`` appears in this slot, nearest to ``near``.

        A placement matches when at most ``max_misses`` of the picture's counted pixels fail: each
        channel within ``shade`` (0: all 32 bits equal), never on an excluded pixel. Pixels of
        ``trans_color`` (-1: none) and transparent pixels (top byte 1) do not count. ``x``, ``y``
        are the match's top-left corner in window coordinates (``near`` when not found); ``count``
        is 1 when found. Bad input (an empty slot, a picture larger than this slot, a negative
        ``shade`` or ``max_misses``) is reported as not found, with a traced error.
        """
        number = image.number if isinstance(image, Snapshot) else _slot(image)
        x, y = _ints(*near)
        with self.library._lock:
            found = self._raw.ImageSearch(
                number, ctypes.byref(x), ctypes.byref(y), shade, _s32(trans_color, "trans_color"), max_misses,
                self.number,
            )
        return SearchResult(found == 1, x.value, y.value, 1 if found == 1 else 0)

    def _records(self, export: str, record: Any, fields: int, limit: Optional[int], *args: int) -> list:
        # Counts first, then reads up to `limit` records (all of them when None); -1 is always bad input.
        with self.library._lock:
            self.library._before_call()
            call = getattr(self._raw, export)
            count = call(*args, 0, None) if limit is None else limit
            if count < 0:
                raise self.library._failure(f"{export}{args}", "bad slot or argument")
            out = (ctypes.c_int * max(fields * count, 1))()
            found = call(*args, count, out)
            if found < 0:
                raise self.library._failure(f"{export}{args}", "bad slot or argument")
        return [record(*out[fields * i: fields * i + fields]) for i in range(min(found, count))]

    def find_all_images(
        self,
        image: Union[int, "Snapshot"],
        near: Point = (0, 0),
        shade: int = 0,
        trans_color: int = -1,
        max_misses: int = 0,
        limit: Optional[int] = None,
    ) -> "list[ImageMatch]":
        """Every placement ``find_image`` would accept, one per object (fewest misses, then nearest,
        wins among overlapping ones), nearest to ``near`` first; at most ``limit`` of them."""
        number = image.number if isinstance(image, Snapshot) else _slot(image)
        return self._records("ImageSearchAll", ImageMatch, 3, limit, number, _s32(near[0]), _s32(near[1]), shade,
                             _s32(trans_color, "trans_color"), max_misses, self.number)

    def find_all_spots(
        self, size: int, count: int, color: int = ANY_COLOR, shade: int = 0, near: Point = (0, 0),
        limit: Optional[int] = None,
    ) -> "list[Spot]":
        """Every ``size`` x ``size`` spot holding at least ``count`` matching pixels, one per object (most
        pixels, then nearest, wins among overlapping ones), nearest to ``near`` first."""
        return self._records("GenericColorSearchAll", Spot, 3, limit, size, count, _s32(near[0]), _s32(near[1]),
                             _s32(color, "color"), shade, self.number)

    def regions(
        self, color: int = ANY_COLOR, shade: int = 0, min_pixels: int = 1, limit: Optional[int] = None
    ) -> "list[Region]":
        """The 8-connected regions of matching pixels with at least ``min_pixels``, largest first."""
        return self._records("ColorRegions", Region, 5, limit, _s32(color, "color"), shade, min_pixels, self.number)

    def changed_regions(
        self, other: Union[int, "Snapshot"], gap: int = 0, min_pixels: int = 1, limit: Optional[int] = None
    ) -> "list[Region]":
        """The regions of the pixels that differ from ``other`` (as ``localize_changes`` counts them);
        changed pixels at most ``gap + 1`` apart on both axes share a region. Largest first."""
        return self._records("ChangedRegions", Region, 5, limit, self.number, _number(other), gap, min_pixels)

    def image_misses(
        self, image: Union[int, "Snapshot"], at: Point, shade: int = 0, trans_color: int = -1
    ) -> int:
        """The misses of the picture placed with its top-left corner at ``at`` (0: a perfect match)."""
        number = image.number if isinstance(image, Snapshot) else _slot(image)
        with self.library._lock:
            self.library._before_call()
            misses = self._raw.ImageMisses(number, _s32(at[0]), _s32(at[1]), shade,
                                           _s32(trans_color, "trans_color"), self.number)
            if misses < 0:
                raise self.library._failure(f"ImageMisses({number}, {at})", "bad slot or placement")
        return int(misses)

    def count_color(self, color: int, shade: int = 0) -> int:
        """The number of pixels of ``color`` (each channel within ``shade``). The colour list is not supported."""
        color = _s32(color, "color")
        if color == ANY_COLOR:  # also 0xFFFFFFFF, the same 32 bits
            raise ValueError("count_color takes one colour; the colour list (ANY_COLOR) is not supported")
        with self.library._lock:
            return int(self._raw.ColorCount(color, self.number, shade))

    def _circle(self, function: Any, near: Point, strict: bool) -> SearchResult:
        x, y = _ints(*near)
        with self.library._lock:
            found = bool(function(ctypes.byref(x), ctypes.byref(y), self.number, 1 if strict else 0))
        return SearchResult(found, x.value, y.value, 1 if found else 0)

    def find_red_circle(self, near: Point = (0, 0), strict: bool = False) -> SearchResult:
        """The red circle marker nearest to ``near``; ``strict`` also wants black around and inside it."""
        return self._circle(self._raw.FindRedCircle, near, strict)

    def find_blue_circle(self, near: Point = (0, 0), strict: bool = False) -> SearchResult:
        """The blue circle marker nearest to ``near``; ``strict`` also wants black around and inside it."""
        return self._circle(self._raw.FindBlueCircle, near, strict)

    # Comparison and filters

    def has_changed(self, other: Union[int, "Snapshot"]) -> bool:
        """Whether ``other`` (same rectangle) differs from this slot outside excluded areas."""
        with self.library._lock:
            return self._raw.HasChanged(self.number, _number(other)) == 1

    def localize_changes(self, other: Union[int, "Snapshot"]) -> Changes:
        """The rectangle and count of the pixels that differ (same rectangle and window), outside excluded areas."""
        out = _ints(0, 0, 0, 0, 0)
        with self.library._lock:
            changed = self._raw.LocalizeChanges(self.number, _number(other), *(ctypes.byref(v) for v in out))
        return Changes(changed == 1, *(v.value for v in out))

    def keep_changes(self, other: Union[int, "Snapshot"]) -> int:
        """Rewrites this slot into the difference with ``other``: equal pixels become 0, changed ones
        take ``other``'s value. Returns the number of changed pixels."""
        with self.library._lock:
            return int(self._raw.KeepChanges(self.number, _number(other)))

    def keep_color(self, color: int = ANY_COLOR, shade: int = 0) -> int:
        """Sets every pixel that does not match to 0; returns the number of pixels kept."""
        with self.library._lock:
            return int(self._raw.KeepColor(self.number, _s32(color, "color"), shade))

    # Image output

    def _save(self, export: str, base_name: PathLike, *more: int) -> str:
        # The savers' shared body: the name the library wrote, or a VeskarError with its reason.
        with self.library._lock:
            self.library._before_call()
            if getattr(self._raw, export)(self.number, _file_name(base_name), *more):
                return _decode_file_name(self._raw.GetLastFileName())
            raise self.library._failure(
                f"{export}({self.number}, {os.fspath(base_name)!r})", "empty slot or file not created"
            )

    def save_bmp(self, base_name: PathLike) -> str:
        """Writes ``base_name``.bmp, or ``base_name``2.bmp, 3, ... when taken; never overwrites.
        Returns the name written."""
        return self._save("SaveBMP", base_name)

    def save_jpg(self, base_name: PathLike, quality: int = 90) -> str:
        """Writes ``base_name``.jpg (numbered like save_bmp) at the encoder quality ``quality``.
        Returns the name written."""
        return self._save("SaveJPG", base_name, quality)

    def save_png(self, base_name: PathLike) -> str:
        """Writes ``base_name``.png (numbered like save_bmp), lossless at the slot's width: pixels
        with top byte 0x01 get alpha 0, every other pixel is opaque. Returns the name written."""
        return self._save("SavePNG", base_name)

    def draw(self) -> None:
        """Paints the snapshot back onto the window part it was captured from."""
        with self.library._lock:
            self.library._before_call()
            if self._raw.DrawSnapShot(self.number):
                return
            raise self.library._failure(f"DrawSnapShot({self.number})", "empty slot")


def _number(snapshot: Union[int, Snapshot]) -> int:
    return snapshot.number if isinstance(snapshot, Snapshot) else int(snapshot)
