"""One snapshot slot: capturing and loading into it, its pixels out (NumPy, Pillow, bytes), the
searches, comparisons and savers. The library owns the pixels; the slot's rectangle is asked of the
library each time, so nothing here goes stale when ``raw`` fills a slot."""
from __future__ import annotations

import ctypes
import os
from typing import TYPE_CHECKING, Any, Dict, List, Optional, Tuple, Union

from ._calls import calls_of
from ._files import PathLike, decode_file_name, encode_file_name
from .types import (
    ANY_COLOR,
    Changes,
    Color,
    ImageMatch,
    Point,
    Rect,
    Region,
    SearchResult,
    Spot,
    VeskarError,
    check_slot,
    to_color,
    to_s32,
)

if TYPE_CHECKING:
    from .library import Library

def _ints(*values: int) -> Tuple[ctypes.c_int, ...]:
    return tuple(ctypes.c_int(to_s32(v)) for v in values)


def _number(snapshot: Union[int, "Snapshot"]) -> int:
    return snapshot.number if isinstance(snapshot, Snapshot) else check_slot(snapshot)


def _limit(limit: Optional[int]) -> Optional[int]:
    if limit is None:
        return None
    limit = to_s32(limit, "limit")
    if limit < 0:
        raise ValueError(f"limit {limit} must not be negative")
    return limit


# The records the first call of a search that answers with every match has room for: most answers
# fit, so one scan is enough; a longer answer costs a second scan with room for all of it.
_FIRST_ROOM = 256


class Snapshot:
    """One of the library's 1024 snapshot slots. Get it from ``Library.snapshot``, ``capture``,
    ``load_image`` or ``put``; two handles of one slot are equal.

    Points are window coordinates of the slot (the coordinates of the rectangle it was captured
    from); arrays and bytes are snapshot-relative (row 0 is the rectangle's top). Results that cannot
    tell an error from an empty finding (searches, counts) return "not found" or 0 for an empty slot
    too; the library's trace says which.
    """

    def __init__(self, library: "Library", number: int) -> None:
        self.library = library
        self.number = check_slot(number)
        self._calls = calls_of(library)

    def __repr__(self) -> str:
        # No call into the library: an empty slot would trace an error.
        return f"<veskar.Snapshot {self.number}>"

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Snapshot) and (other.library, other.number) == (self.library, self.number)

    def __hash__(self) -> int:
        return hash((id(self.library), self.number))

    @property
    def _raw(self) -> Any:
        return self.library.raw

    @property
    def rect(self) -> Rect:
        """The slot's rectangle (inclusive, window coordinates), as the library holds it. Raises
        VeskarError for an empty slot."""
        out = _ints(0, 0, 0, 0)
        with self._calls.lock:
            self._calls.begin()
            if self._raw.GetSnapShotRect(self.number, *(ctypes.byref(v) for v in out)) != 1:
                raise self._calls.failure(f"GetSnapShotRect({self.number})", "the slot is empty")
        return Rect(*(v.value for v in out))

    @property
    def width(self) -> int:
        """The slot's width in pixels."""
        return self.rect.width

    @property
    def height(self) -> int:
        """The slot's height in pixels."""
        return self.rect.height

    @property
    def size(self) -> Tuple[int, int]:
        """(width, height) in pixels, as Pillow writes sizes."""
        rect = self.rect
        return rect.width, rect.height

    # Filling the slot

    def capture(self, rect: Optional[Tuple[int, int, int, int]] = None) -> "Snapshot":
        """Captures (left, top, right, bottom), inclusive, of the target window into this slot.

        None captures exactly the target's client area (or whole window): W x H pixels, its rectangle
        (0, 0, W - 1, H - 1). (0, 0, 0, 0) is the library's own whole-area form, which gives one column
        and one row more. Raises VeskarError when the capture fails (limits, a rectangle larger than
        the window, a window closed or minimised); the slot then keeps its content, unless the pixels
        could not be read.
        """
        if rect is None:
            target = self.library.target_rect()
            left, top, right, bottom = 0, 0, target.width - 1, target.height - 1
        else:
            left, top, right, bottom = (to_s32(v) for v in rect)
        with self._calls.lock:
            self._calls.begin()
            if self._raw.SnapShot(left, top, right, bottom, self.number) != 1:
                raise self._calls.failure(
                    f"SnapShot({left}, {top}, {right}, {bottom}, {self.number})",
                    "limits, a rectangle larger than the window, or a window closed or minimised",
                )
        return self

    def load(self, path: PathLike) -> "Snapshot":
        """Reads the picture file ``path`` (BMP, PNG, JPEG, GIF's first frame) into this slot.

        The slot becomes a capture of the current target window at (0, 0) with the picture's size:
        its rectangle is (0, 0, width - 1, height - 1). Transparent pixels (alpha below 128) are
        stored as 0x01RRGGBB. Raises VeskarError when the file is missing, of an unknown format,
        broken, or too large (a side above 32767, more than 2 GiB of pixels); the slot is then
        unchanged.
        """
        with self._calls.lock:
            self._calls.begin()
            if self._raw.LoadSnapShot(encode_file_name(path), self.number) != 1:
                raise self._calls.failure(
                    f"LoadSnapShot({os.fspath(path)!r}, {self.number})",
                    "missing, unknown, broken or too large picture file",
                )
        return self

    def put(self, frame: Any, order: str = "RGB") -> "Snapshot":
        """Copies a NumPy array or Pillow image into this slot; see ``Library.put``."""
        return self.library.put(self.number, frame, order)

    def duplicate(self, dest: Union[int, "Snapshot"]) -> "Snapshot":
        """Copies this slot (pixels, rectangle, window) into slot ``dest`` and returns its handle."""
        target = _number(dest)
        with self._calls.lock:
            self._calls.begin()
            if not self._raw.DuplicateSnapShot(self.number, target):
                raise self._calls.failure(f"DuplicateSnapShot({self.number}, {target})", "empty source or no memory")
        return Snapshot(self.library, target)

    def crop(self, rect: Tuple[int, int, int, int], dest: Union[int, "Snapshot"]) -> "Snapshot":
        """Copies (left, top, right, bottom), inclusive and in this slot's window coordinates, into slot ``dest``.

        The copy keeps this slot's window and takes the rectangle as its own, so searches in it report
        window coordinates; ``dest`` may be this slot. Raises VeskarError when the rectangle is not
        inside this slot or either slot is empty.
        """
        target = _number(dest)
        left, top, right, bottom = (to_s32(v) for v in rect)
        with self._calls.lock:
            self._calls.begin()
            if self._raw.CropSnapShot(self.number, left, top, right, bottom, target) != 1:
                raise self._calls.failure(
                    f"CropSnapShot({self.number}, {left}, {top}, {right}, {bottom}, {target})",
                    "the rectangle is not inside the slot, or the slot is empty",
                )
        return Snapshot(self.library, target)

    # Pixels

    def get_pixel(self, x: int, y: int) -> int:
        """The pixel at window point (x, y) as an unsigned 0x00RRGGBB value (top byte included)."""
        x, y = to_s32(x), to_s32(y)
        with self._calls.lock:
            self._calls.begin()
            value = self._raw.VxGetPixel(x, y, self.number)
            if value != -1:
                return value & 0xFFFFFFFF
            # -1 is also what a stored 0xFFFFFFFF reads as.
            out = _ints(0, 0, 0, 0)
            if self._raw.GetSnapShotRect(self.number, *(ctypes.byref(v) for v in out)) == 1:
                if Rect(*(v.value for v in out)).contains(x, y):
                    return 0xFFFFFFFF
            raise self._calls.failure(
                f"VxGetPixel({x}, {y}, {self.number})", "point outside the snapshot, or empty slot"
            )

    def set_pixel(self, x: int, y: int, color: Color) -> None:
        """Stores ``color`` at window point (x, y); an int is stored as given, top byte included."""
        value = to_color(color)
        with self._calls.lock:
            self._calls.begin()
            if self._raw.VxSetPixel(to_s32(x), to_s32(y), to_s32(value), self.number):
                return
            raise self._calls.failure(
                f"VxSetPixel({x}, {y}, {value:#x}, {self.number})", "point outside the snapshot, or empty slot"
            )

    def _buffer(self) -> "Tuple[ctypes.Array[ctypes.c_uint], Rect]":
        # The slot's own memory and its rectangle, read together under the lock.
        size = ctypes.c_int(0)
        with self._calls.lock:
            rect = self.rect
            pointer = self._raw.GetRawData(self.number, ctypes.byref(size))
            if not pointer:
                raise self._calls.failure(f"GetRawData({self.number})", "the slot is empty")
            buffer = (ctypes.c_uint * (size.value // 4)).from_address(ctypes.addressof(pointer.contents))
        return buffer, rect

    def pixels(self) -> memoryview:
        """The slot's own pixel buffer, row after row, as a writable memoryview of unsigned ints.

        No copy: writes change the snapshot. **Valid only until the slot is filled again (capture,
        load, put, duplicate or crop into it) or the library is unloaded**; using it later reads freed
        memory. ``bgra()`` and ``to_numpy()`` give copies.
        """
        return memoryview(self._buffer()[0]).cast("B").cast("I")

    def bgra(self) -> bytes:
        """A copy of the pixels as bytes, 4 per pixel in BGRA memory order (the top byte fourth), row
        after row: what ``Image.frombuffer("RGBA", snap.size, snap.bgra(), "raw", "BGRA", 0, 1)`` reads."""
        buffer, _ = self._buffer()
        return ctypes.string_at(ctypes.addressof(buffer), ctypes.sizeof(buffer))

    def to_numpy(self, copy: bool = True) -> Any:
        """The pixels as an (H, W, 4) uint8 NumPy array in BGRA memory order, the top byte as the fourth
        channel (0 for captured pixels, 1 for transparent ones): OpenCV's BGRA. Needs NumPy.

        ``copy=True`` gives an array of its own. ``copy=False`` gives a writable view of the slot's own
        buffer, with ``pixels()``'s lifetime: **valid only until the slot is filled again or the library
        is unloaded**.
        """
        import numpy  # noqa: PLC0415 - optional dependency

        buffer, rect = self._buffer()
        array = numpy.frombuffer(buffer, dtype=numpy.uint8).reshape(rect.height, rect.width, 4)
        if not copy:
            return array
        own = numpy.empty_like(array)
        numpy.copyto(own, array)
        return own

    def array(self) -> Any:
        """The pixels as an (H, W) uint32 NumPy view of the slot's own buffer (0x00RRGGBB values); needs
        NumPy. **Valid only until the slot is filled again or the library is unloaded.**"""
        import numpy  # noqa: PLC0415 - optional dependency

        buffer, rect = self._buffer()
        return numpy.frombuffer(buffer, dtype=numpy.uint32).reshape(rect.height, rect.width)

    @property
    def __array_interface__(self) -> Dict[str, Any]:
        """``numpy.asarray(snap)`` gives a copy of the pixels, (H, W, 4) uint8 BGRA, as python-mss's
        screenshots do."""
        buffer, rect = self._buffer()
        data = bytearray(ctypes.string_at(ctypes.addressof(buffer), ctypes.sizeof(buffer)))
        return {"version": 3, "shape": (rect.height, rect.width, 4), "typestr": "|u1", "data": data}

    def to_pil(self) -> Any:
        """A Pillow image of the pixels (a copy): RGB, or RGBA when the slot holds transparent pixels
        (top byte 1, alpha 0; every other pixel opaque). Needs Pillow."""
        from PIL import Image  # noqa: PLC0415 - optional dependency

        buffer, rect = self._buffer()
        size = (rect.width, rect.height)
        top = memoryview(buffer).cast("B")[3::4].tobytes()
        # BGRX and BGRA are no modes Pillow maps: frombuffer decodes into an image of its own, straight
        # from the slot, with no intermediate bytes (a large copy more is slow where pages fault slowly).
        if b"\x01" not in top:
            return Image.frombuffer("RGB", size, buffer, "raw", "BGRX", 0, 1)
        data = bytearray(ctypes.string_at(ctypes.addressof(buffer), ctypes.sizeof(buffer)))
        data[3::4] = top.translate(_TOP_TO_ALPHA)
        return Image.frombuffer("RGBA", size, bytes(data), "raw", "BGRA", 0, 1)

    def to_screen(self, x: int, y: int) -> Point:
        """The screen point of this snapshot's window point (x, y), for a click: the current target
        window's position now (``Library.to_screen``), so capture from the target you click on."""
        return self.library.to_screen(x, y)

    # Colour search

    def find_pixel(self, color: Color = ANY_COLOR, near: Point = (0, 0)) -> SearchResult:
        """The matching pixel nearest to ``near``, exactly of ``color`` or of any listed colour."""
        x, y = _ints(*near)
        color = to_s32(to_color(color))
        with self._calls.lock:
            if color == ANY_COLOR:
                found = self._raw.ColorsPixelSearch(ctypes.byref(x), ctypes.byref(y), self.number)
            else:
                found = self._raw.ColorPixelSearch(ctypes.byref(x), ctypes.byref(y), color, self.number)
        return SearchResult(found == 1, x.value, y.value, 1 if found == 1 else 0)

    def find_spot(
        self, size: int, min_pixels: int, near: Point = (0, 0), color: Color = ANY_COLOR, shade: int = 0
    ) -> SearchResult:
        """The ``size`` x ``size`` spot nearest to ``near`` holding at least ``min_pixels`` matching pixels.

        Matching: ``color`` or any listed colour, each channel within ``shade``; excluded areas of
        the slot's window do not count. The point is the centre of gravity of the matching pixels
        around the spot; ``count`` is the spot's count (the best count when nothing was found).
        """
        n, x, y = _ints(min_pixels, *near)
        with self._calls.lock:
            found = self._raw.GenericColorSearch(
                to_s32(size), ctypes.byref(n), ctypes.byref(x), ctypes.byref(y), to_s32(to_color(color)),
                to_s32(shade), self.number,
            )
        return SearchResult(found == 1, x.value, y.value, n.value)

    def find_spot_progressive(
        self,
        size: int,
        min_pixels: int,
        opt_pixels: int,
        near: Point = (0, 0),
        color: Color = ANY_COLOR,
        shade: int = 0,
    ) -> SearchResult:
        """``ProgressiveSearch``: an exact spot search first, then one with ``shade``.

        Found when the reported spot holds more than ``min_pixels`` pixels; ``opt_pixels`` is the
        count each search tries to reach.
        """
        n, x, y = _ints(min_pixels, *near)
        with self._calls.lock:
            found = self._raw.ProgressiveSearch(
                to_s32(size), ctypes.byref(n), to_s32(opt_pixels), ctypes.byref(x), ctypes.byref(y),
                to_s32(to_color(color)), to_s32(shade), self.number,
            )
        return SearchResult(found == 1, x.value, y.value, n.value)

    def find_image(
        self,
        image: Union[int, "Snapshot"],
        near: Point = (0, 0),
        shade: int = 0,
        trans_color: Color = -1,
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
        number = _number(image)
        x, y = _ints(*near)
        with self._calls.lock:
            found = self._raw.ImageSearch(
                number, ctypes.byref(x), ctypes.byref(y), to_s32(shade), to_s32(to_color(trans_color), "trans_color"),
                to_s32(max_misses), self.number,
            )
        return SearchResult(found == 1, x.value, y.value, 1 if found == 1 else 0)

    # Every match at once

    def _records(self, record: Any, fields: int, limit: Optional[int], call: str, hint: str, *args: int) -> List[Any]:
        # The library returns how many records exist, which may be more than it had room for.
        export = getattr(self._raw, call)
        limit = _limit(limit)
        room = _FIRST_ROOM if limit is None else min(limit, _FIRST_ROOM)
        with self._calls.lock:
            self._calls.begin()
            while True:
                out = (ctypes.c_int * (fields * room))() if room else None
                found = export(*args, room, out)
                if found < 0:
                    raise self._calls.failure(f"{call}({', '.join(map(str, args))})", hint)
                wanted = found if limit is None else min(found, limit)
                if wanted <= room:
                    break
                room = wanted
        values = out[: fields * wanted] if out is not None else []
        return [record(*values[i : i + fields]) for i in range(0, len(values), fields)]

    def find_all_images(
        self,
        image: Union[int, "Snapshot"],
        near: Point = (0, 0),
        shade: int = 0,
        trans_color: Color = -1,
        max_misses: int = 0,
        limit: Optional[int] = None,
    ) -> List[ImageMatch]:
        """Every placement of the picture in slot ``image`` that ``find_image`` would accept, nearest to
        ``near`` first: ``ImageMatch(x, y, misses)`` records, at most ``limit`` of them (None: all).

        Overlapping placements are one object: the one with the fewest misses (then the nearest, then
        the first in row order) stands for it. Raises VeskarError for an empty slot, a negative
        ``shade`` or ``max_misses``, or a picture larger than this slot.
        """
        x, y = (to_s32(v) for v in near)
        return self._records(
            ImageMatch, 3, limit, "ImageSearchAll",
            "an empty slot, a negative shade or max_misses, or a picture larger than the snapshot",
            _number(image), x, y, to_s32(shade, "shade"), to_s32(to_color(trans_color, "trans_color"), "trans_color"),
            to_s32(max_misses, "max_misses"), self.number,
        )

    def find_all_spots(
        self,
        size: int,
        count: int,
        color: Color = ANY_COLOR,
        shade: int = 0,
        near: Point = (0, 0),
        limit: Optional[int] = None,
    ) -> List[Spot]:
        """Every ``size`` x ``size`` spot holding at least ``count`` matching pixels (``color`` or any
        listed colour, each channel within ``shade``), nearest to ``near`` first: ``Spot(x, y, pixels)``
        records, (x, y) as ``find_spot`` reports that spot, at most ``limit`` of them (None: all).

        Overlapping spots are one object: the one with the most pixels (then the nearest, then the
        first in row order) stands for it. Raises VeskarError for an empty slot or a ``size`` below 1.
        """
        x, y = (to_s32(v) for v in near)
        return self._records(
            Spot, 3, limit, "GenericColorSearchAll", "an empty slot, or a size below 1",
            to_s32(size, "size"), to_s32(count, "count"), x, y, to_s32(to_color(color)), to_s32(shade, "shade"),
            self.number,
        )

    def regions(
        self, color: Color = ANY_COLOR, shade: int = 0, min_pixels: int = 1, limit: Optional[int] = None
    ) -> List[Region]:
        """The 8-connected regions of the pixels of ``color`` (or of any listed colour, each channel within
        ``shade``; excluded pixels do not match) holding at least ``min_pixels`` pixels, largest first:
        ``Region(left, top, right, bottom, pixels)`` records, at most ``limit`` of them (None: all).
        Raises VeskarError for an empty slot."""
        return self._records(
            Region, 5, limit, "ColorRegions", "the slot is empty",
            to_s32(to_color(color)), to_s32(shade, "shade"), to_s32(min_pixels, "min_pixels"), self.number,
        )

    def changed_regions(
        self, other: Union[int, "Snapshot"], gap: int = 0, min_pixels: int = 1, limit: Optional[int] = None
    ) -> List[Region]:
        """The regions of the pixels that differ from ``other`` (those ``localize_changes`` counts),
        largest first: changed pixels at most ``gap + 1`` apart on both axes share a region. Regions of
        at least ``min_pixels`` changed pixels, at most ``limit`` of them (None: all). Raises VeskarError
        for an empty slot, slots of different areas or windows, or a negative ``gap``."""
        return self._records(
            Region, 5, limit, "ChangedRegions", "an empty slot, slots of different areas, or a negative gap",
            self.number, _number(other), to_s32(gap, "gap"), to_s32(min_pixels, "min_pixels"),
        )

    def image_misses(
        self, image: Union[int, "Snapshot"], at: Point, shade: int = 0, trans_color: Color = -1
    ) -> int:
        """The misses of the picture in slot ``image`` placed with its top-left corner at window point
        ``at``, by ``find_image``'s rules: 0 is a perfect match. Raises VeskarError for an empty slot, a
        negative ``shade``, or a placement not wholly inside this slot."""
        number = _number(image)
        x, y = (to_s32(v) for v in at)
        shade = to_s32(shade, "shade")
        trans = to_s32(to_color(trans_color, "trans_color"), "trans_color")
        with self._calls.lock:
            self._calls.begin()
            misses = self._raw.ImageMisses(number, x, y, shade, trans, self.number)
            if misses < 0:
                raise self._calls.failure(
                    f"ImageMisses({number}, {x}, {y}, {shade}, {trans}, {self.number})",
                    "an empty slot, a negative shade, or a placement outside the snapshot",
                )
        return int(misses)

    def count_color(self, color: Color, shade: int = 0) -> int:
        """The number of pixels of ``color`` (each channel within ``shade``). The colour list is not supported."""
        color = to_s32(to_color(color))
        if color == ANY_COLOR:  # also 0xFFFFFFFF, the same 32 bits
            raise ValueError("count_color takes one colour; the colour list (ANY_COLOR) is not supported")
        with self._calls.lock:
            return int(self._raw.ColorCount(color, self.number, to_s32(shade)))

    def _circle(self, function: Any, near: Point, strict: bool) -> SearchResult:
        x, y = _ints(*near)
        with self._calls.lock:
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
        with self._calls.lock:
            return self._raw.HasChanged(self.number, _number(other)) == 1

    def localize_changes(self, other: Union[int, "Snapshot"]) -> Changes:
        """The rectangle and count of the pixels that differ (same rectangle and window), outside excluded areas."""
        out = _ints(0, 0, 0, 0, 0)
        with self._calls.lock:
            changed = self._raw.LocalizeChanges(self.number, _number(other), *(ctypes.byref(v) for v in out))
        return Changes(changed == 1, *(v.value for v in out))

    def keep_changes(self, other: Union[int, "Snapshot"]) -> int:
        """Rewrites this slot into the difference with ``other``: equal pixels become 0, changed ones
        take ``other``'s value. Returns the number of changed pixels."""
        with self._calls.lock:
            return int(self._raw.KeepChanges(self.number, _number(other)))

    def keep_color(self, color: Color = ANY_COLOR, shade: int = 0) -> int:
        """Sets every pixel that does not match to 0; returns the number of pixels kept."""
        with self._calls.lock:
            return int(self._raw.KeepColor(self.number, to_s32(to_color(color)), to_s32(shade)))

    # Image output

    def _save(self, export: str, extension: str, name: PathLike, overwrite: bool, *more: int) -> str:
        # The savers' shared body. The library never overwrites: it writes a free name (base2.png), which
        # then replaces the wanted file in one step, so the old file stays whole until the new one is.
        base = os.fsdecode(os.fspath(name))
        if base.lower().endswith(extension):
            base = base[: -len(extension)]
        with self._calls.lock:
            self._calls.begin()
            if not getattr(self._raw, export)(self.number, encode_file_name(base), *more):
                raise self._calls.failure(
                    f"{export}({self.number}, {base!r})", "empty slot, or the file cannot be created"
                )
            written = decode_file_name(self._raw.GetLastFileName())
        wanted = base + extension
        if overwrite and written != wanted:
            os.replace(written, wanted)
            return wanted
        return written

    def save_bmp(self, name: PathLike, overwrite: bool = True) -> str:
        """Writes ``name``.bmp (the extension is added when missing) and returns the name written.

        ``overwrite=False`` keeps an existing file and writes ``name``2.bmp, 3, ... instead (the
        library's own rule). Raises VeskarError for an empty slot or a file that cannot be created.
        """
        return self._save("SaveBMP", ".bmp", name, overwrite)

    def save_jpg(self, name: PathLike, quality: int = 90, overwrite: bool = True) -> str:
        """Writes ``name``.jpg at the encoder quality ``quality`` (0 to 100), like ``save_bmp``."""
        return self._save("SaveJPG", ".jpg", name, overwrite, to_s32(quality))

    def save_png(self, name: PathLike, overwrite: bool = True) -> str:
        """Writes ``name``.png like ``save_bmp``, lossless at the slot's size: pixels with top byte 0x01
        get alpha 0, every other pixel is opaque."""
        return self._save("SavePNG", ".png", name, overwrite)

    def draw(self) -> None:
        """Paints the snapshot back onto the window part it was captured from."""
        with self._calls.lock:
            self._calls.begin()
            if self._raw.DrawSnapShot(self.number):
                return
            raise self._calls.failure(f"DrawSnapShot({self.number})", "empty slot")


# The top byte as Pillow's alpha: 1 is transparent, every other value opaque.
_TOP_TO_ALPHA = bytes([255, 0] + [255] * 254)
