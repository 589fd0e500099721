"""How the binding's objects call one loaded library: one lock (the library is not reentrant), the
stored error cleared before a call that may fail, and the reason of a failed call read back. A
``Library`` makes its ``Calls`` and each of its snapshots finds it with ``calls_of``, so neither
reaches into the other's members."""
from __future__ import annotations

import sys
import threading
import weakref
from typing import Any, Dict, Optional, Set

from .types import MAX_SNAPSHOTS, VeskarError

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
        #: Which slots the binding handed out by itself, and which the script numbered.
        self.slots = Slots()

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


class Slots:
    """The slots the binding takes for objects made without a slot number, given back when the object
    is closed or collected, and the numbers a script used itself, which it never takes. Callers hold
    the library's lock."""

    def __init__(self) -> None:
        self._held: Dict[int, "weakref.ref[Any]"] = {}
        self._numbered: Set[int] = set()

    # The order slots are chosen in: from 999 down, then 1023 down to 1000. Scripts that number their
    # slots by hand start at 0, and the last few numbers are often kept for empty-slot checks. The
    # first free one is reused, so a loop keeps refilling the same few slots instead of leaving a
    # picture's memory behind in each of a thousand.
    _ORDER = tuple(range(999, -1, -1)) + tuple(range(MAX_SNAPSHOTS - 1, 999, -1))

    def take(self, owner: Any) -> int:
        """A slot nobody holds or numbered, now held by ``owner``; VeskarError when none is left."""
        for number in self._ORDER:
            # A number whose owner died stays held until its finalizer gives it back.
            if number not in self._numbered and number not in self._held:
                self._held[number] = weakref.ref(owner)
                return number
        raise VeskarError(
            f"no free snapshot slot: {len(self._held)} held by live objects, {len(self._numbered)} numbered by "
            "the script (close the pictures you no longer need, or use `with`)"
        )

    def give_back(self, number: int) -> None:
        self._held.pop(number, None)

    def owner(self, number: int) -> Any:
        """The live object holding slot ``number``, or None."""
        ref = self._held.get(number)
        if ref is None:
            return None
        return ref()

    def writing(self, number: int, by: Any = None) -> None:
        """Before a call fills slot ``number``: raises VeskarError when a live object other than ``by``
        holds it (the call would overwrite its picture), else records the number as the script's."""
        owner = self.owner(number)
        if owner is not None and owner is not by:
            raise VeskarError(
                f"slot {number} holds {owner!r}, taken by the binding for a picture still in use: choose another "
                "number, or leave the number out and let the binding choose"
            )
        if owner is None:
            self._numbered.add(number)

    def free(self) -> int:
        """How many slots the binding could still take."""
        return sum(1 for n in range(MAX_SNAPSHOTS) if n not in self._numbered and n not in self._held)


_by_library: "weakref.WeakKeyDictionary[Any, Calls]" = weakref.WeakKeyDictionary()


def attach(library: Any, raw: Any) -> Calls:
    """Makes the Calls of a library just loaded."""
    calls = Calls(raw)
    _by_library[library] = calls
    return calls


def calls_of(library: Any) -> Calls:
    """The Calls of a library made by ``attach``."""
    return _by_library[library]
