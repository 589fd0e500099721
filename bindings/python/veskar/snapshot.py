"""One snapshot slot: capturing and loading into it, its pixels out (NumPy, Pillow, bytes), the
searches, comparisons and savers. The library owns the pixels; the slot's rectangle is asked of the
library each time, so nothing here goes stale when ``raw`` fills a slot."""
from __future__ import annotations

import ctypes
import os
import weakref
from typing import TYPE_CHECKING, Any, Dict, List, NamedTuple, Optional, Tuple, Union

from ._calls import calls_of
from ._files import PathLike, decode_file_name, encode_file_name
from ._frames import rows_of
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


# The first call of a search that answers with every match has room for as many records as the
# slot's size allows (the bound each search gives), so no answer needs a second scan. With NumPy the
# room is numpy.empty, whose pages are only touched as records are written, so a large bound costs
# nothing; without it a ctypes array is zeroed, so the room is capped and a longer answer costs the
# second scan that a count-only first pass would cost anyway.
_ROOM_WITHOUT_NUMPY = 65536
# Past 4 Mi records (64 MiB of room for records of 4 ints) an answer is pathological (a uniform
# screen where every placement of every picture matches): its room is not reserved ahead.
_ROOM_AT_MOST = 1 << 22


class _Kind:
    """The record of one search: its fields (all int32) and the tuple each record becomes."""

    def __init__(self, record: Any, fields: Tuple[str, ...]) -> None:
        self.record = record
        self.fields = fields

    def dtype(self) -> Any:
        import numpy  # noqa: PLC0415 - optional dependency

        return numpy.dtype([(name, "<i4") for name in self.fields])


_IMAGE_MATCH = _Kind(ImageMatch, ("x", "y", "misses"))
class _SetRecord(NamedTuple):
    # A record of the set search before it becomes an ImageMatch with its picture's name.
    x: int
    y: int
    misses: int
    index: int


_SET_MATCH = _Kind(_SetRecord, ("x", "y", "misses", "index"))
_SPOT = _Kind(Spot, ("x", "y", "pixels"))
_REGION = _Kind(Region, ("left", "top", "right", "bottom", "pixels"))


def _room(count: int) -> Tuple[Any, Any]:
    # Room for `count` int32 values: the object and the pointer the export writes through.
    try:
        import numpy  # noqa: PLC0415 - optional dependency
    except ImportError:
        out = (ctypes.c_int * count)()
        return out, out
    out = numpy.empty(count, dtype=numpy.int32)
    return out, out.ctypes.data_as(ctypes.POINTER(ctypes.c_int))


def _misses_allowed(max_misses: Union[int, float], counted: int) -> int:
    # A count as given; a float is a fraction of the pixels that count (0.05: 5 % may differ).
    if isinstance(max_misses, float):
        if not 0.0 <= max_misses <= 1.0:
            raise ValueError(f"max_misses {max_misses} as a fraction must be within 0.0 and 1.0")
        return int(max_misses * counted + 1e-9)
    return to_s32(max_misses, "max_misses")


class Snapshot:
    """One of the library's 1024 snapshot slots. Get it from ``Library.snapshot``, ``capture``,
    ``load_image`` or ``put``; two handles of one slot are equal.

    Points are window coordinates of the slot (the coordinates of the rectangle it was captured
    from); arrays and bytes are snapshot-relative (row 0 is the rectangle's top). Results that cannot
    tell an error from an empty finding (searches, counts) return "not found" or 0 for an empty slot
    too; the library's trace says which.
    """

    def __init__(self, library: "Library", number: Optional[int] = None) -> None:
        self.library = library
        self._calls = calls_of(library)
        if number is None:
            # A slot of the binding's choice, held by this object until it is closed or collected.
            with self._calls.lock:
                self.number = self._calls.slots.take(self)
            self._release = weakref.finalize(self, _give_back, self._calls, self.number)
        else:
            self.number = check_slot(number)
            self._release = None

    def __repr__(self) -> str:
        # No call into the library: an empty slot would trace an error.
        held = " (held)" if self._release is not None and self._release.alive else ""
        return f"<veskar.Snapshot {self.number}{held}>"

    def close(self) -> None:
        """Gives the slot back when the binding chose it (``capture``, ``load_image``, ``put`` or ``crop``
        without a number); the binding may then fill it for another object, so this handle must not be
        used any more. Nothing happens for a numbered slot. Collection and ``with`` do the same."""
        if self._release is not None:
            self._release()

    def __enter__(self) -> "Snapshot":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def _filling(self) -> None:
        # Under the lock, before a call fills this slot: refused when another object holds it.
        self._calls.slots.writing(self.number, by=self)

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
            self._filling()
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
            self._filling()
            self._calls.begin()
            if self._raw.LoadSnapShot(encode_file_name(path), self.number) != 1:
                raise self._calls.failure(
                    f"LoadSnapShot({os.fspath(path)!r}, {self.number})",
                    "missing, unknown, broken or too large picture file",
                )
        return self

    def put(self, frame: Any, order: str = "RGB") -> "Snapshot":
        """Copies a NumPy array or Pillow image into this slot; see ``Library.put``."""
        rows = rows_of(frame, order)
        with self._calls.lock:
            self._filling()
            self._calls.begin()
            if self._raw.PutSnapShot(rows.address, rows.width, rows.height, rows.stride, self.number) != 1:
                raise self._calls.failure(
                    f"PutSnapShot({rows.width} x {rows.height}, {self.number})", "too large for a slot, or no memory"
                )
        return self

    def _into(self, dest: Union[None, int, "Snapshot"]) -> "Snapshot":
        # The handle a copy goes into: a Snapshot, a number, or a slot of the binding's choice (None).
        if dest is None:
            return Snapshot(self.library)
        target = dest if isinstance(dest, Snapshot) else Snapshot(self.library, check_slot(dest))
        target._filling()
        return target

    def duplicate(self, dest: Union[None, int, "Snapshot"] = None) -> "Snapshot":
        """Copies this slot (pixels, rectangle, window) into slot ``dest`` (None: a slot of the binding's
        choice, given back with the object) and returns its handle."""
        with self._calls.lock:
            target = self._into(dest)
            self._calls.begin()
            if not self._raw.DuplicateSnapShot(self.number, target.number):
                if dest is None:
                    target.close()
                raise self._calls.failure(
                    f"DuplicateSnapShot({self.number}, {target.number})", "empty source or no memory"
                )
        return target

    def crop(self, rect: Tuple[int, int, int, int], dest: Union[None, int, "Snapshot"] = None) -> "Snapshot":
        """Copies (left, top, right, bottom), inclusive and in this slot's window coordinates, into slot ``dest``
        (None: a slot of the binding's choice, given back when the copy is closed or collected).

        The copy keeps this slot's window and takes the rectangle as its own, so searches in it report
        window coordinates; ``dest`` may be this slot. Raises VeskarError when the rectangle is not
        inside this slot or either slot is empty.
        """
        left, top, right, bottom = (to_s32(v) for v in rect)
        with self._calls.lock:
            target = self._into(dest)
            self._calls.begin()
            if self._raw.CropSnapShot(self.number, left, top, right, bottom, target.number) != 1:
                if dest is None:
                    target.close()
                raise self._calls.failure(
                    f"CropSnapShot({self.number}, {left}, {top}, {right}, {bottom}, {target.number})",
                    "the rectangle is not inside the slot, or the slot is empty",
                )
        return target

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

    def to_numpy(self, order: str = "BGRA", copy: bool = True) -> Any:
        """The pixels as a NumPy array of its own: (H, W, 4) uint8 for ``order`` "BGRA" (the default,
        OpenCV's) or "RGBA" (Pillow's), (H, W, 3) for "BGR" or "RGB". The fourth channel is alpha, as
        in every other imaging library: 255 for a plain pixel, 0 for a transparent one (top byte 1).
        The raw top byte stays reachable through ``array()`` (uint32). Needs NumPy.

        ``copy=False`` (with "BGRA" only) gives instead a writable view of the slot's own memory,
        whose fourth channel is the raw top byte (0 for captured pixels, 1 for transparent ones), with
        ``pixels()``'s lifetime: **valid only until the slot is filled again or the library is
        unloaded**.
        """
        import numpy  # noqa: PLC0415 - optional dependency

        if order not in _ORDERS:
            raise ValueError(f"order must be one of {', '.join(_ORDERS)}, not {order!r}")
        buffer, rect = self._buffer()
        raw = numpy.frombuffer(buffer, dtype=numpy.uint8).reshape(rect.height, rect.width, 4)
        if not copy:
            if order != "BGRA":
                raise ValueError("copy=False gives the slot's own memory, which is in BGRA order only")
            return raw
        if order in ("BGR", "RGB"):
            channels = raw[..., :3] if order == "BGR" else raw[..., 2::-1]
            return numpy.ascontiguousarray(channels)
        # Alpha: 255 for every pixel, then 0 where the top byte says transparent (1). As whole 32-bit
        # values: one pass, where channel by channel NumPy would stride over the bytes several times.
        # (Boolean indexing would be ten times slower where many pixels are transparent.)
        values = raw.view(numpy.uint32)
        own = numpy.bitwise_or(values, numpy.uint32(0xFF000000))
        if values.max() >= 0x01000000:  # some top byte is set: a capture has none
            transparent = (values & numpy.uint32(0xFF000000)) == numpy.uint32(0x01000000)
            own -= transparent.view(numpy.uint8) * numpy.uint32(0xFF000000)
        if order == "RGBA":  # red and blue trade places, as whole values again
            own = (own & numpy.uint32(0xFF00FF00)) | ((own >> 16) & numpy.uint32(0xFF)) | ((own & numpy.uint32(0xFF)) << 16)
        return own.view(numpy.uint8)

    def array(self) -> Any:
        """The pixels as an (H, W) uint32 NumPy view of the slot's own buffer (0x00RRGGBB values); needs
        NumPy. **Valid only until the slot is filled again or the library is unloaded.**"""
        import numpy  # noqa: PLC0415 - optional dependency

        buffer, rect = self._buffer()
        return numpy.frombuffer(buffer, dtype=numpy.uint32).reshape(rect.height, rect.width)

    @property
    def __array_interface__(self) -> Dict[str, Any]:
        """``numpy.asarray(snap)`` gives ``to_numpy()``: a copy, (H, W, 4) uint8 BGRA with alpha, as
        python-mss's screenshots do."""
        own = self.to_numpy()
        return {"version": 3, "shape": own.shape, "typestr": "|u1", "data": own}

    def to_pil(self) -> Any:
        """A Pillow image of the pixels (a copy): RGB, or RGBA when the slot holds transparent pixels
        (top byte 1, alpha 0; every other pixel opaque). Needs Pillow."""
        from PIL import Image  # noqa: PLC0415 - optional dependency

        buffer, rect = self._buffer()
        size = (rect.width, rect.height)
        # BGRX and BGRA are no modes Pillow maps: frombuffer decodes into an image of its own, straight
        # from the slot, with no intermediate bytes (a large copy more is slow where pages fault slowly).
        if not _has_transparent(buffer, size):
            return Image.frombuffer("RGB", size, buffer, "raw", "BGRX", 0, 1)
        if _has_numpy():
            return Image.frombuffer("RGBA", size, self.to_numpy(), "raw", "BGRA", 0, 1)
        data = bytearray(ctypes.string_at(ctypes.addressof(buffer), ctypes.sizeof(buffer)))
        data[3::4] = data[3::4].translate(_TOP_TO_ALPHA)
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
        max_misses: Union[int, float] = 0,
    ) -> SearchResult:
        """Where the picture held in slot ``image`` appears in this slot, nearest to ``near``.

        A placement matches when at most ``max_misses`` of the picture's counted pixels fail: each
        channel within ``shade`` (0: all 32 bits equal), never on an excluded pixel. Pixels of
        ``trans_color`` (-1: none) and transparent pixels (top byte 1) do not count. ``x``, ``y``
        are the match's top-left corner in window coordinates (``near`` when not found); ``count``
        is 1 when found. ``max_misses`` as a float is a fraction of the pixels that count (``0.05``:
        5 % may differ). Bad input (an empty slot, a picture larger than this slot, a negative
        ``shade`` or ``max_misses``) is reported as not found, with a traced error.
        """
        number = _number(image)
        x, y = _ints(*near)
        trans = to_s32(to_color(trans_color, "trans_color"), "trans_color")
        with self._calls.lock:
            if isinstance(max_misses, float):
                max_misses = _misses_allowed(max_misses, self._counted(Snapshot(self.library, number), trans))
            found = self._raw.ImageSearch(
                number, ctypes.byref(x), ctypes.byref(y), to_s32(shade), trans, to_s32(max_misses), self.number,
            )
        return SearchResult(found == 1, x.value, y.value, 1 if found == 1 else 0)

    # Every match at once

    def _size(self) -> Optional[Tuple[int, int]]:
        # (width, height) of the slot, or None when it is empty (the search then says so itself).
        out = _ints(0, 0, 0, 0)
        if self._raw.GetSnapShotRect(self.number, *(ctypes.byref(v) for v in out)) != 1:
            return None
        left, top, right, bottom = (v.value for v in out)
        return right - left + 1, bottom - top + 1

    def _records(
        self,
        kind: _Kind,
        limit: Optional[int],
        count: bool,
        as_array: bool,
        bound: Any,
        call: str,
        hint: str,
        *args: int,
    ) -> Any:
        """Calls a search that answers with every match: the number of records for ``count`` (or a
        ``limit`` of 0), a NumPy structured array for ``as_array``, else a list of ``kind``'s records.
        ``bound(width, height)`` is the most records the search can answer for a slot of that size."""
        export = getattr(self._raw, call)
        limit = _limit(limit)
        fields = len(kind.fields)
        if as_array and count:
            raise ValueError("count=True answers a number; as_array=True asks for records")
        with self._calls.lock:
            if count or limit == 0:
                self._calls.begin()
                found = export(*args, 0, None)
                if found < 0:
                    raise self._calls.failure(f"{call}({', '.join(map(str, args))})", hint)
                return int(found)
            size = self._size()
            most = max(1, int(bound(*size))) if size is not None else 1
            room = min(most if limit is None else min(limit, most), _ROOM_AT_MOST)
            if not _has_numpy():
                room = min(room, _ROOM_WITHOUT_NUMPY)
            self._calls.begin()
            while True:
                out, pointer = _room(fields * room)
                found = export(*args, room, pointer)
                if found < 0:
                    raise self._calls.failure(f"{call}({', '.join(map(str, args))})", hint)
                wanted = found if limit is None else min(found, limit)
                if wanted <= room:
                    break
                room = wanted  # only past the bound without NumPy
        if as_array:
            import numpy  # noqa: PLC0415 - optional dependency

            return numpy.frombuffer(out, dtype=numpy.int32, count=fields * wanted).view(kind.dtype()).copy()
        values = out[: fields * wanted]
        values = values.tolist() if hasattr(values, "tolist") else list(values)
        return [kind.record(*values[i : i + fields]) for i in range(0, len(values), fields)]

    def _counted(self, image: "Snapshot", trans: int) -> int:
        # The pixels of a picture that count in a search: not transparent (top byte 1), not of the
        # ignored colour (-1: none) in all 32 bits.
        buffer, _ = image._buffer()
        try:
            import numpy  # noqa: PLC0415 - optional dependency
        except ImportError:
            values = memoryview(buffer).cast("B").cast("I")
            return sum(1 for v in values if v >> 24 != 1 and (trans == -1 or v != trans & 0xFFFFFFFF))
        values = numpy.frombuffer(buffer, dtype=numpy.uint32)
        cares = (values >> 24) != 1
        if trans != -1:
            cares &= values != (trans & 0xFFFFFFFF)
        return int(cares.sum())

    def find_all_images(
        self,
        image: Union[int, "Snapshot"],
        near: Point = (0, 0),
        shade: int = 0,
        trans_color: Color = -1,
        max_misses: Union[int, float] = 0,
        limit: Optional[int] = None,
        overlap: bool = False,
        count: bool = False,
        as_array: bool = False,
    ) -> Any:
        """Every placement of the picture in slot ``image`` that ``find_image`` would accept, nearest to
        ``near`` first: ``ImageMatch(x, y, misses)`` records (each with its ``score``), at most ``limit``
        of them (None: all).

        Overlapping placements are one object: the one with the fewest misses (then the nearest, then
        the first in row order) stands for it; ``overlap=True`` keeps every placement (pictures cut
        with their shared grid lines touch, and would hide one another). ``count=True`` (or
        ``limit=0``) answers how many there are, with no records; ``as_array=True`` a NumPy
        structured array (fields x, y, misses), with no Python object per record. Raises VeskarError
        for an empty slot, a negative ``shade`` or ``max_misses``, or a picture larger than this slot.
        """
        x, y = (to_s32(v) for v in near)
        number = _number(image)
        picture = Snapshot(self.library, number)
        trans = to_s32(to_color(trans_color, "trans_color"), "trans_color")
        shade = to_s32(shade, "shade")
        with self._calls.lock:
            size = picture._size()
            counted = self._counted(picture, trans) if size is not None else 0
            misses = _misses_allowed(max_misses, counted)
            hint = "an empty slot, a negative shade or max_misses, or a picture larger than the snapshot"
            w, h = size or (1, 1)
            if overlap:
                found = self._records(
                    _SET_MATCH, limit, count, as_array, lambda W, H: max(W - w + 1, 1) * max(H - h + 1, 1),
                    "ImageSetSearchAll", hint, _int_array([number]), 1, x, y, shade, trans, misses, 1, self.number,
                )
                if not count and limit != 0 and not as_array:
                    found = [ImageMatch(m.x, m.y, m.misses) for m in found]
            else:
                found = self._records(
                    _IMAGE_MATCH, limit, count, as_array, lambda W, H: (W // w) * (H // h), "ImageSearchAll", hint,
                    number, x, y, shade, trans, misses, self.number,
                )
        if isinstance(found, list):
            for m in found:
                m.score = 1.0 - m.misses / counted if counted else 1.0
        return found

    def find_all(
        self,
        pictures: Any,
        near: Point = (0, 0),
        shade: int = 0,
        trans_color: Color = -1,
        max_misses: Union[int, float] = 0,
        limit: Optional[int] = None,
        overlap: bool = False,
        count: bool = False,
        as_array: bool = False,
    ) -> Any:
        """Every placement of every picture of ``pictures`` (a ``PictureSet``) in one search, nearest to
        ``near`` first: ``ImageMatch(x, y, misses)`` records whose ``name`` is the picture's name in the
        set and whose ``score`` is 1 - misses / its pixels that count. The pictures' rules are
        ``find_image``'s; ``max_misses`` as a float is a fraction of each picture's own pixels.

        Overlapping placements are one object across the set: the fewest misses, then the earlier
        picture, then the nearest, then the first in row order stands for it; ``overlap=True`` keeps
        every placement. ``limit``, ``count`` and ``as_array`` (fields x, y, misses, index) as for
        ``find_all_images``. Raises VeskarError for an empty slot, a negative ``shade`` or
        ``max_misses``."""
        x, y = (to_s32(v) for v in near)
        trans = to_s32(to_color(trans_color, "trans_color"), "trans_color")
        shade = to_s32(shade, "shade")
        snaps = list(pictures.snapshots)
        numbers = [s.number for s in snaps]
        hint = "an empty slot, a negative shade or max_misses"
        with self._calls.lock:
            sizes = [s._size() for s in snaps]
            counted = [self._counted(s, trans) if size else 0 for s, size in zip(snaps, sizes)]
            allowed = [_misses_allowed(max_misses, c) for c in counted]
            smallest = min((w * h for w, h in (z for z in sizes if z)), default=1)
            one = len(set(allowed)) == 1
            # Misses allowed per picture (a fraction of pictures of different counts) cannot be one
            # argument: every placement is asked with the largest, then each picture's own allowance
            # and the one-object rule are applied here.
            flags = 1 if overlap or not one else 0
            bound = (lambda W, H: W * H * len(numbers)) if flags else (lambda W, H: max(W * H // smallest, 1))
            want_count = count and one
            found = self._records(
                _SET_MATCH, None if not one else limit, want_count, as_array and one, bound, "ImageSetSearchAll",
                hint, _int_array(numbers), len(numbers), x, y, shade, trans, max(allowed), flags, self.number,
            )
        if want_count or (as_array and one):
            return found
        if not one:
            found = [m for m in found if m.misses <= allowed[m.index]]
            if not overlap:
                found = _keep_apart(found, sizes)
            if limit is not None:
                found = found[: _limit(limit)]
            if count:
                return len(found)
            if as_array:
                import numpy  # noqa: PLC0415 - optional dependency

                return numpy.array([tuple(m) for m in found], dtype=_SET_MATCH.dtype())
        names = pictures.names
        return [
            ImageMatch(m.x, m.y, m.misses, 1.0 - m.misses / counted[m.index] if counted[m.index] else 1.0, names[m.index])
            for m in found
        ]

    def read_grid(
        self,
        pictures: Any,
        origin: Point,
        cell: Tuple[int, int],
        shape: Tuple[int, int],
        shade: int = 0,
        trans_color: Color = -1,
        max_misses: Union[int, float] = 0,
    ) -> Any:
        """A regular grid read in one search: the name of the picture of ``pictures`` (a ``PictureSet``)
        found at each cell, None where none is. Cell (row, column) has its top-left corner at
        ``origin`` + (column * cell width, row * cell height), window coordinates; ``shape`` is (rows,
        columns). A picture counts for a cell only placed exactly there; where several match, the
        fewest misses, then the earlier picture wins. Answers a NumPy array of objects (shape
        ``shape``), or a list of rows without NumPy."""
        rows, cols = (to_s32(v, "shape") for v in shape)
        step_x, step_y = (to_s32(v, "cell") for v in cell)
        left, top = (to_s32(v, "origin") for v in origin)
        if rows < 1 or cols < 1 or step_x < 1 or step_y < 1:
            raise ValueError(f"shape {shape} and cell {cell} must be positive")
        found = self.find_all(pictures, (left, top), shade, trans_color, max_misses, overlap=True, as_array=True) \
            if _has_numpy() else None
        if found is None:
            grid: List[List[Any]] = [[None] * cols for _ in range(rows)]
            best: Dict[Tuple[int, int], Tuple[int, int]] = {}
            for m in self.find_all(pictures, (left, top), shade, trans_color, max_misses, overlap=True):
                index = pictures.names.index(m.name)
                dx, dy = m.x - left, m.y - top
                if dx % step_x or dy % step_y:
                    continue
                r, c = dy // step_y, dx // step_x
                if 0 <= r < rows and 0 <= c < cols and (m.misses, index) < best.get((r, c), (1 << 62, 0)):
                    best[(r, c)] = (m.misses, index)
                    grid[r][c] = m.name
            return grid
        import numpy  # noqa: PLC0415 - optional dependency

        dx, dy = found["x"] - left, found["y"] - top
        on = (dx % step_x == 0) & (dy % step_y == 0) & (dx >= 0) & (dy >= 0)
        r, c = dy // step_y, dx // step_x
        on &= (r < rows) & (c < cols)
        r, c, misses, index = r[on], c[on], found["misses"][on], found["index"][on]
        # The best match of each cell: sorted by misses then index, the first of each cell wins.
        order = numpy.lexsort((index, misses))
        cells = (r * cols + c)[order]
        first = numpy.unique(cells, return_index=True)[1]
        names = numpy.empty(len(pictures.names) + 1, dtype=object)
        names[:-1] = pictures.names
        names[-1] = None
        picked = numpy.full(rows * cols, len(pictures.names), dtype=numpy.int64)
        picked[cells[first]] = index[order][first]
        return names[picked].reshape(rows, cols)

    def mask(self, color: Color = ANY_COLOR, shade: int = 0) -> Any:
        """The pixels that match ``color`` (or any listed colour, each channel within ``shade``; excluded
        pixels never match) as an (H, W) ``bool`` NumPy array, through one call of the library: black
        pixels are told from the rest, unlike ``keep_color``'s answer. Needs NumPy; raises VeskarError
        for an empty slot."""
        import numpy  # noqa: PLC0415 - optional dependency

        color = to_s32(to_color(color))
        shade = to_s32(shade, "shade")
        with self._calls.lock:
            size = self._size()
            width, height = size or (1, 1)
            out = numpy.empty((height, width), dtype=numpy.uint8)
            self._calls.begin()
            if self._raw.ColorMask(color, shade, self.number, out.ctypes.data, width) < 0:
                raise self._calls.failure(f"ColorMask({color:#x}, {shade}, {self.number})", "the slot is empty")
        return out.view(bool)

    def find_all_spots(
        self,
        size: int,
        min_pixels: int,
        near: Point = (0, 0),
        color: Color = ANY_COLOR,
        shade: int = 0,
        limit: Optional[int] = None,
        count: bool = False,
        as_array: bool = False,
    ) -> Any:
        """Every ``size`` x ``size`` spot holding at least ``min_pixels`` matching pixels (``color`` or any
        listed colour, each channel within ``shade``), nearest to ``near`` first: ``Spot(x, y, pixels)``
        records, (x, y) as ``find_spot`` reports that spot, at most ``limit`` of them (None: all). The
        arguments come in ``find_spot``'s order.

        Overlapping spots are one object: the one with the most pixels (then the nearest, then the
        first in row order) stands for it. ``count=True`` (or ``limit=0``) answers how many there are;
        ``as_array=True`` a NumPy structured array (x, y, pixels). Raises VeskarError for an empty slot
        or a ``size`` below 1.
        """
        if isinstance(count, int) and not isinstance(count, bool):
            raise TypeError("count is True or False (count only); the least number of pixels is min_pixels")
        x, y = (to_s32(v) for v in near)
        size = to_s32(size, "size")
        side = max(size, 1)
        return self._records(
            _SPOT, limit, count, as_array, lambda W, H: (W // side + 2) * (H // side + 2), "GenericColorSearchAll",
            "an empty slot, or a size below 1", size, to_s32(min_pixels, "min_pixels"), x, y,
            to_s32(to_color(color)), to_s32(shade, "shade"), self.number,
        )

    def regions(
        self,
        color: Color = ANY_COLOR,
        shade: int = 0,
        min_pixels: int = 1,
        limit: Optional[int] = None,
        count: bool = False,
        as_array: bool = False,
    ) -> Any:
        """The 8-connected regions of the pixels of ``color`` (or of any listed colour, each channel within
        ``shade``; excluded pixels do not match) holding at least ``min_pixels`` pixels, largest first:
        ``Region(left, top, right, bottom, pixels)`` records, at most ``limit`` of them (None: all);
        ``count`` and ``as_array`` as for ``find_all_images``. Raises VeskarError for an empty slot."""
        least = max(to_s32(min_pixels, "min_pixels"), 1)
        return self._records(
            _REGION, limit, count, as_array, lambda W, H: min(W * H // least, ((W + 1) // 2) * ((H + 1) // 2)),
            "ColorRegions", "the slot is empty", to_s32(to_color(color)), to_s32(shade, "shade"),
            to_s32(min_pixels, "min_pixels"), self.number,
        )

    def changed_regions(
        self,
        other: Union[int, "Snapshot"],
        gap: int = 0,
        min_pixels: int = 1,
        limit: Optional[int] = None,
        count: bool = False,
        as_array: bool = False,
    ) -> Any:
        """The regions of the pixels that differ from ``other`` (those ``localize_changes`` counts),
        largest first: changed pixels at most ``gap + 1`` apart on both axes share a region. Regions of
        at least ``min_pixels`` changed pixels, at most ``limit`` of them (None: all); ``count`` and
        ``as_array`` as for ``find_all_images``. Raises VeskarError for an empty slot, slots of different
        areas or windows, or a negative ``gap``."""
        least = max(to_s32(min_pixels, "min_pixels"), 1)
        step = max(to_s32(gap, "gap"), 0) + 2
        return self._records(
            _REGION, limit, count, as_array,
            lambda W, H: min(W * H // least, -(-W // step) * -(-H // step)), "ChangedRegions",
            "an empty slot, slots of different areas, or a negative gap", self.number, _number(other),
            to_s32(gap, "gap"), to_s32(min_pixels, "min_pixels"),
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


def _give_back(calls: Any, number: int) -> None:
    # The finalizer of a slot the binding chose: the number is free for the next object.
    with calls.lock:
        calls.slots.give_back(number)


_ORDERS = ("BGRA", "RGBA", "BGR", "RGB")


def _keep_apart(found: List[Any], sizes: List[Any]) -> List[Any]:
    # The one-object rule over records in answer order (nearest, then row order, then the list's):
    # ranked by misses, then the picture's index, then that order; each kept when it overlaps none
    # kept before it. Answers the kept ones in answer order.
    ranked = sorted(range(len(found)), key=lambda i: (found[i].misses, found[i].index, i))
    side = max(max(w, h) for w, h in (z for z in sizes if z))
    cells: Dict[Tuple[int, int], List[int]] = {}
    kept: List[int] = []
    for i in ranked:
        m = found[i]
        w, h = sizes[m.index]
        cx, cy = m.x // side, m.y // side
        clash = False
        for j in (k for gx in (cx - 1, cx, cx + 1) for gy in (cy - 1, cy, cy + 1) for k in cells.get((gx, gy), ())):
            o = found[j]
            ow, oh = sizes[o.index]
            if m.x < o.x + ow and o.x < m.x + w and m.y < o.y + oh and o.y < m.y + h:
                clash = True
                break
        if not clash:
            cells.setdefault((cx, cy), []).append(i)
            kept.append(i)
    return [found[i] for i in sorted(kept)]


def _int_array(values: List[int]) -> Any:
    return (ctypes.c_int * max(len(values), 1))(*values)


def _has_numpy() -> bool:
    try:
        import numpy  # noqa: F401, PLC0415 - optional dependency
    except ImportError:
        return False
    return True


def _has_transparent(buffer: Any, size: Tuple[int, int]) -> bool:
    # Whether a top byte is 1. A strided slice of a memoryview copies byte by byte (17 ms for a full
    # HD picture, more than Pillow's whole conversion); NumPy compares in under a millisecond, and
    # without it Pillow maps the slot's memory as RGBA (no copy) and gives the top bytes' range.
    try:
        import numpy  # noqa: PLC0415 - optional dependency
    except ImportError:
        from PIL import Image  # noqa: PLC0415

        low, high = Image.frombuffer("RGBA", size, buffer, "raw", "RGBA", 0, 1).getchannel("A").getextrema()
        return low <= 1 <= high
    # Captured pixels all have top byte 0: one pass for the maximum settles them (a fifth of the strided test).
    if numpy.frombuffer(buffer, dtype=numpy.uint32).max() < 0x01000000:
        return False
    return bool((numpy.frombuffer(buffer, dtype=numpy.uint8)[3::4] == 1).any())


# The top byte as Pillow's alpha: 1 is transparent, every other value opaque.
_TOP_TO_ALPHA = bytes([255, 0] + [255] * 254)
