"""The current setup and search written as calls a script can paste: Python (the package), AutoIt
(bindings/autoit/Veskar.au3), AutoHotkey v2 (bindings/autohotkey/Veskar.ahk) and C (include/veskar.h).

Each search is described once, as the export it calls and that export's arguments, and each language
writes that description its own way, so the four texts cannot disagree on a value. A script's slots are
fixed: the picture searched in 0, the piece in 1, the other picture of a comparison in 2.
"""
from typing import Any, Dict, List, Optional, Tuple

SNAP, PIECE, OTHER = 0, 1, 2
# Room for the records of the searches that answer with every match, in the AutoIt-free languages.
ROOM = 256

# (kind of argument, value): "in" a plain int, "bool" a one-byte flag, "ref" a by-reference int
# (name, initial value), "array" the Results array (record fields).
Arg = Tuple[str, Any]


def export_call(search: Dict[str, Any], shade: int, near: Tuple[int, int]) -> Tuple[str, List[Arg], Optional[str]]:
    """The export a search calls: (name, arguments, the Array helper of the AutoIt and AutoHotkey
    bindings for the searches that answer with every match)."""
    kind = search["kind"]
    x, y = near
    p = search
    if kind == "pixel":
        return "ColorsPixelSearch", [("ref", ("X", x)), ("ref", ("Y", y)), ("in", SNAP)], None
    if kind == "spot":
        return "GenericColorSearch", [("in", p["size"]), ("ref", ("NbPixel", p["count"])), ("ref", ("X", x)),
                                      ("ref", ("Y", y)), ("in", -1), ("in", shade), ("in", SNAP)], None
    if kind == "progressive":
        return "ProgressiveSearch", [("in", p["size"]), ("ref", ("MinPixels", p["count"])), ("in", p["opt"]),
                                     ("ref", ("X", x)), ("ref", ("Y", y)), ("in", -1), ("in", shade), ("in", SNAP)], None
    if kind == "picture":
        return "ImageSearch", [("in", PIECE), ("ref", ("X", x)), ("ref", ("Y", y)), ("in", shade), ("in", p["trans"]),
                               ("in", p["misses"]), ("in", SNAP)], None
    if kind == "all_pictures":
        return "ImageSearchAll", [("in", PIECE), ("in", x), ("in", y), ("in", shade), ("in", p["trans"]),
                                  ("in", p["misses"]), ("in", SNAP), ("room", ROOM), ("array", 3)], "ImageSearchAllArray"
    if kind == "all_spots":
        return "GenericColorSearchAll", [("in", p["size"]), ("in", p["count"]), ("in", x), ("in", y), ("in", -1),
                                         ("in", shade), ("in", SNAP), ("room", ROOM), ("array", 3)], \
            "GenericColorSearchAllArray"
    if kind == "regions":
        return "ColorRegions", [("in", -1), ("in", shade), ("in", p["min"]), ("in", SNAP), ("room", ROOM),
                                ("array", 5)], "ColorRegionsArray"
    if kind == "count":
        return "ColorCount", [("in", p["color"]), ("in", SNAP), ("in", shade)], None
    if kind in ("red_circle", "blue_circle"):
        name = "FindRedCircle" if kind == "red_circle" else "FindBlueCircle"
        return name, [("ref", ("X", x)), ("ref", ("Y", y)), ("in", SNAP), ("bool", p["strict"])], None
    if kind == "changes":
        return "LocalizeChanges", [("in", SNAP), ("in", OTHER), ("ref", ("Left", 0)), ("ref", ("Top", 0)),
                                   ("ref", ("Right", 0)), ("ref", ("Bottom", 0)), ("ref", ("Changed", 0))], None
    if kind == "changed_regions":
        return "ChangedRegions", [("in", SNAP), ("in", OTHER), ("in", p["gap"]), ("in", p["min"]), ("room", ROOM),
                                  ("array", 5)], "ChangedRegionsArray"
    raise ValueError(f"unknown search {kind!r}")


def python_call(search: Dict[str, Any], shade: int, near: Tuple[int, int]) -> str:
    """The package's method for a search, as the server runs it."""
    p = search
    kind = p["kind"]
    at = f"near=({near[0]}, {near[1]})"
    trans = hexa(p["trans"]) if p.get("trans", -1) != -1 else "-1"
    return {
        "pixel": lambda: f"snap.find_pixel({at})",
        "spot": lambda: f"snap.find_spot({p['size']}, {p['count']}, {at}, shade={shade})",
        "progressive": lambda: f"snap.find_spot_progressive({p['size']}, {p['count']}, {p['opt']}, {at}, shade={shade})",
        "picture": lambda: f"snap.find_image(piece, {at}, shade={shade}, trans_color={trans}, max_misses={p['misses']})",
        "all_pictures": lambda: f"snap.find_all_images(piece, {at}, shade={shade}, trans_color={trans}, "
                                f"max_misses={p['misses']})",
        "all_spots": lambda: f"snap.find_all_spots({p['size']}, {p['count']}, shade={shade}, {at})",
        "regions": lambda: f"snap.regions(shade={shade}, min_pixels={p['min']})",
        "count": lambda: f"snap.count_color({hexa(p['color'])}, shade={shade})",
        "red_circle": lambda: f"snap.find_red_circle({at}, strict={bool(p['strict'])})",
        "blue_circle": lambda: f"snap.find_blue_circle({at}, strict={bool(p['strict'])})",
        "changes": lambda: "snap.localize_changes(other)",
        "changed_regions": lambda: f"snap.changed_regions(other, gap={p['gap']}, min_pixels={p['min']})",
    }[kind]()


def hexa(value: int) -> str:
    return f"0x{value:06X}" if value >= 0 else str(value)


def _c_string(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def _autoit_string(text: str) -> str:
    return '"' + text.replace('"', '""') + '"'


def _ahk_string(text: str) -> str:
    return '"' + text.replace("`", "``").replace('"', '`"') + '"'


class Writer:
    """What the four languages share: the sources of the slots, the colours, areas and the search."""

    def __init__(self, setup: Dict[str, Any], search: Dict[str, Any], sources: Dict[int, Dict[str, Any]]):
        self.colors: List[int] = setup["colors"]
        self.shade: int = setup["shade"]
        self.excluded: List[List[int]] = setup["excluded"]
        self.isometric: bool = setup["isometric"]
        self.near: Tuple[int, int] = tuple(setup["reference"])  # type: ignore[assignment]
        self.search = search
        # {script slot: {"file": path} | {"window": title or None}}
        self.sources = sources

    def window_of_snap(self) -> Optional[Dict[str, Any]]:
        source = self.sources[SNAP]
        return source if "window" in source else None

    def python(self) -> str:
        lines = ["import veskar", "", "vx = veskar.load()", "vx.trace_to_file()  # errors in VeskarError, never a box"]
        names = {SNAP: "snap", PIECE: "piece", OTHER: "other"}
        captured = self.window_of_snap()
        if captured:
            title = captured["window"]
            lines.append(f"vx.set_window(veskar.find_window({title!r}))" if title else "vx.set_window(None)")
        for slot in sorted(self.sources):
            if slot != SNAP:
                lines.append(self._python_source(names[slot], slot))
        lines.append(self._python_source("snap", SNAP))
        if self.isometric:
            lines.append("vx.set_dofus_distance_mode(True)")
        lines.append("vx.reset_colors()")
        for color in self.colors:
            lines.append(f"vx.add_color({hexa(color)})")
        lines.append("vx.reset_excluded_areas()")
        for rect in self.excluded:
            lines.append(f"vx.add_excluded_area({', '.join(map(str, rect))})")
        lines.append(f"print({python_call(self.search, self.shade, self.near)})")
        return "\n".join(lines) + "\n"

    def _python_source(self, name: str, slot: int) -> str:
        source = self.sources[slot]
        if "file" in source:
            return f"{name} = vx.load_image({source['file']!r}, {slot})"
        return f"{name} = vx.capture({slot})"

    def _export(self) -> Tuple[str, List[Arg], Optional[str]]:
        return export_call(self.search, self.shade, self.near)

    def autoit(self) -> str:
        lines = ["#AutoIt3Wrapper_UseX64=y", '#include "Veskar.au3"', "",
                 '_Veskar_Startup(@ScriptDir & "\\Veskar.dll")',
                 "_Veskar_SetMessageBoxes(0)", "_Veskar_SetDebugMode(2)"]
        captured = self.window_of_snap()
        if captured:
            title = captured["window"]
            handle = f"WinGetHandle({_autoit_string(title)})" if title else "0"
            lines += [f"_Veskar_SetHWnd({handle}, True)", "Local $iWinLeft = 0, $iWinTop = 0, $iWinRight = 0, $iWinBottom = 0",
                      "_Veskar_GetTargetRect($iWinLeft, $iWinTop, $iWinRight, $iWinBottom)"]
        for slot in sorted(self.sources, key=lambda s: s == SNAP):
            source = self.sources[slot]
            if "file" in source:
                lines.append(f"_Veskar_LoadSnapShot({_autoit_string(source['file'])}, {slot})")
            else:
                lines.append(f"_Veskar_SnapShot(0, 0, $iWinRight - $iWinLeft, $iWinBottom - $iWinTop, {slot})")
        if self.isometric:
            lines.append("_Veskar_setDofusDistanceMode(True)")
        lines.append("_Veskar_ResetColors()")
        lines += [f"_Veskar_AddColor({hexa(c)})" for c in self.colors]
        lines.append("_Veskar_ResetExcludedAreas()")
        lines += [f"_Veskar_AddExcludedArea({', '.join(map(str, r))})" for r in self.excluded]
        name, args, helper = self._export()
        if helper:
            values = [str(v) for kind, v in args if kind == "in"]
            lines.append(f"Local $aResults = _Veskar_{helper}({', '.join(values)})")
            lines.append("ConsoleWrite(UBound($aResults) & \" found\" & @CRLF)")
            return "\n".join(lines) + "\n"
        refs = [v for kind, v in args if kind == "ref"]
        if refs:
            lines.append("Local " + ", ".join(f"$i{n} = {v}" for n, v in refs))
        values = []
        for kind, v in args:
            if kind == "ref":
                values.append(f"$i{v[0]}")
            elif kind == "bool":
                values.append("True" if v else "False")
            else:
                values.append(hexa(v) if name == "ColorCount" and not values else str(v))
        lines.append(f"Local $vResult = _Veskar_{name}({', '.join(values)})")
        shown = " & \" \" & ".join(["$vResult"] + [f"$i{n}" for n, _ in refs])
        lines.append(f"ConsoleWrite({shown} & @CRLF)")
        return "\n".join(lines) + "\n"

    def ahk(self) -> str:
        lines = ["#Requires AutoHotkey v2.0 64-bit", "#Include Veskar.ahk", "",
                 'Veskar_Load(A_ScriptDir "\\Veskar.dll")', "Veskar_SetMessageBoxes(0)", "Veskar_SetDebugMode(2)"]
        captured = self.window_of_snap()
        if captured:
            title = captured["window"]
            handle = f"WinExist({_ahk_string(title)})" if title else "0"
            lines += [f"Veskar_SetHWnd({handle}, true)", "winLeft := 0, winTop := 0, winRight := 0, winBottom := 0",
                      "Veskar_GetTargetRect(&winLeft, &winTop, &winRight, &winBottom)"]
        for slot in sorted(self.sources, key=lambda s: s == SNAP):
            source = self.sources[slot]
            if "file" in source:
                lines.append(f"Veskar_LoadSnapShot({_ahk_string(source['file'])}, {slot})")
            else:
                lines.append(f"Veskar_SnapShot(0, 0, winRight - winLeft, winBottom - winTop, {slot})")
        if self.isometric:
            lines.append("Veskar_setDofusDistanceMode(true)")
        lines.append("Veskar_ResetColors()")
        lines += [f"Veskar_AddColor({hexa(c)})" for c in self.colors]
        lines.append("Veskar_ResetExcludedAreas()")
        lines += [f"Veskar_AddExcludedArea({', '.join(map(str, r))})" for r in self.excluded]
        name, args, helper = self._export()
        if helper:
            values = [str(v) for kind, v in args if kind == "in"]
            lines.append(f"results := Veskar_{helper}({', '.join(values)})")
            lines.append('MsgBox results.Length " found"')
            return "\n".join(lines) + "\n"
        refs = [v for kind, v in args if kind == "ref"]
        if refs:
            lines.append(", ".join(f"{n.lower()} := {v}" for n, v in refs))
        values = []
        for kind, v in args:
            if kind == "ref":
                values.append(f"&{v[0].lower()}")
            elif kind == "bool":
                values.append("true" if v else "false")
            else:
                values.append(hexa(v) if name == "ColorCount" and not values else str(v))
        lines.append(f"result := Veskar_{name}({', '.join(values)})")
        shown = ' " " '.join(["result"] + [n.lower() for n, _ in refs])
        lines.append(f"MsgBox {shown}")
        return "\n".join(lines) + "\n"

    def c(self) -> str:
        lines = ["#include <stdio.h>", '#include "veskar.h"', "", "int main(void)", "{",
                 "    SetMessageBoxes(0);", "    SetDebugMode(2);"]
        body = []
        captured = self.window_of_snap()
        if captured:
            title = captured["window"]
            note = f" /* the handle of the window titled {_c_string(title)} */" if title else " /* the desktop */"
            body += [f"vx_hwnd window = NULL;{note}", "SetHWnd(window, 1);",
                     "int winLeft = 0, winTop = 0, winRight = 0, winBottom = 0;",
                     "GetTargetRect(&winLeft, &winTop, &winRight, &winBottom);"]
        for slot in sorted(self.sources, key=lambda s: s == SNAP):
            source = self.sources[slot]
            if "file" in source:
                body.append(f"LoadSnapShot({_c_string(source['file'])}, {slot});")
            else:
                body.append(f"SnapShot(0, 0, winRight - winLeft, winBottom - winTop, {slot});")
        if self.isometric:
            body.append("setDofusDistanceMode(1);")
        body.append("ResetColors();")
        body += [f"AddColor({hexa(c)});" for c in self.colors]
        body.append("ResetExcludedAreas();")
        body += [f"AddExcludedArea({', '.join(map(str, r))});" for r in self.excluded]
        name, args, helper = self._export()
        refs = [v for kind, v in args if kind == "ref"]
        if refs:
            body.append("int " + ", ".join(f"{n[0].lower() + n[1:]} = {v}" for n, v in refs) + ";")
        fields = next((v for kind, v in args if kind == "array"), 0)
        if fields:
            body.append(f"int results[{fields} * {ROOM}];")
        values = []
        for kind, v in args:
            if kind == "ref":
                values.append(f"&{v[0][0].lower() + v[0][1:]}")
            elif kind == "bool":
                values.append("1" if v else "0")
            elif kind == "array":
                values.append("results")
            else:
                values.append(hexa(v) if name == "ColorCount" and not values else str(v))
        body.append(f"int result = {name}({', '.join(values)});")
        shown = ["result"] + [n[0].lower() + n[1:] for n, _ in refs]
        body.append(f'printf("{" ".join(["%d"] * len(shown))}\\n", {", ".join(shown)});')
        lines += ["    " + line for line in body]
        lines += ["    return 0;", "}"]
        return "\n".join(lines) + "\n"

    def all(self) -> Dict[str, str]:
        return {"python": self.python(), "autoit": self.autoit(), "ahk": self.ahk(), "c": self.c()}
