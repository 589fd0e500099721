"""tests/check_trace_file.py catches a trace file that docs/api.md does not describe."""
import importlib.util
import pathlib

import pytest

REPO = pathlib.Path(__file__).resolve().parents[1]
_loader = importlib.util.spec_from_file_location("check_trace_file", REPO / "tests" / "check_trace_file.py")
check = importlib.util.module_from_spec(_loader)
_loader.loader.exec_module(check)

TEMPLATES = check.documented_templates((REPO / "docs" / "api.md").read_text(encoding="utf-8"))


def timed(message):
    return "0".rjust(20) + "|" + message


# A trace file as libveskar.so writes one: every message the docs list, continued on its line.
SAMPLE = (
    "\n" + "*" * 30 + " Veskar 1.7 Fast Pixel Processing ********\n\t\tStarted  Mon Dec 14 17:39:25 2026\n\n"
    + timed("ChangeMode(2) => m_bDebugGraphique=0, m_DebugModeTxt=   2\n")
    + timed("Detail 2 pixels found inside GenericColorSearch :") + "(3,3) (3,4) "
    + timed(" => 2 pixels, center (3,3)\n") + "\n"
    + timed("ColorCount(color:123456, SnapShot:1, ShadeVariation:0) : 9 pixels Found in 1.500\u00b5S.")
    + 'SnapShot( (0,0,0,0), 2) hWnd:00010010 "a | title" Client Only:true => '
    + timed('SnapShot(N\u00b0:2, HWND:0x00010010) => Window Position (Title:"") = (0, 0, 9, 9)\n')
    + timed("the end\n")
)


def problems(text, line_ends="lf", encoding="cp1252"):
    seen = set()
    found = check.check(text.encode(encoding), TEMPLATES, line_ends, seen)
    return found + [f"never continued: {t}" for t in TEMPLATES if t not in seen]


def test_the_sample_passes_with_either_line_end():
    assert problems(SAMPLE) == []
    assert problems(SAMPLE.replace("\n", "\r\n"), "crlf") == []


@pytest.mark.parametrize(
    "text, line_ends, encoding, complaint",
    [
        (SAMPLE, "crlf", "cp1252", "not every line ends with CR LF"),
        (SAMPLE.replace("\n", "\r\n", 3), "crlf", "cp1252", "not every line ends with CR LF"),
        (SAMPLE.replace("\n", "\r\n"), "lf", "cp1252", "CR found"),
        (SAMPLE, "lf", "utf-8", "decodes as UTF-8"),
        (SAMPLE.replace("N\u00b0", "No"), "lf", "cp1252", "0xB0"),
        (SAMPLE.replace(timed("the end\n"), timed("no line end") + timed("the end\n")), "lf", "cp1252",
         "'no line end' ends without a line break, and the docs do not list it"),
        (SAMPLE.replace(" Found in 1.500\u00b5S.", " Found in 1.500\u00b5S.\n"), "lf", "cp1252",
         "ends with a line break, though the docs list it"),
        (SAMPLE.replace("(3,3) (3,4) ", ""), "lf", "cp1252", "never continued: (%d,%d) "),
    ],
    ids=["lf-as-crlf", "mixed", "cr-in-lf", "utf-8", "no-degree-byte", "undocumented", "listed-but-ends",
         "listed-never-seen"],
)
def test_each_fault_is_reported(text, line_ends, encoding, complaint):
    found = problems(text, line_ends, encoding)
    assert any(complaint in p for p in found), found
