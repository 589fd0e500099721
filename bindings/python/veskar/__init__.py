"""Python binding of Veskar, the pixel-processing library for screen automation.

Loads ``Veskar.dll`` (64-bit Windows) or ``libveskar.so`` (Linux, X11) with ctypes, declares its
exports exactly (``Library.raw``), and adds a small layer over them::

    import veskar
    with veskar.load() as vx:                  # the library installed with the package
        vx.trace_to_file()                     # errors to TRACER.TXT and into VeskarError, never a box
        snap = vx.capture(0)                   # exactly the target window (the desktop) into slot 0
        hit = snap.find_pixel("#20C040", near=(200, 100))
        if hit:
            print(vx.to_screen(hit.x, hit.y))  # where to click
        snap.to_pil().save("shot.png")         # Pillow, NumPy (snap.to_numpy()) and OpenCV are optional

The package is split as python-mss splits its own: ``library`` (loading, settings, colours, pixels
put in), ``snapshot`` (one slot: captures, pixels out, searches, savers) and ``types`` (rectangles,
results, colours, errors). docs/python.md is the reference of every public name.

Conventions of the library: colours are 0x00RRGGBB (the binding also takes ``(r, g, b)`` and
``"#RRGGBB"``); rectangles are inclusive on all four sides; points are in the window coordinates of
the snapshot (client area or whole window, as chosen with ``set_window``). The library keeps all its
state per process and expects one caller at a time: the methods take a lock, the raw functions do not.
"""
from __future__ import annotations

from ._exports import EXPORTS
from ._windows import find_window, find_windows
from .library import LIBRARY_VARIABLE, Found, Library, library_name, load
from .picture_set import PictureSet
from .snapshot import Snapshot
from .types import (
    ANY_COLOR,
    DESKTOP,
    MAX_SNAPSHOTS,
    Changes,
    DebugMode,
    ImageMatch,
    Rect,
    Region,
    SearchResult,
    Spot,
    VeskarError,
    WindowInfo,
)

__version__ = "1.0.8"

__all__ = [
    "ANY_COLOR",
    "DESKTOP",
    "EXPORTS",
    "Found",
    "LIBRARY_VARIABLE",
    "PictureSet",
    "MAX_SNAPSHOTS",
    "Changes",
    "DebugMode",
    "ImageMatch",
    "Library",
    "Rect",
    "Region",
    "SearchResult",
    "Snapshot",
    "Spot",
    "VeskarError",
    "WindowInfo",
    "find_window",
    "find_windows",
    "library_name",
    "load",
]
