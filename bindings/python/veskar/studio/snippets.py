"""The current setup and search written as calls a script can paste: Python (the package), AutoIt
(bindings/autoit/Veskar.au3), AutoHotkey v2 (bindings/autohotkey/Veskar.ahk) and C (include/veskar.h).

Every search is written from its line of the table in searches.py (the package's call, the export and
its arguments), so the four texts cannot disagree on a value. AutoIt and AutoHotkey differ only in
spelling: one writer serves both through a table of dialects. A script's slots are fixed: the picture
searched in 0, the piece in 1, the other picture of a comparison in 2.
"""
from typing import Any, Dict, List, Optional, Tuple

from .searches import COLOR_SOURCES, OTHER, PIECE, SEARCHES, SNAP, export_value

# Room for the records of the searches that answer with every match, in C.
ROOM = 256


def hexa(value: int) -> str:
    return f"0x{value:06X}" if value >= 0 else str(value)


def _c_string(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def _autoit_string(text: str) -> str:
    return '"' + text.replace('"', '""') + '"'


def _ahk_string(text: str) -> str:
    return '"' + text.replace("`", "``").replace('"', '`"') + '"'


def python_call(search: Dict[str, Any], shade: int, near: Tuple[int, int]) -> str:
    """The package's method for a search, as the server runs it."""
    method, args = SEARCHES[search["kind"]].python
    written = []
    for keyword, source in args:
        if source == "near":
            text = f"({near[0]}, {near[1]})"
        elif source == "shade":
            text = str(shade)
        elif source in ("piece", "other"):
            text = source
        elif source == "strict":
            text = str(bool(search[source]))
        elif source in COLOR_SOURCES:
            text = hexa(search[source])
        else:
            text = str(search[source])
        written.append(f"{keyword}={text}" if keyword else text)
    return f"snap.{method}({', '.join(written)})"


# How AutoIt and AutoHotkey v2 spell the same script.
DIALECTS: Dict[str, Dict[str, Any]] = {
    "autoit": {
        "head": ["#AutoIt3Wrapper_UseX64=y", '#include "Veskar.au3"', "",
                 '_Veskar_Startup(@ScriptDir & "\\Veskar.dll")'],
        "prefix": "_Veskar_", "string": _autoit_string, "true": "True", "false": "False",
        "window": "WinGetHandle({title})",
        "rect_vars": ("$iWinLeft", "$iWinTop", "$iWinRight", "$iWinBottom"), "rect_ref": lambda v: v,
        "declare": lambda pairs: "Local " + ", ".join(f"{n} = {v}" for n, v in pairs),
        "var": lambda name: f"$i{name}", "ref": lambda name: f"$i{name}",
        "result": "$vResult", "assign": "Local {var} = {value}",
        "records": "$aResults",
        # Row 0 of the helper's array holds the count; the records follow from row 1.
        "count": "$aResults[0][0]",
        "print": lambda parts: "ConsoleWrite(" + " & \" \" & ".join(parts) + " & @CRLF)",
        "print_count": lambda count: f'ConsoleWrite({count} & " found" & @CRLF)',
    },
    "ahk": {
        "head": ["#Requires AutoHotkey v2.0 64-bit", "#Include Veskar.ahk", "",
                 'Veskar_Load(A_ScriptDir "\\Veskar.dll")'],
        "prefix": "Veskar_", "string": _ahk_string, "true": "true", "false": "false",
        "window": "WinExist({title})",
        "rect_vars": ("winLeft", "winTop", "winRight", "winBottom"), "rect_ref": lambda v: "&" + v,
        "declare": lambda pairs: ", ".join(f"{n} := {v}" for n, v in pairs),
        "var": lambda name: name[0].lower() + name[1:], "ref": lambda name: "&" + name[0].lower() + name[1:],
        "result": "result", "assign": "{var} := {value}",
        "records": "results",
        "count": "results.Length",
        "print": lambda parts: "MsgBox " + ' " " '.join(parts),
        "print_count": lambda count: f'MsgBox {count} " found"',
    },
}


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

    def _export(self) -> Tuple[str, List[Tuple[str, Any]], Optional[str]]:
        """The export and its arguments with their values: ("in", int), ("ref", (name, int)),
        ("bool", int), ("color", int), ("room", ROOM), ("array", fields)."""
        entry = SEARCHES[self.search["kind"]]
        name, arguments = entry.export
        args: List[Tuple[str, Any]] = []
        for arg in arguments:
            if arg[0] == "in":
                value = export_value(arg[1], self.search, self.shade, self.near)
                args.append(("color" if arg[1] in COLOR_SOURCES else "in", value))
            elif arg[0] == "ref":
                args.append(("ref", (arg[1], export_value(arg[2], self.search, self.shade, self.near))))
            elif arg[0] == "bool":
                args.append(("bool", self.search[arg[1]]))
            elif arg[0] == "room":
                args.append(("room", ROOM))
            else:
                args.append(("array", arg[1]))
        return name, args, entry.helper

    # Python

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

    # AutoIt and AutoHotkey v2

    def basic(self, dialect: str) -> str:
        d = DIALECTS[dialect]
        p = d["prefix"]
        lines = list(d["head"]) + [f"{p}SetMessageBoxes(0)", f"{p}SetDebugMode(2)"]
        left, top, right, bottom = d["rect_vars"]
        captured = self.window_of_snap()
        if captured:
            title = captured["window"]
            handle = d["window"].format(title=d["string"](title)) if title else "0"
            lines += [f"{p}SetHWnd({handle}, {d['true']})", d["declare"]([(v, 0) for v in d["rect_vars"]]),
                      f"{p}GetTargetRect({', '.join(d['rect_ref'](v) for v in d['rect_vars'])})"]
        for slot in sorted(self.sources, key=lambda s: s == SNAP):
            source = self.sources[slot]
            if "file" in source:
                lines.append(f"{p}LoadSnapShot({d['string'](source['file'])}, {slot})")
            else:
                lines.append(f"{p}SnapShot(0, 0, {right} - {left}, {bottom} - {top}, {slot})")
        if self.isometric:
            lines.append(f"{p}setDofusDistanceMode({d['true']})")
        lines.append(f"{p}ResetColors()")
        lines += [f"{p}AddColor({hexa(c)})" for c in self.colors]
        lines.append(f"{p}ResetExcludedAreas()")
        lines += [f"{p}AddExcludedArea({', '.join(map(str, r))})" for r in self.excluded]
        name, args, helper = self._export()
        if helper:
            values = [hexa(v) if kind == "color" else str(v) for kind, v in args if kind in ("in", "color")]
            lines.append(d["assign"].format(var=d["records"], value=f"{p}{helper}({', '.join(values)})"))
            lines.append(d["print_count"](d["count"]))
            return "\n".join(lines) + "\n"
        refs = [v for kind, v in args if kind == "ref"]
        if refs:
            lines.append(d["declare"]([(d["var"](n), v) for n, v in refs]))
        values = []
        for kind, v in args:
            if kind == "ref":
                values.append(d["ref"](v[0]))
            elif kind == "bool":
                values.append(d["true"] if v else d["false"])
            elif kind == "color":
                values.append(hexa(v))
            else:
                values.append(str(v))
        lines.append(d["assign"].format(var=d["result"], value=f"{p}{name}({', '.join(values)})"))
        lines.append(d["print"]([d["result"]] + [d["var"](n) for n, _ in refs]))
        return "\n".join(lines) + "\n"

    def autoit(self) -> str:
        return self.basic("autoit")

    def ahk(self) -> str:
        return self.basic("ahk")

    # C

    def c(self) -> str:
        captured = self.window_of_snap()
        lines = []
        if captured and captured["window"]:
            lines += ["#ifdef _WIN32", "#include <windows.h>", "#endif"]
        lines += ["#include <stdio.h>", '#include "veskar.h"', "", "int main(void)", "{",
                  "    SetMessageBoxes(0);", "    SetDebugMode(2);"]
        body: List[str] = []
        if captured:
            title = captured["window"]
            if title:
                # FindWindowA wants the whole title; the studio found the window by a part of it.
                body += ["#ifdef _WIN32",
                         f"vx_hwnd window = (vx_hwnd)FindWindowA(NULL, {_c_string(title)}); /* the whole title */",
                         "if (window == NULL) {",
                         f'    fprintf(stderr, "no window titled %s\\n", {_c_string(title)});',
                         "    return 1;",
                         "}",
                         "#else",
                         "/* On Linux a window is its X11 id (xdotool search --name prints it); NULL is the screen. */",
                         "vx_hwnd window = NULL;",
                         "#endif"]
            else:
                body.append("vx_hwnd window = NULL; /* the whole screen */")
            body += ["SetHWnd(window, 1);",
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
        name, args, _helper = self._export()

        def var(n: str) -> str:
            return n[0].lower() + n[1:]

        refs = [v for kind, v in args if kind == "ref"]
        if refs:
            body.append("int " + ", ".join(f"{var(n)} = {v}" for n, v in refs) + ";")
        fields = next((v for kind, v in args if kind == "array"), 0)
        if fields:
            body.append(f"int results[{fields} * {ROOM}];")
        values = []
        for kind, v in args:
            if kind == "ref":
                values.append(f"&{var(v[0])}")
            elif kind == "bool":
                values.append("1" if v else "0")
            elif kind == "array":
                values.append("results")
            elif kind == "color":
                values.append(hexa(v))
            else:
                values.append(str(v))
        body.append(f"int result = {name}({', '.join(values)});")
        shown = ["result"] + [var(n) for n, _ in refs]
        body.append(f'printf("{" ".join(["%d"] * len(shown))}\\n", {", ".join(shown)});')
        lines += ["    " + line if not line.startswith("#") else line for line in body]
        lines += ["    return 0;", "}"]
        return "\n".join(lines) + "\n"

    def all(self) -> Dict[str, str]:
        return {"python": self.python(), "autoit": self.autoit(), "ahk": self.ahk(), "c": self.c()}
