"""File names as the library takes and gives them, and the types of path the binding accepts."""
from __future__ import annotations

import os
import sys
from typing import Optional, Union

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


def encode_file_name(path: PathLike) -> bytes:
    # File names are in the ANSI code page on Windows, in the file-system encoding elsewhere.
    path = os.fspath(path)
    if isinstance(path, bytes):
        return path
    return path.encode("mbcs") if sys.platform == "win32" else os.fsencode(path)


def decode_file_name(raw: Optional[bytes]) -> str:
    # The inverse of encode_file_name.
    if not raw:
        return ""
    return raw.decode("mbcs", errors="replace") if sys.platform == "win32" else os.fsdecode(raw)
