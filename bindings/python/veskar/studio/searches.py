"""The studio's searches, each described once: its parameters (type, range, default), the package's call
that runs it, the export a script in another language calls, and how its answer is drawn. The server
checks and runs searches from this table, the snippets write them from it, and the page builds its
list and its fields from it (sent in /api/state)."""
from __future__ import annotations

from typing import Any, Dict, List, NamedTuple, Optional, Tuple

from veskar.types import MAX_SNAPSHOTS

# The slots a script uses: the picture searched in 0, the piece in 1, the other picture of a comparison in 2.
SNAP, PIECE, OTHER = 0, 1, 2
# The highest slot a picture of the studio may take (the two above it are the highlight's).
LAST_PICTURE_SLOT = MAX_SNAPSHOTS - 3
BIG = 1 << 24


class Param(NamedTuple):
    """One parameter: ``kind`` is "int", "flag" (0 or 1), "color" (#RRGGBB), "trans" (a colour, or -1
    for none) or "slot" (a picture of the studio: the piece, or the other picture of a comparison)."""

    name: str
    kind: str
    low: int
    high: int
    default: int
    label: str


class Search(NamedTuple):
    label: str
    params: Tuple[Param, ...]
    # Whether it reads the colour list (an empty list then finds nothing).
    colors: bool
    # The package's method and its arguments: (keyword or None for a positional one, source). A source
    # is a parameter's name, "near" (the reference point), "shade", or "piece"/"other" (a slot).
    python: Tuple[str, Tuple[Tuple[Optional[str], str], ...]]
    # The export and its arguments: ("in", source), ("ref", variable, source), ("bool", source),
    # ("room",) the records' room, ("array", fields) the records; sources as above, plus "snap", "x",
    # "y", "any" (-1: every colour of the list) and "zero".
    export: Tuple[str, Tuple[Tuple[Any, ...], ...]]
    # The AutoIt and AutoHotkey bindings' helper that answers every record as an array.
    helper: Optional[str]
    # How an answer is drawn: "point" (x, y), "spot" (a size x size square around x, y), "piece" (the
    # piece's size at x, y), "rect" (left, top, right, bottom), "count" (a number, nothing drawn).
    draw: str
    many: bool = False


def _p(name: str, kind: str, low: int, high: int, default: int, label: str = "") -> Param:
    return Param(name, kind, low, high, default, label or name)


SIZE = _p("size", "int", 1, 4096, 5, "spot size")
COUNT = _p("count", "int", 0, BIG, 1, "pixels at least")
PIECE_SLOT = _p("piece", "slot", 0, LAST_PICTURE_SLOT, 0)
MISSES = _p("misses", "int", 0, BIG, 0, "misses at most")
TRANS = _p("trans", "trans", -1, 0xFFFFFF, -1, "transparent colour")
OTHER_SLOT = _p("other", "slot", 0, LAST_PICTURE_SLOT, 0, "compared with")
MIN = _p("min", "int", 1, 1 << 30, 1, "pixels at least")
STRICT = _p("strict", "flag", 0, 1, 0)
NEAR = (("near", "near"),)

SEARCHES: Dict[str, Search] = {
    "pixel": Search("pixel", (), True, ("find_pixel", NEAR),
                    ("ColorsPixelSearch", (("ref", "X", "x"), ("ref", "Y", "y"), ("in", "snap"))), None, "point"),
    "spot": Search("spot", (SIZE, COUNT), True,
                   ("find_spot", ((None, "size"), (None, "count"), ("near", "near"), ("shade", "shade"))),
                   ("GenericColorSearch", (("in", "size"), ("ref", "NbPixel", "count"), ("ref", "X", "x"),
                                           ("ref", "Y", "y"), ("in", "any"), ("in", "shade"), ("in", "snap"))),
                   None, "spot"),
    "progressive": Search("progressive", (SIZE, COUNT, _p("opt", "int", 0, BIG, 1, "pixels enough")), True,
                          ("find_spot_progressive", ((None, "size"), (None, "count"), (None, "opt"),
                                                     ("near", "near"), ("shade", "shade"))),
                          ("ProgressiveSearch", (("in", "size"), ("ref", "MinPixels", "count"), ("in", "opt"),
                                                 ("ref", "X", "x"), ("ref", "Y", "y"), ("in", "any"),
                                                 ("in", "shade"), ("in", "snap"))),
                          None, "spot"),
    "picture": Search("picture", (PIECE_SLOT, MISSES, TRANS), False,
                      ("find_image", ((None, "piece"), ("near", "near"), ("shade", "shade"),
                                      ("trans_color", "trans"), ("max_misses", "misses"))),
                      ("ImageSearch", (("in", "piece"), ("ref", "X", "x"), ("ref", "Y", "y"), ("in", "shade"),
                                       ("in", "trans"), ("in", "misses"), ("in", "snap"))),
                      None, "piece"),
    "all_pictures": Search("every picture match", (PIECE_SLOT, MISSES, TRANS), False,
                           ("find_all_images", ((None, "piece"), ("near", "near"), ("shade", "shade"),
                                                ("trans_color", "trans"), ("max_misses", "misses"))),
                           ("ImageSearchAll", (("in", "piece"), ("in", "x"), ("in", "y"), ("in", "shade"),
                                               ("in", "trans"), ("in", "misses"), ("in", "snap"), ("room",),
                                               ("array", 3))),
                           "ImageSearchAllArray", "piece", True),
    "all_spots": Search("every spot", (SIZE, COUNT), True,
                        ("find_all_spots", ((None, "size"), (None, "count"), ("shade", "shade"), ("near", "near"))),
                        ("GenericColorSearchAll", (("in", "size"), ("in", "count"), ("in", "x"), ("in", "y"),
                                                   ("in", "any"), ("in", "shade"), ("in", "snap"), ("room",),
                                                   ("array", 3))),
                        "GenericColorSearchAllArray", "spot", True),
    "regions": Search("regions", (MIN,), True,
                      ("regions", (("shade", "shade"), ("min_pixels", "min"))),
                      ("ColorRegions", (("in", "any"), ("in", "shade"), ("in", "min"), ("in", "snap"), ("room",),
                                        ("array", 5))),
                      "ColorRegionsArray", "rect", True),
    "count": Search("count", (_p("color", "color", 0, 0xFFFFFF, 0, "colour"),), False,
                    ("count_color", ((None, "color"), ("shade", "shade"))),
                    ("ColorCount", (("in", "color"), ("in", "snap"), ("in", "shade"))), None, "count"),
    "red_circle": Search("red marker", (STRICT,), False,
                         ("find_red_circle", (("near", "near"), ("strict", "strict"))),
                         ("FindRedCircle", (("ref", "X", "x"), ("ref", "Y", "y"), ("in", "snap"), ("bool", "strict"))),
                         None, "point"),
    "blue_circle": Search("blue marker", (STRICT,), False,
                          ("find_blue_circle", (("near", "near"), ("strict", "strict"))),
                          ("FindBlueCircle", (("ref", "X", "x"), ("ref", "Y", "y"), ("in", "snap"),
                                              ("bool", "strict"))),
                          None, "point"),
    "changes": Search("changes", (OTHER_SLOT,), False, ("localize_changes", ((None, "other"),)),
                      ("LocalizeChanges", (("in", "snap"), ("in", "other"), ("ref", "Left", "zero"),
                                           ("ref", "Top", "zero"), ("ref", "Right", "zero"),
                                           ("ref", "Bottom", "zero"), ("ref", "Changed", "zero"))),
                      None, "rect"),
    "changed_regions": Search("changed regions", (OTHER_SLOT, _p("gap", "int", 0, 4096, 0), MIN), False,
                              ("changed_regions", ((None, "other"), ("gap", "gap"), ("min_pixels", "min"))),
                              ("ChangedRegions", (("in", "snap"), ("in", "other"), ("in", "gap"), ("in", "min"),
                                                  ("room",), ("array", 5))),
                              "ChangedRegionsArray", "rect", True),
}

# The colour parameters, written in hexadecimal in every language.
COLOR_SOURCES = ("color", "trans")


def for_page() -> Dict[str, Any]:
    """The table as the page reads it."""
    return {kind: {"label": s.label, "colors": s.colors, "many": s.many, "draw": s.draw,
                   "params": [p._asdict() for p in s.params]} for kind, s in SEARCHES.items()}


def legacy() -> Dict[str, Dict[str, List[int]]]:
    """{kind: {parameter: [lowest, highest, default]}}, as /api/state has always listed them."""
    return {kind: {p.name: [p.low, p.high, p.default] for p in s.params} for kind, s in SEARCHES.items()}


def export_value(source: str, search: Dict[str, Any], shade: int, near: Tuple[int, int]) -> int:
    """An export argument's value in a script: slots are the script's own (0, 1, 2)."""
    fixed = {"snap": SNAP, "piece": PIECE, "other": OTHER, "any": -1, "zero": 0, "shade": shade,
             "x": near[0], "y": near[1]}
    return fixed[source] if source in fixed else search[source]


def rows(kind: str, answer: Any, search: Dict[str, Any], piece_size: Optional[Tuple[int, int]],
         picture: str) -> Tuple[int, List[Dict[str, Any]]]:
    """The answer as the results panel lists it: (how many found, one row per match). A row holds the
    match's rectangle (window coordinates, inclusive), its point, what it measured and the picture."""
    draw = SEARCHES[kind].draw
    if draw == "count":
        return int(answer), []
    found = list(answer) if SEARCHES[kind].many else ([answer] if answer else [])
    out = []
    for match in found:
        if draw == "rect":
            row = {"left": match.left, "top": match.top, "right": match.right, "bottom": match.bottom,
                   "x": (match.left + match.right) // 2, "y": (match.top + match.bottom) // 2}
        elif draw == "piece" and piece_size:
            row = {"left": match.x, "top": match.y, "right": match.x + piece_size[0] - 1,
                   "bottom": match.y + piece_size[1] - 1, "x": match.x, "y": match.y}
        elif draw == "spot":
            half = search["size"] // 2
            row = {"left": match.x - half, "top": match.y - half, "right": match.x - half + search["size"] - 1,
                   "bottom": match.y - half + search["size"] - 1, "x": match.x, "y": match.y}
        else:
            row = {"left": match.x, "top": match.y, "right": match.x, "bottom": match.y, "x": match.x, "y": match.y}
        if hasattr(match, "misses"):
            row["measure"] = f"{match.misses} misses"
        elif hasattr(match, "pixels"):
            row["measure"] = f"{match.pixels} pixels"
        elif draw == "spot" or kind == "changes":
            row["measure"] = f"{match.count} pixels"
        elif draw == "piece":
            row["measure"] = f"{row['right'] - row['left'] + 1} x {row['bottom'] - row['top'] + 1}"
        else:
            row["measure"] = ""
        row["picture"] = picture
        out.append(row)
    return len(out), out


def marks(kind: str, found: List[Dict[str, Any]]) -> List[Dict[str, Any]]:
    """What the page draws: an outline per match (a point for a one-pixel answer), numbered when many."""
    out: List[Dict[str, Any]] = []
    many = SEARCHES[kind].many
    for i, row in enumerate(found, 1):
        if SEARCHES[kind].draw in ("point", "spot"):
            out.append({"type": "point", "x": row["x"], "y": row["y"]})
        if SEARCHES[kind].draw != "point":
            mark = {"type": "rect", "left": row["left"], "top": row["top"], "right": row["right"],
                    "bottom": row["bottom"]}
            if many:
                mark["label"] = str(i)
            out.append(mark)
    return out
