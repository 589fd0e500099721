"""The studio's server: the pictures held in the library's slots, the searches run on them, and the HTTP
side (loopback only, a token in every request, the Host checked, files only in the working folder)."""
from __future__ import annotations

import ctypes
import hmac
import http.server
import json
import os
import pathlib
import re
import secrets
import threading
import time
import urllib.parse
import zlib
from typing import Any, Dict, List, Optional, Tuple

import veskar
from veskar.types import ANY_COLOR, MAX_SNAPSHOTS

from . import snippets

STATIC = pathlib.Path(__file__).resolve().parent / "static"
# JSON bodies are small (a setup, a search); a picture sent from the page may be a large PNG or BMP.
MAX_JSON = 256 * 1024
MAX_UPLOAD = 64 * 1024 * 1024
PICTURE_SUFFIXES = (".png", ".bmp", ".jpg", ".jpeg", ".gif")
# Files every decoder reads to the same pixels (a JPEG decoder may round differently).
LOSSLESS = (".png", ".bmp", ".gif")
# Names the page may give to pieces and setups: plain file names in the working folder.
SAFE_NAME = re.compile(r"^[A-Za-z0-9_][A-Za-z0-9_.-]{0,63}$")
# The two slots the highlight works in; pictures take the slots below them.
SCRATCH, PROBE = MAX_SNAPSHOTS - 1, MAX_SNAPSHOTS - 2
LAST_PICTURE_SLOT = MAX_SNAPSHOTS - 3
COORDINATE = 1 << 20

SEARCHES: Dict[str, Dict[str, Tuple[int, int, int]]] = {
    # kind: {parameter: (lowest, highest, default)}; the shade and the reference point come from the setup.
    "pixel": {},
    "spot": {"size": (1, 4096, 5), "count": (0, 1 << 24, 1)},
    "progressive": {"size": (1, 4096, 5), "count": (0, 1 << 24, 1), "opt": (0, 1 << 24, 1)},
    "picture": {"piece": (0, LAST_PICTURE_SLOT, 0), "misses": (0, 1 << 24, 0), "trans": (-1, 0xFFFFFF, -1)},
    "all_pictures": {"piece": (0, LAST_PICTURE_SLOT, 0), "misses": (0, 1 << 24, 0), "trans": (-1, 0xFFFFFF, -1)},
    "all_spots": {"size": (1, 4096, 5), "count": (0, 1 << 24, 1)},
    "regions": {"min": (1, 1 << 30, 1)},
    "count": {"color": (0, 0xFFFFFF, 0)},
    "red_circle": {"strict": (0, 1, 0)},
    "blue_circle": {"strict": (0, 1, 0)},
    "changes": {"other": (0, LAST_PICTURE_SLOT, 0)},
    "changed_regions": {"other": (0, LAST_PICTURE_SLOT, 0), "gap": (0, 4096, 0), "min": (1, 1 << 30, 1)},
}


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
    return {
        "colors": [_color(c) for c in colors],
        "shade": _int(setup.get("shade", 0), "shade", 0, 255),
        "excluded": rects,
        "isometric": bool(setup.get("isometric", False)),
        "reference": [_int(v, "the reference point", -COORDINATE, COORDINATE) for v in reference],
    }


def check_search(search: Any) -> Dict[str, Any]:
    if not isinstance(search, dict):
        raise BadRequest("search must be an object")
    kind = search.get("kind")
    if kind not in SEARCHES:
        raise BadRequest(f"unknown search {str(kind)[:40]!r}; the searches are {', '.join(SEARCHES)}")
    checked: Dict[str, Any] = {"kind": kind}
    for name, (low, high, default) in SEARCHES[kind].items():
        value = search.get(name, default)
        checked[name] = _color(value, name) if name == "color" else _int(value, name, low, high)
    if "count" in SEARCHES[kind] and "size" in SEARCHES[kind] and checked["count"] > checked["size"] ** 2:
        raise BadRequest(f"count {checked['count']} is more than a {checked['size']} x {checked['size']} spot holds")
    return checked


class Picture:
    """A slot the studio filled: from a file (its name for scripts), a piece cut and saved, or a capture."""

    def __init__(self, slot: int, name: str, kind: str, file: Optional[str] = None, window: Optional[str] = None):
        self.slot, self.name, self.kind, self.file, self.window = slot, name, kind, file, window
        self.handle: Optional[int] = None

    def source(self) -> Dict[str, Any]:
        return {"file": self.file} if self.file else {"window": self.window}


class Studio:
    """The studio's state over one loaded library. Every method that calls the library holds ``lock``:
    the library keeps one colour list and one set of excluded areas per process."""

    def __init__(self, folder: str, pictures: List[str], window: Optional[str], library: Any = None):
        self.folder = pathlib.Path(folder).resolve()
        if not self.folder.is_dir():
            raise ValueError(f"the working folder {folder!r} is not a folder")
        self.vx = library or veskar.load()
        self.lock = threading.RLock()
        self.pictures: Dict[int, Picture] = {}
        self.named: Dict[pathlib.Path, str] = {}
        self.window = window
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
        """The path of a file the page names: inside the working folder, or one named on the command line."""
        if not isinstance(name, str) or not name or "\0" in name:
            raise BadRequest("a file name is needed")
        given = pathlib.Path(name)
        path = (given if given.is_absolute() else self.folder / given).resolve()
        if path in self.named:
            return path
        try:
            path.relative_to(self.folder)
        except ValueError:
            raise BadRequest(f"{name!r} is outside the working folder {str(self.folder)!r}") from None
        return path

    def script_name(self, path: pathlib.Path) -> str:
        """How a script standing in the working folder names the file."""
        try:
            return str(path.relative_to(self.folder))
        except ValueError:
            return str(path)

    def files(self) -> Dict[str, List[str]]:
        names = sorted(p.name for p in self.folder.iterdir() if p.is_file())
        pictures = [n for n in names if n.lower().endswith(PICTURE_SUFFIXES)]
        pictures += [self.script_name(p) for p in self.named if self.script_name(p) not in pictures]
        return {"pictures": pictures, "setups": [n for n in names if n.lower().endswith(".json")]}

    # The library

    def _call(self, what: str, function: Any, *args: Any) -> Any:
        """Runs a library call with the error store cleared first; a failure raises LibraryError with the
        library's own text."""
        self.vx.clear_last_error()
        try:
            result = function(*args)
        except veskar.VeskarError as error:
            raise LibraryError(self.vx.last_error().strip() or str(error)) from None
        text = self.vx.last_error().strip()
        if text:
            raise LibraryError(text)
        return result

    def _free_slot(self) -> int:
        for slot in range(LAST_PICTURE_SLOT + 1):
            if slot not in self.pictures:
                return slot
        raise BadRequest("every slot holds a picture")

    def _picture(self, slot: Any, what: str = "slot") -> Picture:
        slot = _int(slot, what, 0, LAST_PICTURE_SLOT)
        if slot not in self.pictures:
            raise BadRequest(f"{what} {slot} holds no picture")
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
                    "searches": {k: {n: list(v) for n, v in fields.items()} for k, fields in SEARCHES.items()}}

    def open(self, name: Any) -> Dict[str, Any]:
        """Loads a picture file into a slot of its own (the same slot when it is open already)."""
        path = self.resolve(name)
        if not path.is_file():
            raise BadRequest(f"no file {name!r}")
        file = self.script_name(path)
        with self.lock:
            slot = next((p.slot for p in self.pictures.values() if p.file == file), None)
            if slot is None:
                slot = self._free_slot()
            # Pictures belong to the desktop: the excluded areas of a script that loads them do too.
            self.vx.set_window(None)
            self._call(f"LoadSnapShot({file})", self.vx.load_image, str(path), slot)
            self.pictures[slot] = Picture(slot, path.name, "file", file=file)
            return self.describe(self.pictures[slot])

    def file_bytes(self, name: Any) -> bytes:
        """A lossless picture file's own bytes (PNG, BMP, GIF), for the page to decode while the library
        loads the same file; the page then draws the library's pixels over it."""
        path = self.resolve(name)
        if not path.name.lower().endswith(LOSSLESS):
            raise BadRequest(f"{name!r} is not a PNG, BMP or GIF file")
        if not path.is_file():
            raise BadRequest(f"no file {name!r}")
        if path.stat().st_size > MAX_UPLOAD:
            raise BadRequest(f"{name!r} is over {MAX_UPLOAD} bytes")
        return path.read_bytes()

    def upload(self, name: Any, body: bytes) -> Dict[str, Any]:
        """Writes a picture sent from the page into the working folder, then opens it."""
        if not isinstance(name, str) or not SAFE_NAME.match(name) or not name.lower().endswith(PICTURE_SUFFIXES):
            raise BadRequest("a picture sent from the page needs a plain file name ending .png, .bmp, .jpg or .gif")
        path = self.resolve(name)
        part = path.with_name(path.name + ".part")
        part.write_bytes(body)
        os.replace(part, path)
        return self.open(name)

    def capture(self) -> Dict[str, Any]:
        """Captures the named window (or the screen) into the capture slot; the capture before moves to the
        slot of the earlier one, so the two can be compared."""
        with self.lock:
            handle = None
            if self.window is not None:
                try:
                    handle = veskar.find_window(self.window)
                except veskar.VeskarError as error:  # a desktop that gives no windows says why
                    raise LibraryError(str(error)) from error
                if handle is None:
                    raise LibraryError(f"no window whose title holds {self.window!r}")
            label = self.window if self.window is not None else "the screen"
            current = next((p for p in self.pictures.values() if p.kind == "capture"), None)
            earlier = next((p for p in self.pictures.values() if p.kind == "earlier"), None)
            if current is not None:
                if earlier is None:
                    earlier = Picture(self._free_slot(), f"{label} (earlier)", "earlier", window=self.window)
                self._call("DuplicateSnapShot", self.vx.snapshot(current.slot).duplicate, earlier.slot)
                earlier.handle = current.handle
                self.pictures[earlier.slot] = earlier
            slot = current.slot if current is not None else self._free_slot()
            self.vx.set_window(handle, True)
            self._call("SnapShot", self.vx.capture, slot)
            picture = Picture(slot, f"{label} (capture)", "capture", window=self.window)
            picture.handle = handle
            self.pictures[slot] = picture
            return self.describe(picture)

    def cut(self, slot: Any, rect: Any, name: Any) -> Dict[str, Any]:
        """Cuts a rectangle of a picture into a slot of its own, saved as NAME.png in the working folder and
        read back from there, so the studio searches exactly what a script will load."""
        if not isinstance(name, str) or not SAFE_NAME.match(name):
            raise BadRequest("a piece needs a plain name (letters, digits, '_', '-', '.'; 64 at most)")
        if not name.lower().endswith(".png"):
            name += ".png"
        if not isinstance(rect, list) or len(rect) != 4:
            raise BadRequest("rect must be [left, top, right, bottom]")
        rect = [_int(v, "a side of the piece", -COORDINATE, COORDINATE) for v in rect]
        path = self.resolve(name)
        with self.lock:
            source = self._picture(slot)
            target = next((p.slot for p in self.pictures.values() if p.file == name), None)
            if target is None:
                target = self._free_slot()
            self._call("CropSnapShot", self.vx.snapshot(source.slot).crop, rect, target)
            self._call("SavePNG", self.vx.snapshot(target).save_png, str(path))
            self.vx.set_window(None)
            self._call("LoadSnapShot", self.vx.load_image, str(path), target)
            self.pictures[target] = Picture(target, name, "piece", file=self.script_name(path))
            return self.describe(self.pictures[target])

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
            scratch = self._call("DuplicateSnapShot", self.vx.snapshot(picture.slot).duplicate, SCRATCH)
            count = self._call("KeepColor", scratch.keep_color, ANY_COLOR, setup["shade"])
            kept = bytes(scratch.pixels().cast("B"))
            # KeepColor writes 0 where a pixel does not match, so a kept black pixel reads as a dropped
            # one: whether black matches is asked of the library on a one-pixel picture, and then the
            # picture's black pixels join the mask.
            black = (ctypes.c_uint * 1)(0)
            self.vx.raw.PutSnapShot(ctypes.addressof(black), 1, 1, 1, PROBE)
            width = scratch.rect.width
            original = b""
            if self.vx.raw.KeepColor(PROBE, ANY_COLOR, setup["shade"]) == 1:
                original = bytes(self.vx.snapshot(picture.slot).pixels().cast("B"))
        mask = _nonzero(kept)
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
        with self.lock:
            picture = self._picture(slot)
            extra = {}
            for key in ("piece", "other"):
                if key in search:
                    extra[key] = self._picture(search[key], key)
            self._apply(setup, picture)
            snap = self.vx.snapshot(picture.slot)
            near = tuple(setup["reference"])
            shade = setup["shade"]
            p = search
            piece = self.vx.snapshot(extra["piece"].slot) if "piece" in extra else None
            other = self.vx.snapshot(extra["other"].slot) if "other" in extra else None
            calls = {
                "pixel": lambda: snap.find_pixel(near=near),
                "spot": lambda: snap.find_spot(p["size"], p["count"], near=near, shade=shade),
                "progressive": lambda: snap.find_spot_progressive(p["size"], p["count"], p["opt"], near=near, shade=shade),
                "picture": lambda: snap.find_image(piece, near=near, shade=shade, trans_color=p["trans"],
                                                   max_misses=p["misses"]),
                "all_pictures": lambda: snap.find_all_images(piece, near=near, shade=shade, trans_color=p["trans"],
                                                             max_misses=p["misses"]),
                "all_spots": lambda: snap.find_all_spots(p["size"], p["count"], shade=shade, near=near),
                "regions": lambda: snap.regions(shade=shade, min_pixels=p["min"]),
                "count": lambda: snap.count_color(p["color"], shade=shade),
                "red_circle": lambda: snap.find_red_circle(near=near, strict=bool(p["strict"])),
                "blue_circle": lambda: snap.find_blue_circle(near=near, strict=bool(p["strict"])),
                "changes": lambda: snap.localize_changes(other),
                "changed_regions": lambda: snap.changed_regions(other, gap=p["gap"], min_pixels=p["min"]),
            }
            started = time.perf_counter()
            answer = self._call(search["kind"], calls[search["kind"]])
            elapsed = (time.perf_counter() - started) * 1000
            piece_size = (piece.rect.width, piece.rect.height) if piece is not None else None
            code = self.snippets_for(picture, extra, setup, search)
        return {"answer": repr(answer), "time_ms": round(elapsed, 3), "marks": _marks(search, answer, piece_size),
                "snippets": code}

    def snippets_for(self, picture: Picture, extra: Dict[str, Picture], setup: Dict[str, Any],
                     search: Dict[str, Any]) -> Dict[str, str]:
        sources = {snippets.SNAP: picture.source()}
        if "piece" in extra:
            sources[snippets.PIECE] = extra["piece"].source()
        if "other" in extra:
            sources[snippets.OTHER] = extra["other"].source()
        return snippets.Writer(setup, search, sources).all()

    def snippets(self, slot: Any, setup: Any, search: Any) -> Dict[str, str]:
        setup, search = check_setup(setup), check_search(search)
        with self.lock:
            picture = self._picture(slot)
            extra = {k: self._picture(search[k], k) for k in ("piece", "other") if k in search}
            return self.snippets_for(picture, extra, setup, search)

    # Setups shared with scripts

    def save_setup(self, name: Any, setup: Any) -> Dict[str, Any]:
        """Writes the page's setup as NAME.json in the working folder: colours as #RRGGBB, pictures by file name."""
        if not isinstance(name, str) or not SAFE_NAME.match(name):
            raise BadRequest("a setup needs a plain name (letters, digits, '_', '-', '.'; 64 at most)")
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
        path = self.resolve(name)
        part = path.with_name(path.name + ".part")
        part.write_text(json.dumps(out, indent=2) + "\n", encoding="utf-8")
        os.replace(part, path)
        return {"name": name}

    def load_setup(self, name: Any) -> Dict[str, Any]:
        """Reads a setup file; the pictures it names are opened, and it comes back with their slots."""
        path = self.resolve(name)
        try:
            data = json.loads(path.read_text(encoding="utf-8"))
        except FileNotFoundError:
            raise BadRequest(f"no setup {name!r}") from None
        except (ValueError, UnicodeDecodeError) as error:
            raise BadRequest(f"{name!r} is not a setup file: {error}") from None
        if not isinstance(data, dict):
            raise BadRequest(f"{name!r} is not a setup file")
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


_ONE = bytes([0] + [1] * 255)
_OPAQUE = bytes([0xFF, 0] + [0xFF] * 254)


def _canvas_rgba(bgra: bytes) -> bytearray:
    """BGRA words (top byte 1: transparent) as the canvas's RGBA bytes."""
    rgba = bytearray(len(bgra))
    rgba[0::4] = bgra[2::4]
    rgba[1::4] = bgra[1::4]
    rgba[2::4] = bgra[0::4]
    rgba[3::4] = bgra[3::4].translate(_OPAQUE)
    return rgba

_FLIP = bytes([1, 0] + [0] * 254)


def _nonzero(pixels: bytes) -> bytes:
    """One byte per 4-byte pixel, 1 where any of its bytes is set: four strided copies ORed as whole
    integers, milliseconds for a 1920 x 1080 picture without NumPy."""
    lanes = 0
    for lane in range(4):
        lanes |= int.from_bytes(pixels[lane::4], "little")
    return lanes.to_bytes(len(pixels) // 4, "little").translate(_ONE)


def _marks(search: Dict[str, Any], answer: Any, piece_size: Optional[Tuple[int, int]]) -> List[Dict[str, Any]]:
    """What the page draws for an answer, in window coordinates: points, rectangles and numbered records."""
    kind = search["kind"]
    marks: List[Dict[str, Any]] = []
    if kind in ("pixel", "red_circle", "blue_circle", "spot", "progressive") and answer:
        marks.append({"type": "point", "x": answer.x, "y": answer.y})
        if kind in ("spot", "progressive"):
            half = search["size"] // 2
            marks.append({"type": "rect", "left": answer.x - half, "top": answer.y - half,
                          "right": answer.x - half + search["size"] - 1, "bottom": answer.y - half + search["size"] - 1})
    elif kind == "picture" and answer and piece_size:
        marks.append({"type": "rect", "left": answer.x, "top": answer.y, "right": answer.x + piece_size[0] - 1,
                      "bottom": answer.y + piece_size[1] - 1})
    elif kind == "all_pictures" and piece_size:
        for i, match in enumerate(answer, 1):
            marks.append({"type": "rect", "left": match.x, "top": match.y, "right": match.x + piece_size[0] - 1,
                          "bottom": match.y + piece_size[1] - 1, "label": str(i)})
    elif kind == "all_spots":
        half = search["size"] // 2
        for i, spot in enumerate(answer, 1):
            marks.append({"type": "point", "x": spot.x, "y": spot.y, "label": str(i)})
            marks.append({"type": "rect", "left": spot.x - half, "top": spot.y - half,
                          "right": spot.x - half + search["size"] - 1, "bottom": spot.y - half + search["size"] - 1})
    elif kind in ("regions", "changed_regions"):
        for i, region in enumerate(answer, 1):
            marks.append({"type": "rect", "left": region.left, "top": region.top, "right": region.right,
                          "bottom": region.bottom, "label": str(i)})
    elif kind == "changes" and answer:
        marks.append({"type": "rect", "left": answer.left, "top": answer.top, "right": answer.right,
                      "bottom": answer.bottom})
    return marks


class Handler(http.server.BaseHTTPRequestHandler):
    """One request: the Host and token checked first, then the route."""

    server: "StudioServer"
    protocol_version = "HTTP/1.1"
    # Headers and body go out in two writes: with Nagle's algorithm the body would wait for the
    # browser's delayed acknowledgement of the headers (tens of milliseconds per answer).
    disable_nagle_algorithm = True

    def log_message(self, format: str, *args: Any) -> None:  # noqa: A002 - the base class's name
        pass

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
        self._send(status, json.dumps(value).encode("utf-8"), "application/json")

    def _allowed(self) -> bool:
        host = self.headers.get("Host", "")
        port = self.server.server_address[1]
        if host not in (f"127.0.0.1:{port}", f"localhost:{port}"):
            self.close_connection = True
            self._json(403, {"error": "refused: the Host header must be the loopback address of the studio"})
            return False
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        token = self.headers.get("X-Studio-Token") or (query.get("token") or [""])[0]
        if not hmac.compare_digest(token.encode("utf-8", "replace"), self.server.token.encode()):
            self.close_connection = True
            self._json(403, {"error": "refused: the token of the printed address is missing or wrong"})
            return False
        return True

    def _body(self, limit: int) -> bytes:
        length = self.headers.get("Content-Length")
        if length is None or not length.isdigit():
            self.close_connection = True
            raise BadRequest("a body needs a Content-Length")
        size = int(length)
        if size > limit:
            # The body is not read: the connection is closed after the answer instead.
            self.close_connection = True
            raise BadRequest(f"the body of {size} bytes is over the limit of {limit} bytes")
        return self.rfile.read(size)

    def _request_json(self) -> Dict[str, Any]:
        raw = self._body(MAX_JSON)
        try:
            value = json.loads(raw.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as error:
            raise BadRequest(f"the body is not JSON: {error}") from None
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
        if not self._allowed():
            return
        route = urllib.parse.urlsplit(self.path).path
        query = {k: v[0] for k, v in urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query).items()}
        studio = self.server.studio
        try:
            if method == "GET" and route in ("/", "/index.html"):
                page = (STATIC / "studio.html").read_text(encoding="utf-8").replace("{{TOKEN}}", self.server.token)
                self._send(200, page.encode("utf-8"), "text/html; charset=utf-8")
            elif method == "GET" and route in ("/studio.css", "/studio.js"):
                kind = "text/css" if route.endswith(".css") else "text/javascript"
                self._send(200, (STATIC / route[1:]).read_bytes(), f"{kind}; charset=utf-8")
            elif method == "GET" and route == "/api/state":
                self._json(200, studio.state())
            elif method == "GET" and route == "/api/pixels":
                try:
                    slot = int(query.get("slot", ""))
                except ValueError:
                    raise BadRequest("slot must be an integer") from None
                self._pixels(slot)
            elif method == "POST" and route == "/api/open":
                request = self._request_json()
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
                try:
                    slot = int(query.get("slot", ""))
                except ValueError:
                    raise BadRequest("slot must be an integer") from None
                info, data = studio.pixels(slot)
                self._json(200, {"slot": info["slot"], "width": info["width"], "height": info["height"],
                                 "adler32": zlib.adler32(data)})
            elif method == "GET" and route == "/api/file":
                self._send(200, studio.file_bytes(query.get("name")), "application/octet-stream")
            elif method == "POST" and route == "/api/upload":
                body = self._body(MAX_UPLOAD)
                self._json(200, studio.upload(query.get("name"), body))
            elif method == "POST" and route in ROUTES:
                self._json(200, ROUTES[route](studio, self._request_json()))
            elif method == "POST" and route == "/api/highlight":
                request = self._request_json()
                self._highlight(request.get("slot"), request.get("setup"))
            else:
                self._json(404, {"error": f"no such page or call: {method} {route}"})
        except ConnectionError:
            self.close_connection = True  # the browser went away; nothing to answer
        except BadRequest as error:
            self._json(400, {"error": str(error)})
        except LibraryError as error:
            self._json(422, {"error": str(error), "library": True})
        except (ValueError, TypeError) as error:
            self._json(400, {"error": str(error)})
        except OSError as error:
            self._json(400, {"error": f"{error.strerror or error}: {getattr(error, 'filename', '') or ''}"})
        except Exception as error:  # noqa: BLE001 - the page gets a message, the server keeps serving
            self._json(500, {"error": f"the studio failed: {type(error).__name__}: {error}"})


ROUTES = {
    "/api/capture": lambda s, r: s.capture(),
    "/api/cut": lambda s, r: s.cut(r.get("slot"), r.get("rect"), r.get("name")),
    "/api/search": lambda s, r: s.search(r.get("slot"), r.get("setup"), r.get("search")),
    "/api/snippets": lambda s, r: s.snippets(r.get("slot"), r.get("setup"), r.get("search")),
    "/api/setup/save": lambda s, r: s.save_setup(r.get("name"), r.get("setup")),
    "/api/setup/load": lambda s, r: s.load_setup(r.get("name")),
}


class StudioServer(http.server.ThreadingHTTPServer):
    """The HTTP server on 127.0.0.1 with its random token; ``address`` is the page's address."""

    daemon_threads = True

    def __init__(self, studio: Studio, port: int = 0):
        self.studio = studio
        self.token = secrets.token_urlsafe(24)
        super().__init__(("127.0.0.1", port), Handler)

    @property
    def address(self) -> str:
        return f"http://127.0.0.1:{self.server_address[1]}/?token={self.token}"
