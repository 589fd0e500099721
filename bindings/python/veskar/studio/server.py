"""The studio's server: the pictures held in the library's slots, the searches run on them, and the HTTP
side (loopback only, the Host and Origin checked, a token in every call, files only in the working
folder and never one overwritten unless the page asks for it)."""
from __future__ import annotations

import collections
import ctypes
import errno
import hmac
import http.server
import io
import json
import os
import pathlib
import re
import secrets
import shutil
import socket
import stat
import struct
import sys
import tempfile
import threading
import time
import traceback
import urllib.parse
import zlib
from typing import Any, BinaryIO, Dict, List, Optional, Tuple

import veskar
from veskar.types import ANY_COLOR, MAX_SNAPSHOTS

from . import searches as table
from . import snippets
from .searches import LAST_PICTURE_SLOT, SEARCHES

STATIC = pathlib.Path(__file__).resolve().parent / "static"
# JSON bodies are small (a setup, a search); a picture sent from the page may be a large PNG or BMP.
MAX_JSON = 256 * 1024
MAX_UPLOAD = 64 * 1024 * 1024
PICTURE_SUFFIXES = (".png", ".bmp", ".jpg", ".jpeg", ".gif")
# Files every decoder reads to the same pixels (a JPEG decoder may round differently).
LOSSLESS = (".png", ".bmp", ".gif")
# Names the page may give to what it writes: one file name in the working folder (a browser's download
# names included, "shot (copy).png"), no folder, nothing hidden, short enough for every file system.
WRITABLE_NAME = re.compile(r"^[^/\\\x00-\x1f.][^/\\\x00-\x1f]{0,119}$")
# The two slots the highlight works in; pictures take the slots below them.
SCRATCH, PROBE = MAX_SNAPSHOTS - 1, MAX_SNAPSHOTS - 2
COORDINATE = 1 << 20
# A picture declaring more pixels than this is refused before it is decoded (--max-pixels).
MAX_PIXELS = 64_000_000
# Pictures held at once; the least recently used one gives its slot back beyond this, or beyond twice
# the pixel limit in all.
MAX_HELD = 8
# A request's line, headers and body must arrive within this many seconds; connections beyond the cap
# are answered 503 at once.
TIME_LIMIT = 10.0
MAX_CONNECTIONS = 256


class BadRequest(Exception):
    """A request the studio refuses (400), with the reason shown on the page."""


class LibraryError(Exception):
    """A call the library refused, with its own words (GetLastErrorMsg)."""


def _int(value: Any, what: str, low: int, high: int) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise BadRequest(f"{what} must be an integer, not {json.dumps(value)[:40]}")
    if not low <= value <= high:
        raise BadRequest(f"{what} {value} is out of range ({low} to {high})")
    return value


def _color(value: Any, what: str = "colour") -> int:
    if isinstance(value, str):
        text = value.strip().lstrip("#")
        if not re.fullmatch(r"[0-9A-Fa-f]{6}", text):
            raise BadRequest(f"{what} {value[:20]!r} is not written #RRGGBB")
        return int(text, 16)
    return _int(value, what, 0, 0xFFFFFF)


def check_setup(setup: Any) -> Dict[str, Any]:
    """The page's setup, checked: colours, shade, excluded areas, distance mode and reference point."""
    if not isinstance(setup, dict):
        raise BadRequest("setup must be an object")
    colors = setup.get("colors", [])
    if not isinstance(colors, list) or len(colors) > 1024:
        raise BadRequest("colors must be a list of at most 1024 colours")
    excluded = setup.get("excluded", [])
    if not isinstance(excluded, list) or len(excluded) > 1024:
        raise BadRequest("excluded must be a list of at most 1024 rectangles")
    rects = []
    for rect in excluded:
        if not isinstance(rect, list) or len(rect) != 4:
            raise BadRequest("an excluded area is [left, top, right, bottom]")
        rects.append([_int(v, "an excluded area's side", -COORDINATE, COORDINATE) for v in rect])
    reference = setup.get("reference", [0, 0])
    if not isinstance(reference, list) or len(reference) != 2:
        raise BadRequest("reference must be [x, y]")
    isometric = setup.get("isometric", False)
    if not isinstance(isometric, bool):
        raise BadRequest(f"isometric must be true or false, not {json.dumps(isometric)[:40]}")
    return {
        "colors": [_color(c) for c in colors],
        "shade": _int(setup.get("shade", 0), "shade", 0, 255),
        "excluded": rects,
        "isometric": isometric,
        "reference": [_int(v, "the reference point", -COORDINATE, COORDINATE) for v in reference],
    }


def check_search(search: Any) -> Dict[str, Any]:
    if not isinstance(search, dict):
        raise BadRequest("search must be an object")
    kind = search.get("kind")
    if not isinstance(kind, str) or kind not in SEARCHES:
        raise BadRequest(f"unknown search {json.dumps(kind)[:40]}; the searches are {', '.join(SEARCHES)}")
    checked: Dict[str, Any] = {"kind": kind}
    for param in SEARCHES[kind].params:
        value = search.get(param.name, param.default)
        if param.kind == "color":
            checked[param.name] = _color(value, param.name)
        elif param.kind == "trans" and value != -1:
            checked[param.name] = _color(value, param.name) if isinstance(value, str) \
                else _int(value, param.name, param.low, param.high)
        else:
            checked[param.name] = _int(value, param.name, param.low, param.high)
    if "count" in checked and "size" in checked and checked["count"] > checked["size"] ** 2:
        raise BadRequest(f"count {checked['count']} is more than a {checked['size']} x {checked['size']} spot holds")
    return checked


# The size a picture file declares, read from its header before anything is decoded.

_JPEG_FRAMES = {0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF}


def declared_size(stream: BinaryIO) -> Optional[Tuple[int, int]]:
    """(width, height) as a PNG, GIF, BMP or JPEG header declares it (a GIF's largest frame or its
    screen, whichever is larger); None when the header cannot be read."""
    head = stream.read(32)
    if head.startswith(b"\x89PNG\r\n\x1a\n") and len(head) >= 24 and head[12:16] == b"IHDR":
        return struct.unpack(">II", head[16:24])
    if head[:6] in (b"GIF87a", b"GIF89a") and len(head) >= 13:
        return _gif_size(stream, head)
    if head[:2] == b"BM" and len(head) >= 26:
        header = struct.unpack("<I", head[14:18])[0]
        if header == 12:
            return struct.unpack("<HH", head[18:22])
        width, height = struct.unpack("<ii", head[18:26])
        return abs(width), abs(height)
    if head[:2] == b"\xff\xd8":
        return _jpeg_size(stream)
    return None


def _gif_size(stream: BinaryIO, head: bytes) -> Optional[Tuple[int, int]]:
    width, height = struct.unpack("<HH", head[6:10])
    flags = head[10]
    stream.seek(13 + ((3 << ((flags & 7) + 1)) if flags & 0x80 else 0))
    while True:
        block = stream.read(1)
        if block == b",":
            descriptor = stream.read(9)
            if len(descriptor) < 9:
                return width, height
            left, top, w, h, local = struct.unpack("<HHHHB", descriptor)
            width, height = max(width, left + w), max(height, top + h)
            if local & 0x80:
                stream.seek(3 << ((local & 7) + 1), io.SEEK_CUR)
            stream.read(1)  # the LZW code size
        elif block == b"!":
            stream.read(1)
        else:
            return width, height  # the trailer, or the file's end
        while True:  # sub-blocks up to the empty one
            size = stream.read(1)
            if not size or size == b"\0":
                break
            stream.seek(size[0], io.SEEK_CUR)


def _jpeg_size(stream: BinaryIO) -> Optional[Tuple[int, int]]:
    stream.seek(2)
    while True:
        marker = stream.read(2)
        if len(marker) < 2 or marker[0] != 0xFF:
            return None
        while marker[1] == 0xFF:  # fill bytes
            more = stream.read(1)
            if not more:
                return None
            marker = marker[:1] + more
        if marker[1] in (0x01, 0xD8) or 0xD0 <= marker[1] <= 0xD7:
            continue
        length = stream.read(2)
        if len(length) < 2:
            return None
        if marker[1] in _JPEG_FRAMES:
            frame = stream.read(5)
            if len(frame) < 5:
                return None
            height, width = struct.unpack(">HH", frame[1:5])
            return width, height
        stream.seek(struct.unpack(">H", length)[0] - 2, io.SEEK_CUR)


class Picture:
    """A slot the studio filled: from a file (its name for scripts), a piece cut and saved, or a capture."""

    def __init__(self, slot: int, name: str, kind: str, file: Optional[str] = None, window: Optional[str] = None,
                 pixels: int = 0):
        self.slot, self.name, self.kind, self.file, self.window = slot, name, kind, file, window
        self.handle: Optional[int] = None
        self.pixels = pixels
        self.path: Optional[pathlib.Path] = None

    def source(self) -> Dict[str, Any]:
        return {"file": self.file} if self.file else {"window": self.window}


class Studio:
    """The studio's state over one loaded library. Every method that calls the library holds ``lock``:
    the library keeps one colour list and one set of excluded areas per process."""

    def __init__(self, folder: str, pictures: List[str], window: Optional[str], library: Any = None,
                 max_pixels: int = MAX_PIXELS):
        self.folder = pathlib.Path(folder).resolve()
        if not self.folder.is_dir():
            raise ValueError(f"the working folder {folder!r} is not a folder")
        if max_pixels < 1:
            raise ValueError(f"the pixel limit {max_pixels} must be positive")
        self.max_pixels = max_pixels
        _large_blocks_mapped()
        self.vx = library or veskar.load()
        self.lock = threading.RLock()
        # Least recently used first.
        self.pictures: "collections.OrderedDict[int, Picture]" = collections.OrderedDict()
        self.named: Dict[pathlib.Path, str] = {}
        self.window = window
        self.next_slot = 0
        self.startup_errors: List[str] = []
        # Errors are kept for GetLastErrorMsg and go to standard error; never a box.
        self.vx.set_message_boxes(False)
        self.vx.set_debug_mode(veskar.DebugMode.CONSOLE | veskar.DebugMode.MUTE_INFO | veskar.DebugMode.MUTE_DETAIL
                               | veskar.DebugMode.MUTE_USER)
        for name in pictures:
            path = pathlib.Path(name).resolve()
            self.named[path] = name
        for name in pictures:
            try:
                self.open(name)
            except (BadRequest, LibraryError) as error:
                self.startup_errors.append(f"{name}: {error}")
        if window is not None:
            try:
                self.capture()
            except (BadRequest, LibraryError) as error:
                self.startup_errors.append(f"capture of {window!r}: {error}")

    # Files

    def resolve(self, name: Any) -> pathlib.Path:
        """The path of a file the page names: inside the working folder once every link is followed, or
        one named on the command line."""
        if not isinstance(name, str) or not name or "\0" in name or len(name) > 1024:
            raise BadRequest("a file name is needed")
        given = pathlib.Path(name)
        try:
            path = (given if given.is_absolute() else self.folder / given).resolve()
        except (OSError, RuntimeError):
            raise BadRequest(f"{name[:80]!r} is not a file name the studio can read") from None
        if path in self.named:
            return path
        if not self._inside(path):
            raise BadRequest(f"{name[:80]!r} is outside the working folder")
        return path

    def _inside(self, path: pathlib.Path) -> bool:
        try:
            path.relative_to(self.folder)
        except ValueError:
            return False
        return True

    def script_name(self, path: pathlib.Path) -> str:
        """How a script standing in the working folder names the file."""
        try:
            return str(path.relative_to(self.folder))
        except ValueError:
            return str(path)  # a file named on the command line: scripts find it where it is

    def scrub(self, text: str) -> str:
        """An answer's text with the working folder's path and the command line's files named as a
        script in the folder names them."""
        for path, name in self.named.items():
            text = text.replace(str(path), name)
        text = text.replace(str(self.folder) + os.sep, "").replace(str(self.folder), ".")
        return text

    def files(self) -> Dict[str, List[str]]:
        """The files the page may open: regular files in the folder that stay in it, and those named on
        the command line."""
        names = []
        for entry in sorted(self.folder.iterdir()):
            try:
                if entry.name.startswith(".") or not entry.is_file() or not self._inside(entry.resolve()):
                    continue
            except (OSError, RuntimeError):
                continue
            names.append(entry.name)
        pictures = [n for n in names if n.lower().endswith(PICTURE_SUFFIXES)]
        pictures += [self.script_name(p) for p in self.named if self.script_name(p) not in pictures]
        return {"pictures": pictures, "setups": [n for n in names if n.lower().endswith(".json")]}

    def _protected(self) -> set:
        """The files never overwritten: those named on the command line and the pictures open."""
        return set(self.named) | {p.path for p in self.pictures.values() if p.kind == "file" and p.path}

    def _taken(self, name: str, overwrite: bool) -> bool:
        path = self.folder / name
        try:
            info = os.lstat(path)
        except FileNotFoundError:
            return False
        except OSError:
            return True
        # Only a plain file the page may replace is replaced: never a link, a folder, or a file open.
        return not (overwrite and stat.S_ISREG(info.st_mode) and path.resolve() not in self._protected())

    def _names(self, name: str):
        stem, dot, suffix = name.rpartition(".")
        if not dot or not stem:
            stem, suffix = name, ""
        yield name
        for number in range(2, 10000):
            yield f"{stem}{number}.{suffix}" if suffix else f"{stem}{number}"

    def _place(self, written: str, name: str, overwrite: bool) -> str:
        """Gives the file ``written`` (in the folder, or a folder of the studio's own in it) the first
        free name among NAME, NAME2, ... (NAME itself when ``overwrite`` and the page may replace it);
        a name taken meanwhile is never replaced."""
        for candidate in self._names(name):
            if self._taken(candidate, overwrite):
                continue
            target = self.folder / candidate
            if overwrite and os.path.lexists(target):
                os.replace(written, target)
                return candidate
            try:
                os.link(written, target, follow_symlinks=False)
            except FileExistsError:
                continue
            except OSError as error:
                if error.errno not in (errno.EPERM, errno.EOPNOTSUPP, errno.EXDEV, errno.EMLINK):
                    raise
                if os.path.lexists(target):
                    continue
                os.replace(written, target)  # a file system without hard links
                return candidate
            os.unlink(written)
            return candidate
        raise BadRequest(f"no free name like {name!r} is left")

    def write(self, name: str, data: bytes, overwrite: bool = False) -> str:
        """Writes DATA as NAME in the folder, or as a free name like it: through a new file that no link
        can redirect (O_EXCL, O_NOFOLLOW), then put in place in one step. Returns the name written."""
        flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_NOFOLLOW", 0) | getattr(os, "O_BINARY", 0)
        part = self.folder / f".studio-{secrets.token_hex(8)}.part"
        fd = os.open(part, flags, 0o644)
        try:
            with os.fdopen(fd, "wb") as out:
                out.write(data)
            return self._place(str(part), name, overwrite)
        finally:
            if os.path.lexists(part):
                os.unlink(part)

    def _check_size(self, stream: BinaryIO, name: str) -> int:
        size = declared_size(stream)
        if size is None:
            raise BadRequest(f"{name} is not a PNG, BMP, JPEG or GIF picture the studio can read")
        width, height = size
        if width * height > self.max_pixels:
            raise BadRequest(f"{name} declares {width} x {height} pixels, over the limit of {self.max_pixels} "
                             f"(start the studio with --max-pixels to change it)")
        return width * height

    def _check_file(self, path: pathlib.Path, name: str) -> int:
        try:
            with open(path, "rb") as stream:
                return self._check_size(stream, name)
        except FileNotFoundError:
            raise BadRequest(f"no file {name!r}") from None
        except IsADirectoryError:
            raise BadRequest(f"{name!r} is a folder") from None

    # The library

    def _call(self, what: str, function: Any, *args: Any, **keywords: Any) -> Any:
        """Runs a library call with the error store cleared first; a failure raises LibraryError with the
        library's own text."""
        self.vx.clear_last_error()
        try:
            result = function(*args, **keywords)
        except veskar.VeskarError as error:
            raise LibraryError(self.scrub(self.vx.last_error().strip() or str(error))) from None
        text = self.vx.last_error().strip()
        if text:
            raise LibraryError(self.scrub(text))
        return result

    def _release(self, slot: int) -> None:
        """Gives a slot's memory back: the library has no call to empty a slot, so it keeps one pixel."""
        snap = self.vx.snapshot(slot)
        try:
            rect = snap.rect
            snap.crop((rect.left, rect.top, rect.left, rect.top), slot)
        except veskar.VeskarError:
            pass
        self.vx.clear_last_error()

    def _make_room(self, pixels: int, keep: Tuple[int, ...] = ()) -> None:
        """Releases the least recently used pictures until one of PIXELS more fits the limits."""
        budget = 2 * self.max_pixels
        released = False
        while self.pictures:
            held = sum(p.pixels for s, p in self.pictures.items() if s not in keep)
            count = len([s for s in self.pictures if s not in keep])
            if count < MAX_HELD - len(keep) and held + pixels <= budget:
                break
            victim = next((s for s in self.pictures if s not in keep), None)
            if victim is None:
                break
            self._release(victim)
            del self.pictures[victim]
            released = True
        if released:
            _trim()

    def _free_slot(self) -> int:
        # Slots go round, so that a slot the page still names is not soon another picture's.
        for step in range(LAST_PICTURE_SLOT + 1):
            slot = (self.next_slot + step) % (LAST_PICTURE_SLOT + 1)
            if slot not in self.pictures:
                self.next_slot = slot + 1
                return slot
        raise BadRequest("every slot holds a picture")

    def _keep(self, picture: Picture) -> None:
        self.pictures[picture.slot] = picture
        self.pictures.move_to_end(picture.slot)

    def _picture(self, slot: Any, what: str = "slot") -> Picture:
        slot = _int(slot, what, 0, LAST_PICTURE_SLOT)
        if slot not in self.pictures:
            raise BadRequest(f"{what} {slot} holds no picture (pictures not used for a while are released: "
                             f"open it again)")
        self.pictures.move_to_end(slot)
        return self.pictures[slot]

    def describe(self, picture: Picture) -> Dict[str, Any]:
        rect = self.vx.snapshot(picture.slot).rect
        return {"slot": picture.slot, "name": picture.name, "kind": picture.kind, "file": picture.file,
                "window": picture.window, "left": rect.left, "top": rect.top, "width": rect.width,
                "height": rect.height}

    def state(self) -> Dict[str, Any]:
        with self.lock:
            return {"pictures": [self.describe(p) for p in sorted(self.pictures.values(), key=lambda p: p.slot)],
                    "files": self.files(), "window": self.window, "folder": str(self.folder),
                    "max_pixels": self.max_pixels, "searches": table.legacy(), "table": table.for_page()}

    def open(self, name: Any) -> Dict[str, Any]:
        """Loads a picture file into a slot of its own (the same slot when it is open already); a file
        declaring more pixels than the limit is refused before it is decoded."""
        path = self.resolve(name)
        file = self.script_name(path)
        if not path.is_file():
            raise BadRequest(f"no file {file!r}")
        pixels = self._check_file(path, file)
        with self.lock:
            slot = next((p.slot for p in self.pictures.values() if p.file == file), None)
            self._make_room(pixels, keep=(slot,) if slot is not None else ())
            if slot is None:
                slot = self._free_slot()
            # Pictures belong to the desktop: the excluded areas of a script that loads them do too.
            self.vx.set_window(None)
            try:
                self._call(f"LoadSnapShot({file})", self.vx.load_image, str(path), slot)
            except LibraryError:
                if slot in self.pictures:
                    del self.pictures[slot]
                self._release(slot)
                raise
            picture = Picture(slot, path.name, "file", file=file, pixels=pixels)
            picture.path = path
            self._keep(picture)
            return self.describe(picture)

    def file_bytes(self, name: Any) -> bytes:
        """A lossless picture file's own bytes (PNG, BMP, GIF), for the page to decode while the library
        loads the same file; the page then draws the library's pixels over it."""
        path = self.resolve(name)
        file = self.script_name(path)
        if not path.name.lower().endswith(LOSSLESS):
            raise BadRequest(f"{file!r} is not a PNG, BMP or GIF file")
        if not path.is_file():
            raise BadRequest(f"no file {file!r}")
        if path.stat().st_size > MAX_UPLOAD:
            raise BadRequest(f"{file!r} is over {MAX_UPLOAD} bytes")
        self._check_file(path, file)
        return path.read_bytes()

    def upload(self, name: Any, body: bytes, overwrite: bool = False) -> Dict[str, Any]:
        """Writes a picture sent from the page into the working folder (a free name when NAME is taken),
        then opens it. Refused unwritten when its header declares too many pixels."""
        if not isinstance(name, str) or not WRITABLE_NAME.match(name) or not name.lower().endswith(PICTURE_SUFFIXES):
            raise BadRequest("a picture sent from the page needs a plain file name ending .png, .bmp, .jpg or .gif "
                             "(no folder, 120 characters at most)")
        self._check_size(io.BytesIO(body), name)
        with self.lock:
            written = self.write(name, body, overwrite)
        answer = self.open(written)
        answer["asked"] = name
        return answer

    def capture(self) -> Dict[str, Any]:
        """Captures the named window (or the screen) into the capture slot; the capture before moves to the
        slot of the earlier one, so the two can be compared."""
        with self.lock:
            handle = None
            if self.window is not None:
                try:
                    handle = veskar.find_window(self.window, default=None)
                except veskar.VeskarError as error:  # a desktop that gives no windows says why
                    raise LibraryError(str(error)) from error
                if handle is None:
                    raise LibraryError(f"no window whose title holds {self.window!r}")
            label = self.window if self.window is not None else "the screen"
            current = next((p for p in self.pictures.values() if p.kind == "capture"), None)
            earlier = next((p for p in self.pictures.values() if p.kind == "earlier"), None)
            keep = tuple(p.slot for p in (current, earlier) if p is not None)
            self._make_room(0, keep=keep)
            if current is not None:
                if earlier is None:
                    earlier = Picture(self._free_slot(), f"{label} (earlier)", "earlier", window=self.window)
                self._call("DuplicateSnapShot", self.vx.snapshot(current.slot).duplicate, earlier.slot)
                earlier.handle, earlier.pixels = current.handle, current.pixels
                self._keep(earlier)
            slot = current.slot if current is not None else self._free_slot()
            self.vx.set_window(handle, True)
            snap = self._call("SnapShot", self.vx.capture, slot)
            picture = Picture(slot, f"{label} (capture)", "capture", window=self.window,
                              pixels=snap.rect.width * snap.rect.height)
            picture.handle = handle
            self._keep(picture)
            return self.describe(picture)

    def cut(self, slot: Any, rect: Any, name: Any, overwrite: Any = False) -> Dict[str, Any]:
        """Cuts a rectangle of a picture into a slot of its own, saved as NAME.png in the working folder (a
        free name, piece2.png, when NAME.png is taken) and read back from there, so the studio searches
        exactly what a script will load."""
        if not isinstance(name, str) or not WRITABLE_NAME.match(name):
            raise BadRequest("a piece needs a plain file name (no folder, 120 characters at most)")
        if not name.lower().endswith(".png"):
            name += ".png"
        if not isinstance(rect, list) or len(rect) != 4:
            raise BadRequest("rect must be [left, top, right, bottom]")
        rect = [_int(v, "a side of the piece", -COORDINATE, COORDINATE) for v in rect]
        with self.lock:
            source = self._picture(slot)
            self._make_room(0, keep=(source.slot,))
            target = self._free_slot()
            self._call("CropSnapShot", self.vx.snapshot(source.slot).crop, rect, target)
            # The library writes into a folder of the studio's own, made afresh inside the working one:
            # no link can be waiting there. The file then takes its free name in one step.
            private = tempfile.mkdtemp(prefix=".studio-", dir=self.folder)
            try:
                saved = self._call("SavePNG", self.vx.snapshot(target).save_png, os.path.join(private, "piece"), False)
                written = self._place(saved, name, overwrite is True)
            except BaseException:
                self._release(target)
                raise
            finally:
                shutil.rmtree(private, ignore_errors=True)
            path = self.folder / written
            for stale in [p.slot for p in self.pictures.values() if p.file == written]:
                self._release(stale)  # a piece replaced on request: its old pixels go with it
                del self.pictures[stale]
            self.vx.set_window(None)
            snap = self._call("LoadSnapShot", self.vx.load_image, str(path), target)
            picture = Picture(target, written, "piece", file=written, pixels=snap.rect.width * snap.rect.height)
            picture.path = path
            self._keep(picture)
            answer = self.describe(picture)
            answer["asked"] = name
            return answer

    def pixels(self, slot: Any) -> Tuple[Dict[str, Any], bytes]:
        """A copy of the slot's pixels ready for the page's canvas: RGBA, row after row, opaque except where
        the library marks a pixel transparent (its top byte 1), whose colour is kept under an alpha of 0.
        Reordered here with strided slices (milliseconds) rather than by a loop on the page; a copy, so
        that no lock is held while a browser takes its time to read them."""
        with self.lock:
            picture = self._picture(slot)
            bgra = self._call("GetRawData", self.vx.snapshot(picture.slot).bgra)
            info = self.describe(picture)
        return info, _canvas_rgba(bgra)

    def _apply(self, setup: Dict[str, Any], picture: Picture) -> None:
        # The library's colour list, distance mode and excluded areas as the page has them, the areas
        # recorded for the window the picture belongs to.
        vx = self.vx
        vx.reset_colors()
        for color in setup["colors"]:
            vx.add_color(color)
        vx.set_dofus_distance_mode(setup["isometric"])
        vx.reset_excluded_areas()
        vx.set_window(picture.handle, True)
        for rect in setup["excluded"]:
            vx.add_excluded_area(*rect)

    def highlight(self, slot: Any, setup: Any) -> Tuple[int, int, bytes]:
        """Which pixels the colour list and shade match, as the library's KeepColor decides and counts
        them: the count, the first row holding a match, and one byte per pixel (1: matched) from that row
        to the last one holding a match. One byte rather than the kept pixel's four, and only the rows
        with matches: the browser receives large answers slowly and draws a band faster than the whole
        picture."""
        setup = check_setup(setup)
        with self.lock:
            picture = self._picture(slot)
            self._apply(setup, picture)
            if not setup["colors"]:
                return 0, 0, b""  # an empty list matches nothing
            snap = self.vx.snapshot(picture.slot)
            try:
                scratch = self._call("DuplicateSnapShot", snap.duplicate, SCRATCH)
                count = self._call("KeepColor", scratch.keep_color, ANY_COLOR, setup["shade"])
                kept = bytes(scratch.pixels().cast("B"))
                width = scratch.rect.width
            finally:
                self._release(SCRATCH)  # a copy of the picture: not kept between highlights
            # KeepColor writes 0 where a pixel does not match, so a kept black pixel reads as a dropped
            # one: whether black matches is asked of the library on one black pixel, and then the
            # picture's black pixels join the mask.
            rect = snap.rect
            probe = self._call("CropSnapShot", snap.crop, (rect.left, rect.top, rect.left, rect.top), PROBE)
            probe.set_pixel(rect.left, rect.top, 0)
            original = b""
            if probe.keep_color(ANY_COLOR, setup["shade"]) == 1:
                original = bytes(snap.pixels().cast("B"))
        mask = _nonzero(kept)
        del kept
        if original:
            zero = _nonzero(original).translate(_FLIP)
            mask = (int.from_bytes(mask, "little") | int.from_bytes(zero, "little")).to_bytes(len(mask), "little")
        first, last = mask.find(1), mask.rfind(1)
        if first < 0:
            return count, 0, b""
        first, last = first // width, last // width + 1
        return count, first, mask[first * width:last * width]

    def search(self, slot: Any, setup: Any, search: Any) -> Dict[str, Any]:
        setup, search = check_setup(setup), check_search(search)
        entry = SEARCHES[search["kind"]]
        with self.lock:
            picture = self._picture(slot)
            extra = {}
            for param in entry.params:
                if param.kind == "slot":
                    extra[param.name] = self._picture(search[param.name], param.name)
            if entry.colors and not setup["colors"]:
                raise BadRequest(f"the {entry.label} search looks for the colours of the list, and the list is "
                                 f"empty: click the picture to add a colour")
            self._apply(setup, picture)
            snap = self.vx.snapshot(picture.slot)
            values = {"near": tuple(setup["reference"]), "shade": setup["shade"]}
            values.update({name: self.vx.snapshot(p.slot) for name, p in extra.items()})
            method, arguments = entry.python
            args, keywords = [], {}
            for keyword, source in arguments:
                value = values[source] if source in values else search[source]
                if source == "strict":
                    value = bool(value)
                if keyword:
                    keywords[keyword] = value
                else:
                    args.append(value)
            started = time.perf_counter()
            answer = self._call(search["kind"], getattr(snap, method), *args, **keywords)
            elapsed = (time.perf_counter() - started) * 1000
            piece = values.get("piece")
            piece_size = (piece.rect.width, piece.rect.height) if piece is not None else None
            count, rows = table.rows(search["kind"], answer, search, piece_size, picture.name)
            code = self.snippets_for(picture, extra, setup, search)
        return {"kind": search["kind"], "answer": repr(answer), "time_ms": round(elapsed, 3), "count": count, "rows": rows,
                "marks": table.marks(search["kind"], rows), "snippets": code}

    def snippets_for(self, picture: Picture, extra: Dict[str, Picture], setup: Dict[str, Any],
                     search: Dict[str, Any]) -> Dict[str, str]:
        sources = {table.SNAP: picture.source()}
        if "piece" in extra:
            sources[table.PIECE] = extra["piece"].source()
        if "other" in extra:
            sources[table.OTHER] = extra["other"].source()
        return snippets.Writer(setup, search, sources).all()

    def snippets(self, slot: Any, setup: Any, search: Any) -> Dict[str, str]:
        setup, search = check_setup(setup), check_search(search)
        with self.lock:
            picture = self._picture(slot)
            extra = {p.name: self._picture(search[p.name], p.name) for p in SEARCHES[search["kind"]].params
                     if p.kind == "slot"}
            return self.snippets_for(picture, extra, setup, search)

    # Setups shared with scripts

    def save_setup(self, name: Any, setup: Any, overwrite: Any = False) -> Dict[str, Any]:
        """Writes the page's setup as NAME.json in the working folder (a free name, setup2.json, when it
        is taken): colours as #RRGGBB, pictures by file name."""
        if not isinstance(name, str) or not WRITABLE_NAME.match(name):
            raise BadRequest("a setup needs a plain file name (no folder, 120 characters at most)")
        if not name.lower().endswith(".json"):
            name += ".json"
        if not isinstance(setup, dict):
            raise BadRequest("setup must be an object")
        checked = check_setup(setup)
        out: Dict[str, Any] = {
            "colors": [f"#{c:06X}" for c in checked["colors"]], "shade": checked["shade"],
            "excluded": checked["excluded"], "isometric": checked["isometric"], "reference": checked["reference"],
        }
        with self.lock:
            for key in ("picture", "piece", "other"):
                if setup.get(key) is not None:
                    picture = self._picture(setup[key], key)
                    out[key] = picture.file if picture.file else {"window": picture.window}
        if "search" in setup:
            search = check_search(setup["search"])
            out["search"] = {k: v for k, v in search.items() if k not in ("piece", "other")}
        with self.lock:
            written = self.write(name, (json.dumps(out, indent=2) + "\n").encode("utf-8"), overwrite is True)
        return {"name": written, "asked": name}

    def load_setup(self, name: Any) -> Dict[str, Any]:
        """Reads a setup file; the pictures it names are opened, and it comes back with their slots."""
        path = self.resolve(name)
        file = self.script_name(path)
        try:
            if path.stat().st_size > MAX_JSON:
                raise BadRequest(f"{file!r} is over {MAX_JSON} bytes: not a setup file")
            data = json.loads(path.read_text(encoding="utf-8"))
        except FileNotFoundError:
            raise BadRequest(f"no setup {file!r}") from None
        except IsADirectoryError:
            raise BadRequest(f"{file!r} is a folder") from None
        except (ValueError, UnicodeDecodeError, RecursionError):
            raise BadRequest(f"{file!r} is not a setup file") from None
        if not isinstance(data, dict):
            raise BadRequest(f"{file!r} is not a setup file")
        setup = check_setup(data)
        setup["colors"] = [f"#{c:06X}" for c in setup["colors"]]
        for key in ("picture", "piece", "other"):
            value = data.get(key)
            if isinstance(value, str):
                setup[key] = self.open(value)["slot"]
            elif isinstance(value, dict):
                with self.lock:
                    found = next((p.slot for p in self.pictures.values() if p.kind == "capture"), None)
                if found is not None:
                    setup[key] = found
        if "search" in data:
            setup["search"] = check_search(data["search"])
        return setup


_OPAQUE = bytes([0xFF, 0] + [0xFF] * 254)
_ONE = bytes([0] + [1] * 255)
_FLIP = bytes([1, 0] + [0] * 254)


def _canvas_rgba(bgra: bytes) -> bytearray:
    """BGRA words (top byte 1: transparent) as the canvas's RGBA bytes."""
    rgba = bytearray(len(bgra))
    rgba[0::4] = bgra[2::4]
    rgba[1::4] = bgra[1::4]
    rgba[2::4] = bgra[0::4]
    rgba[3::4] = bgra[3::4].translate(_OPAQUE)
    return rgba


def _nonzero(pixels: bytes) -> bytes:
    """One byte per 4-byte pixel, 1 where any of its bytes is set: four strided copies ORed as whole
    integers, milliseconds for a 1920 x 1080 picture without NumPy."""
    lanes = 0
    for lane in range(4):
        lanes |= int.from_bytes(pixels[lane::4], "little")
    return lanes.to_bytes(len(pixels) // 4, "little").translate(_ONE)


def _large_blocks_mapped() -> None:
    """Has glibc map every block of 32 MB or more (a picture of 8 million pixels) on its own, given back
    to the system when freed. By default it raises that threshold to the size of the last such block
    freed, after which large pictures come from heaps that seldom shrink: the server's size would follow
    its peak, not what it holds. Smaller blocks stay in the heaps, reused from one picture to the next,
    and up to 32 MB free at a heap's top stays there (given back at once, each 1920 x 1080 copy cost
    its page faults again: a third of a highlight's time)."""
    try:
        libc = ctypes.CDLL(None)
        libc.mallopt(-3, 32 << 20)  # M_MMAP_THRESHOLD
        libc.mallopt(-1, 32 << 20)  # M_TRIM_THRESHOLD, which the line above would leave at 128 KB
    except (OSError, AttributeError, TypeError):
        pass


def _trim() -> None:
    """Hands the memory of released pictures back to the system where the C library keeps it (glibc
    holds freed blocks in its heap otherwise, and the server's size would stay at its peak)."""
    try:
        ctypes.CDLL(None).malloc_trim(0)
    except (OSError, AttributeError, TypeError):
        pass


_LOG_LOCK = threading.Lock()


def _log(text: str) -> None:
    # One write per line under a lock: lines from many connections never interleave.
    try:
        with _LOG_LOCK:
            sys.stderr.write(f"veskar.studio: {text}\n")
            sys.stderr.flush()
    except (OSError, ValueError):
        pass


def _gone(error: BaseException) -> bool:
    """Whether an error means the client went away (or its socket was closed under it)."""
    return isinstance(error, OSError) or isinstance(error, ValueError) and "closed file" in str(error)


class Handler(http.server.BaseHTTPRequestHandler):
    """One connection: the Host, Origin and token checked first, then the route."""

    server: "StudioServer"
    protocol_version = "HTTP/1.1"
    # Headers and body go out in two writes: with Nagle's algorithm the body would wait for the
    # browser's delayed acknowledgement of the headers (tens of milliseconds per answer).
    disable_nagle_algorithm = True
    # No single read or write of the socket waits longer; the server's watchdog bounds the whole request.
    timeout = TIME_LIMIT

    def setup(self) -> None:
        self.timeout = self.server.time_limit
        super().setup()

    def log_message(self, format: str, *args: Any) -> None:  # noqa: A002 - the base class's name
        _log(f"{self.client_address[0]}:{self.client_address[1]} " + (format % args)[:300])

    def log_request(self, code: Any = "-", size: Any = "-") -> None:
        # Refusals only: one line each. Successful calls are the page's ordinary traffic.
        if str(int(code) if isinstance(code, int) else code).isdigit() and int(code) >= 400:
            _log(f"{code} {getattr(self, 'command', None) or '-'} "
                 f"{urllib.parse.urlsplit(getattr(self, 'path', '') or '').path[:120]}"
                 + (f": {self._reason}" if getattr(self, "_reason", "") else ""))

    def handle_one_request(self) -> None:
        # The request line, headers and body must arrive within the time limit.
        self.server.reading(self.connection)
        try:
            super().handle_one_request()
        except (OSError, ValueError) as error:
            if not _gone(error):
                raise
            self.close_connection = True
            _log(f"{self.client_address[0]}:{self.client_address[1]} went away: {error.__class__.__name__}")

    def _send(self, status: int, body: Any, kind: str, headers: Optional[Dict[str, str]] = None) -> None:
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("X-Content-Type-Options", "nosniff")
        for key, value in (headers or {}).items():
            self.send_header(key, value)
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _pixels(self, slot: int) -> None:
        # Sent unpacked: compressing takes the server less time than it saves on the loopback, but the
        # browser inflates 8 MB more slowly than it receives them (DecompressionStream: 150-180 ms for a
        # 1920 x 1080 picture, against 100-130 ms for the raw bytes).
        info, data = self.server.studio.pixels(slot)
        self._send(200, data, "application/octet-stream", {
            "X-Slot": str(info["slot"]), "X-Width": str(info["width"]), "X-Height": str(info["height"]),
            "X-Left": str(info["left"]), "X-Top": str(info["top"])})

    def _highlight(self, slot: Any, setup: Any, picture: Optional[Dict[str, Any]] = None) -> None:
        count, row, band = self.server.studio.highlight(slot, setup)
        headers = {"X-Count": str(count), "X-Row": str(row)}
        for key, value in (picture or {}).items():
            if key in ("slot", "width", "height", "left", "top"):
                headers["X-" + key.capitalize()] = str(value)
        self._send(200, band, "application/octet-stream", headers)

    def _json(self, status: int, value: Any) -> None:
        if status >= 400:
            self._reason = str(value.get("error", ""))[:160]
        self._send(status, json.dumps(value).encode("utf-8"), "application/json")

    def _refuse(self, status: int, message: str) -> None:
        self.close_connection = True
        self._json(status, {"error": message})

    def _allowed(self, route: str) -> bool:
        port = self.server.server_address[1]
        own = (f"127.0.0.1:{port}", f"localhost:{port}")
        if self.headers.get("Host", "") not in own:
            self._refuse(403, "refused: the Host header must be the loopback address of the studio")
            return False
        origin = self.headers.get("Origin")
        if origin is not None and origin not in tuple("http://" + o for o in own):
            self._refuse(403, "refused: a request from another site")
            return False
        if not route.startswith("/api/"):
            return True  # the page and its files hold no secret
        token = self.headers.get("X-Studio-Token", "")
        if not hmac.compare_digest(token.encode("utf-8", "replace"), self.server.token.encode()):
            self._refuse(403, "refused: the token of the printed address is missing or wrong "
                              "(it travels in the X-Studio-Token header)")
            return False
        return True

    def _body(self, limit: int) -> bytes:
        length = self.headers.get("Content-Length")
        if length is None or not length.isdigit() or len(length) > 15:
            self.close_connection = True
            raise BadRequest("a body needs a Content-Length")
        size = int(length)
        if size > limit:
            # The body is not read: the connection is closed after the answer instead.
            self.close_connection = True
            raise BadRequest(f"the body of {size} bytes is over the limit of {limit} bytes")
        body = self.rfile.read(size)
        if len(body) < size:
            self.close_connection = True
            raise ConnectionError("the body ended early")
        return body

    def _kind(self) -> str:
        return self.headers.get("Content-Type", "").split(";")[0].strip().lower()

    def _request_json(self, raw: bytes) -> Dict[str, Any]:
        if self._kind() != "application/json":
            raise BadRequest("a call's body must be sent as Content-Type: application/json")
        try:
            value = json.loads(raw.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            raise BadRequest("the body is not JSON") from None
        except RecursionError:
            raise BadRequest("the body is not JSON the studio reads: nested too deeply") from None
        if not isinstance(value, dict):
            raise BadRequest("the body must be a JSON object")
        return value

    def do_GET(self) -> None:  # noqa: N802 - http.server's name
        self._dispatch("GET")

    def do_HEAD(self) -> None:  # noqa: N802
        self._dispatch("GET")

    def do_POST(self) -> None:  # noqa: N802
        self._dispatch("POST")

    def _dispatch(self, method: str) -> None:
        self._reason = ""
        parts = urllib.parse.urlsplit(self.path)
        route = parts.path
        studio = self.server.studio
        try:
            if not self._allowed(route):
                return
            query = {k: v[0] for k, v in urllib.parse.parse_qs(parts.query).items()}
            raw = b""
            if method == "POST":
                if route == "/api/upload":
                    if not (self._kind() == "application/octet-stream" or self._kind().startswith("image/")):
                        self.close_connection = True
                        raise BadRequest("a picture must be sent as Content-Type: application/octet-stream")
                    raw = self._body(MAX_UPLOAD)
                else:
                    raw = self._body(MAX_JSON)
            self.server.done_reading(self.connection)
            self._route(method, route, query, raw, studio)
        except (ConnectionError, TimeoutError, socket.timeout) as error:
            # The client went away, or sent its request too slowly: nothing to answer.
            self.close_connection = True
            _log(f"{self.client_address[0]}:{self.client_address[1]} {method} {route[:80]}: went away "
                 f"({error.__class__.__name__})")
        except BadRequest as error:
            self._answer(400, {"error": studio.scrub(str(error))})
        except (LibraryError, veskar.VeskarError) as error:
            self._answer(422, {"error": studio.scrub(str(error)), "library": True})
        except OSError as error:
            # A file the studio could not read or write: its reason, never its path.
            _log(f"{method} {route[:80]}: {error.__class__.__name__} {error.strerror or ''}")
            self._answer(400, {"error": f"the file could not be used: {error.strerror or 'system error'}"})
        except Exception:  # noqa: BLE001 - the page gets a message, the server keeps serving
            _log(f"internal error on {method} {route[:80]}:\n{traceback.format_exc()}")
            self._answer(500, {"error": "internal error"})

    def _answer(self, status: int, value: Dict[str, Any]) -> None:
        # An error's answer; a client gone meanwhile only closes the connection.
        try:
            self._json(status, value)
        except (OSError, ValueError) as error:
            if not _gone(error):
                raise
            self.close_connection = True

    def _route(self, method: str, route: str, query: Dict[str, str], raw: bytes, studio: Studio) -> None:
        if method == "GET" and route in ("/", "/index.html"):
            self._send(200, (STATIC / "studio.html").read_bytes(), "text/html; charset=utf-8")
        elif method == "GET" and route in ("/studio.css", "/studio.js"):
            kind = "text/css" if route.endswith(".css") else "text/javascript"
            self._send(200, (STATIC / route[1:]).read_bytes(), f"{kind}; charset=utf-8")
        elif method == "GET" and route == "/api/state":
            self._json(200, studio.state())
        elif method == "GET" and route == "/api/pixels":
            self._pixels(_query_slot(query))
        elif method == "POST" and route == "/api/open":
            request = self._request_json(raw)
            if "setup" in request:
                check_setup(request["setup"])  # refused before the picture is opened
            picture = studio.open(request.get("name"))
            # With "pixels", the answer is the picture's pixels (as /api/pixels sends them); with a
            # "setup", its highlight (as /api/highlight sends it), the picture described in headers.
            # Opening and showing a picture cost the page one round trip.
            if request.get("pixels") is True:
                self._pixels(picture["slot"])
            elif "setup" in request:
                self._highlight(picture["slot"], request["setup"], picture)
            else:
                self._json(200, picture)
        elif method == "GET" and route == "/api/checksum":
            info, data = studio.pixels(_query_slot(query))
            self._json(200, {"slot": info["slot"], "width": info["width"], "height": info["height"],
                             "adler32": zlib.adler32(data)})
        elif method == "GET" and route == "/api/file":
            self._send(200, studio.file_bytes(query.get("name")), "application/octet-stream")
        elif method == "POST" and route == "/api/upload":
            self._json(200, studio.upload(query.get("name"), raw, query.get("overwrite") == "1"))
        elif method == "POST" and route in ROUTES:
            self._json(200, ROUTES[route](studio, self._request_json(raw)))
        elif method == "POST" and route == "/api/highlight":
            request = self._request_json(raw)
            self._highlight(request.get("slot"), request.get("setup"))
        else:
            self._json(404, {"error": f"no such page or call: {method} {route[:80]}"})


def _query_slot(query: Dict[str, str]) -> int:
    try:
        return int(query.get("slot", ""))
    except ValueError:
        raise BadRequest("slot must be an integer") from None


ROUTES = {
    "/api/capture": lambda s, r: s.capture(),
    "/api/cut": lambda s, r: s.cut(r.get("slot"), r.get("rect"), r.get("name"), r.get("overwrite", False)),
    "/api/search": lambda s, r: s.search(r.get("slot"), r.get("setup"), r.get("search")),
    "/api/snippets": lambda s, r: s.snippets(r.get("slot"), r.get("setup"), r.get("search")),
    "/api/setup/save": lambda s, r: s.save_setup(r.get("name"), r.get("setup"), r.get("overwrite", False)),
    "/api/setup/load": lambda s, r: s.load_setup(r.get("name")),
}


class StudioServer(http.server.ThreadingHTTPServer):
    """The HTTP server on 127.0.0.1 with its random token; ``address`` is the page's address, the token
    after '#', which a browser never sends."""

    daemon_threads = True
    request_queue_size = 128

    def __init__(self, studio: Studio, port: int = 0, time_limit: float = TIME_LIMIT,
                 max_connections: int = MAX_CONNECTIONS):
        self.studio = studio
        self.token = secrets.token_urlsafe(24)
        self.time_limit = time_limit
        self.max_connections = max_connections
        # Open connections and when the request they are reading must have arrived (None: answering).
        self.connections: Dict[socket.socket, Optional[float]] = {}
        self.connections_lock = threading.Lock()
        super().__init__(("127.0.0.1", port), Handler)
        self._watching = True
        threading.Thread(target=self._watch, name="studio-watchdog", daemon=True).start()

    @property
    def address(self) -> str:
        return f"http://127.0.0.1:{self.server_address[1]}/#token={self.token}"

    def reading(self, connection: socket.socket) -> None:
        with self.connections_lock:
            if connection in self.connections:
                self.connections[connection] = time.monotonic() + self.time_limit

    def done_reading(self, connection: socket.socket) -> None:
        with self.connections_lock:
            if connection in self.connections:
                self.connections[connection] = None

    def _watch(self) -> None:
        # Closes the connections whose request did not arrive in time (half-sent headers, a body shorter
        # than its Content-Length, a keep-alive connection left idle).
        while self._watching:
            time.sleep(0.25)
            now = time.monotonic()
            with self.connections_lock:
                late = [c for c, deadline in self.connections.items() if deadline is not None and deadline < now]
                for connection in late:
                    self.connections[connection] = None
            for connection in late:
                try:
                    connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            if late:
                _log(f"closed {len(late)} connection(s) that sent no whole request in {self.time_limit:g} s")

    def process_request(self, request: Any, client_address: Any) -> None:
        oldest = None
        with self.connections_lock:
            full = len(self.connections) >= self.max_connections
            if full:
                # The connection waiting longest for its request makes room for the new one (a page's
                # request arrives at once); only when every one is being answered is the new one refused.
                waiting = [(deadline, c) for c, deadline in self.connections.items() if deadline is not None]
                if waiting:
                    oldest = min(waiting, key=lambda pair: pair[0])[1]
                    self.connections[oldest] = None
                    full = False
            if not full:
                self.connections[request] = time.monotonic() + self.time_limit
        if oldest is not None:
            try:
                oldest.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        if full:
            _log(f"{client_address[0]}:{client_address[1]} refused: {self.max_connections} connections open")
            try:
                request.settimeout(0.5)
                body = b'{"error": "too many connections"}'
                request.sendall(b"HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
                                b"Content-Length: %d\r\nConnection: close\r\n\r\n%s" % (len(body), body))
            except OSError:
                pass
            self.shutdown_request(request)
            return
        super().process_request(request, client_address)

    def shutdown_request(self, request: Any) -> None:
        with self.connections_lock:
            self.connections.pop(request, None)
        super().shutdown_request(request)

    def handle_error(self, request: Any, client_address: Any) -> None:
        error = sys.exc_info()[1]
        if error is not None and _gone(error):
            _log(f"{client_address[0]}:{client_address[1]} went away: {error.__class__.__name__}")
        else:
            _log(f"internal error with {client_address[0]}:{client_address[1]}:\n{traceback.format_exc()}")

    def server_close(self) -> None:
        self._watching = False
        super().server_close()
