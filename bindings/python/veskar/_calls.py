"""How the binding's objects call one loaded library: one lock (the library is not reentrant), the
stored error cleared before a call that may fail, and the reason of a failed call read back. A
``Library`` makes its ``Calls`` and each of its snapshots finds it with ``calls_of``, so neither
reaches into the other's members."""
from __future__ import annotations

import sys
import threading
import weakref
from typing import Any, Optional

from .types import VeskarError

# The library's texts: Windows-1252 in Veskar.dll, UTF-8 in libveskar.so (whose traces are UTF-8).
ENCODING = "cp1252" if sys.platform == "win32" else "utf-8"


def decode(raw: Optional[bytes]) -> str:
    return raw.decode(ENCODING, errors="replace") if raw else ""


def stores_errors(mode: int) -> bool:
    """Whether the library keeps errors for GetLastErrorMsg under this mode (SetDebugMode's rules)."""
    if mode & 0xF0 == 0xF0:  # every mute bit: text tracing off
        return False
    return (mode & ~0x04) != 0 and not mode & 0x80


class Calls:
    """The calling protocol of one loaded library: hold ``lock`` around each call (or group of calls
    that must not be split), ``begin()`` before a call that may be reported as failed, and raise
    ``failure(call, hint)`` right after one that was."""

    def __init__(self, raw: Any) -> None:
        self.raw = raw
        self.lock = threading.RLock()
        #: The debug mode set through the binding: whether the library stores its reasons.
        self.mode = 0

    def begin(self) -> None:
        # Under the lock: the error of the call that follows, if any, is then the only one stored.
        if stores_errors(self.mode):
            self.raw.ClearLastError()

    def failure(self, call: str, hint: str) -> VeskarError:
        # Under the lock, right after the failed call: the library's reason, else the hint.
        if stores_errors(self.mode):
            reason = decode(self.raw.GetLastErrorMsg()).strip().replace("\t", " ")
            return VeskarError(f"{call} failed: {reason or hint}")
        return VeskarError(f"{call} failed: {hint} (vx.trace_to_file() makes the library say why)")


_by_library: "weakref.WeakKeyDictionary[Any, Calls]" = weakref.WeakKeyDictionary()


def attach(library: Any, raw: Any) -> Calls:
    """Makes the Calls of a library just loaded."""
    calls = Calls(raw)
    _by_library[library] = calls
    return calls


def calls_of(library: Any) -> Calls:
    """The Calls of a library made by ``attach``."""
    return _by_library[library]
