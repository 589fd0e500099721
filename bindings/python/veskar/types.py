"""The value types of the binding: rectangles, search results, the records of the searches that answer
with every match, windows, debug-mode bits, the error, and the colour forms every method accepts
(``0xRRGGBB``, ``(r, g, b)`` or ``"#RRGGBB"``)."""
from __future__ import annotations

import enum
import operator
from dataclasses import dataclass
from typing import Any, NamedTuple, Sequence, Tuple, Union

#: As a search colour: any colour of the colour list (``add_color``).
ANY_COLOR = -1
#: Snapshot slots run from 0 to MAX_SNAPSHOTS - 1.
MAX_SNAPSHOTS = 1024

#: As a window for ``set_window``: the desktop (the whole screen).
DESKTOP = None

Point = Tuple[int, int]
#: A colour as ``0xRRGGBB`` (an int, the top byte kept where the call stores it), ``(r, g, b)`` or
#: ``"#RRGGBB"``.
Color = Union[int, Sequence[int], str]


class VeskarError(RuntimeError):
    """A call that failed. While errors are stored (any debug mode set through the binding that is not
    0 and does not mute errors, such as ``trace_to_file()``'s), the message carries the library's own
    reason for that call; otherwise it names the call and the likely causes."""


class DebugMode(enum.IntFlag):
    """Bits of ``set_debug_mode``. 0 (the state at load) traces nothing."""

    CONSOLE = 0x01  # standard error on Linux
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


class _ImageMatchFields(NamedTuple):
    x: int
    y: int
    misses: int


class ImageMatch(_ImageMatchFields):
    """One placement of a picture (``find_all_images``, ``find_all``): its top-left corner in window
    coordinates and its misses (0: a perfect match), a named tuple ``(x, y, misses)``.

    Two attributes ride along outside the tuple, so unpacking and comparing with plain tuples still
    works: ``score``, 1 - misses / the picture's pixels that count (1.0 for a perfect match), and
    ``name``, the picture's name in a ``PictureSet`` (None for a single picture)."""

    # A tuple subclass without __slots__ keeps a __dict__: where score and name live.
    score: float
    name: Any

    def __new__(cls, x: int, y: int, misses: int, score: float = 1.0, name: Any = None) -> "ImageMatch":
        match = super().__new__(cls, x, y, misses)
        match.score = score
        match.name = name
        return match

    def __repr__(self) -> str:
        extra = f", name={self.name!r}" if self.name is not None else ""
        return f"ImageMatch(x={self.x}, y={self.y}, misses={self.misses}, score={self.score:.4g}{extra})"

    def __reduce__(self) -> Any:
        return (ImageMatch, (self.x, self.y, self.misses, self.score, self.name))

    @classmethod
    def _make(cls, iterable: Any) -> "ImageMatch":
        return cls(*iterable)

    def _replace(self, **changes: Any) -> "ImageMatch":
        values = {"x": self.x, "y": self.y, "misses": self.misses, "score": self.score, "name": self.name}
        values.update(changes)
        return ImageMatch(**values)


class Spot(NamedTuple):
    """One spot of a colour (``find_all_spots``): the point ``find_spot`` reports for it (window
    coordinates) and its count of matching pixels."""

    x: int
    y: int
    pixels: int


class Region(NamedTuple):
    """One region (``regions``, ``changed_regions``): its bounding rectangle (window coordinates,
    inclusive) and its number of pixels."""

    left: int
    top: int
    right: int
    bottom: int
    pixels: int

    @property
    def rect(self) -> Rect:
        return Rect(self.left, self.top, self.right, self.bottom)


@dataclass(frozen=True)
class WindowInfo:
    """A top-level window: its handle (for ``set_window``), its title, and its whole rectangle on the
    screen (inclusive; frame included where the window manager draws one)."""

    handle: int
    title: str
    rect: Rect


def to_s32(value: int, what: str = "value") -> int:
    """An integer as the library's signed 32-bit int; 0xFFFFFFFF and -1 are the same."""
    if isinstance(value, bool) or not isinstance(value, int):
        try:
            value = operator.index(value)  # NumPy integers; never a float, which would be truncated
        except TypeError:
            raise TypeError(f"{what} must be an integer, not {type(value).__name__}") from None
    if not -(2**31) <= value <= 2**32 - 1:
        raise ValueError(f"{what} {value:#x} does not fit in 32 bits")
    return value - 2**32 if value >= 2**31 else value


def to_color(color: Color, what: str = "color") -> int:
    """``0xRRGGBB`` (as given, top byte included), ``(r, g, b)`` or ``"#RRGGBB"`` as the library's int."""
    if isinstance(color, str):
        text = color.strip()
        if len(text) != 7 or text[0] != "#":
            raise ValueError(f"{what} {color!r}: write it as \"#RRGGBB\"")
        try:
            return int(text[1:], 16)
        except ValueError:
            raise ValueError(f"{what} {color!r} is not hexadecimal \"#RRGGBB\"") from None
    if isinstance(color, (tuple, list)):
        if len(color) != 3:
            raise ValueError(f"{what} {color!r}: a tuple colour is (r, g, b)")
        r, g, b = (to_s32(c, what) for c in color)
        if not all(0 <= c <= 255 for c in (r, g, b)):
            raise ValueError(f"{what} {color!r}: each channel is 0 to 255")
        return (r << 16) | (g << 8) | b
    return to_s32(color, what)


def check_slot(number: int) -> int:
    number = to_s32(number, "snapshot number")
    if not 0 <= number < MAX_SNAPSHOTS:
        raise ValueError(f"snapshot number {number} is not in 0..{MAX_SNAPSHOTS - 1}")
    return number
