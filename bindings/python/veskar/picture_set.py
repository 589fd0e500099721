"""PictureSet: named pictures searched together in one call (``Snapshot.find_all``, ``read_grid``), the
cells of a board, the digits of a counter, the items of an inventory."""
from __future__ import annotations

import os
from typing import TYPE_CHECKING, Any, Dict, Iterator, List, Optional, Tuple

from .snapshot import Snapshot

if TYPE_CHECKING:
    from .library import Library


class PictureSet:
    """Named pictures, each a file path, a ``Snapshot``, a NumPy array or a Pillow image
    (``PictureSet({"covered": "covered.png", "1": one_array})``). Files and frames go into slots of the
    binding's choice, given back when the set is closed or collected (``with`` works); Snapshots are
    used as they are. The order of the mapping is the order of the list: among overlapping matches
    with as many misses, the earlier picture wins."""

    def __init__(self, pictures: Dict[Any, Any], library: Optional["Library"] = None) -> None:
        if not pictures:
            raise ValueError("a PictureSet needs at least one picture")
        if library is None:
            given = next((p for p in pictures.values() if isinstance(p, Snapshot)), None)
            if given is not None:
                library = given.library
            else:
                from .library import load  # noqa: PLC0415 - the library module imports this one's users

                library = load()
        self.library = library
        self.names: List[Any] = list(pictures)
        self.snapshots: List[Snapshot] = []
        self._owned: List[Snapshot] = []
        try:
            for name, picture in pictures.items():
                if isinstance(picture, Snapshot):
                    snap = picture
                elif isinstance(picture, (str, bytes, os.PathLike)):
                    snap = library.load_image(picture)
                    self._owned.append(snap)
                else:
                    snap = library.put(picture)
                    self._owned.append(snap)
                self.snapshots.append(snap)
        except BaseException:
            self.close()
            raise

    def __len__(self) -> int:
        return len(self.names)

    def __iter__(self) -> Iterator[Any]:
        return iter(self.names)

    def __getitem__(self, name: Any) -> Snapshot:
        return self.snapshots[self.names.index(name)]

    def __repr__(self) -> str:
        return f"<veskar.PictureSet {self.names!r}>"

    def close(self) -> None:
        """Gives back the slots the set took for its files and frames."""
        for snap in self._owned:
            snap.close()
        self._owned = []

    def __enter__(self) -> "PictureSet":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def sizes(self) -> List[Tuple[int, int]]:
        """(width, height) of each picture, in the set's order."""
        return [snap.size for snap in self.snapshots]
