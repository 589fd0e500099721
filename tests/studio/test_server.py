"""The studio's server without a browser: its safety rules, and the AutoIt, AutoHotkey and C snippets
against the declarations in bindings/ and include/veskar.h."""
import http.client
import json
import re
import shutil
import socket
import subprocess
import sys
import urllib.parse
import zlib

import pytest

from conftest import REPO

sys.path.insert(0, str(REPO / "tests"))
import check_bindings  # noqa: E402


@pytest.mark.parametrize("token, host, status", [
    (None, None, 200),
    ("", None, 403),
    ("wrong", None, 403),
    (None, "evil.example:{port}", 403),
    (None, "127.0.0.1.evil.example:{port}", 403),
    (None, "127.0.0.1:1", 403),
    (None, "localhost:{port}", 200),
])
def test_every_request_needs_the_token_and_a_loopback_host(studio, token, host, status):
    got, body = studio.request("GET", "/api/state", token=token, host=host and host.format(port=studio.port))
    assert got == status, body
    if status == 403:
        assert "refused" in body["error"] and "pictures" not in body


def test_the_page_holds_no_secret_and_the_token_travels_only_in_a_header(studio):
    """The printed address carries the token after '#', which a browser never sends; the page and its
    files are served without it and hold none; a call with the token in its query string is refused."""
    assert "/#token=" in studio.url and "?" not in studio.url
    for path in ("/", "/studio.js", "/studio.css"):
        status, body = studio.request("GET", path, token="")
        assert status == 200 and body and studio.token.encode() not in body
    assert studio.request("GET", f"/api/state?token={studio.token}", token="")[0] == 403
    assert studio.request("POST", f"/api/setup/save?token={studio.token}", {"name": "q", "setup": {}},
                          token="")[0] == 403
    assert not (studio.folder / "q.json").exists()


def test_the_server_listens_on_the_loopback_only(studio):
    with socket.socket() as probe:
        probe.settimeout(2)
        address = socket.gethostbyname(socket.gethostname())
        if address.startswith("127."):
            pytest.skip("this machine has no address but the loopback")
        assert probe.connect_ex((address, studio.port)) != 0


@pytest.mark.parametrize("route, body", [
    ("/api/open", {"name": "../outside.png"}),
    ("/api/open", {"name": "/etc/passwd"}),
    ("/api/open", {"name": "link.png"}),  # a link in the folder that leads out of it
    ("/api/setup/load", {"name": "../outside.json"}),
    ("/api/setup/save", {"name": "../outside", "setup": {}}),
    ("/api/cut", {"slot": 0, "rect": [0, 0, 3, 3], "name": "../outside"}),
    ("/api/upload?name=..%2Foutside.png", b"\x89PNG"),
])
def test_a_path_that_leaves_the_working_folder_is_refused(studio, folder, route, body):
    outside = folder.parent / "outside.png"
    shutil.copy(folder / "small.png", outside)
    (folder.parent / "outside.json").write_text("{}")
    link = folder / "link.png"
    if not link.exists():
        link.symlink_to(outside)
    status, answer = studio.request("POST", route, body)
    assert status == 400, answer
    assert "outside the working folder" in answer["error"] or "plain" in answer["error"]
    assert not (folder.parent / "outside").exists()


@pytest.mark.parametrize("name, refusal", [
    ("../outside.png", "outside the working folder"),
    ("link.png", "outside the working folder"),
    ("/etc/passwd", "outside the working folder"),
    ("setup-of-nothing.json", "not a PNG, BMP or GIF"),
    ("picture.jpg", "not a PNG, BMP or GIF"),  # a JPEG decoder may round differently: the library's pixels
    ("missing.png", "no file"),
    ("small.png", None),
])
def test_a_file_is_sent_to_the_page_only_when_lossless_and_in_the_working_folder(studio, folder, name, refusal):
    outside = folder.parent / "outside.png"
    shutil.copy(folder / "small.png", outside)
    (folder / "setup-of-nothing.json").write_text("{}")
    shutil.copy(folder / "small.png", folder / "picture.jpg")
    link = folder / "link.png"
    if not link.exists():
        link.symlink_to(outside)
    status, answer = studio.request("GET", "/api/file?name=" + urllib.parse.quote(name))
    if refusal is None:
        assert status == 200 and answer == (folder / name).read_bytes()
    else:
        assert status == 400 and refusal in answer["error"], answer


def test_the_checksum_is_the_adler32_of_the_pixels_sent(studio):
    status, picture = studio.request("POST", "/api/open", {"name": "scene.png"})
    assert status == 200
    status, pixels = studio.request("GET", f"/api/pixels?slot={picture['slot']}")
    status, checksum = studio.request("GET", f"/api/checksum?slot={picture['slot']}")
    assert status == 200 and checksum["adler32"] == zlib.adler32(pixels)
    assert (checksum["width"], checksum["height"]) == (picture["width"], picture["height"])
    assert studio.request("GET", "/api/checksum?slot=x")[0] == 400


def test_a_file_named_on_the_command_line_may_lie_outside(folder, tmp_path):
    from conftest import Studio

    shutil.copy(folder / "small.png", tmp_path / "named.png")
    work = tmp_path / "work"
    work.mkdir()
    running = Studio(work, str(tmp_path / "named.png"))
    try:
        status, state = running.request("GET", "/api/state")
        assert [p["name"] for p in state["pictures"]] == ["named.png"]
        assert running.request("POST", "/api/open", {"name": str(tmp_path / "named.png")})[0] == 200
        assert running.request("POST", "/api/open", {"name": "../named.png"})[0] == 200
        assert running.request("POST", "/api/open", {"name": "../other.png"})[0] == 400
    finally:
        running.close()


@pytest.mark.parametrize("body, message", [
    (b"{not json", "not JSON"),
    (b"[1, 2]", "JSON object"),
    (b"\xff\xfe", "not JSON"),
    ({"slot": 0, "setup": {}, "search": {"kind": "teleport"}}, "unknown search"),
    ({"slot": 0, "setup": {"shade": 256}, "search": {"kind": "pixel"}}, "shade 256 is out of range"),
    ({"slot": 0, "setup": {"colors": ["#12345"]}, "search": {"kind": "pixel"}}, "#RRGGBB"),
    ({"slot": 0, "setup": {}, "search": {"kind": "spot", "size": 0}}, "size 0 is out of range"),
    ({"slot": 0, "setup": {}, "search": {"kind": "spot", "size": 2, "count": 5}}, "more than a 2 x 2 spot"),
    ({"slot": 0, "setup": {}, "search": {"kind": "spot", "size": "5"}}, "must be an integer"),
    ({"slot": 0, "setup": {"excluded": [[1, 2, 3]]}, "search": {"kind": "pixel"}}, "[left, top, right, bottom]"),
    ({"slot": 2000, "setup": {}, "search": {"kind": "pixel"}}, "out of range"),
    ({"slot": 900, "setup": {}, "search": {"kind": "pixel"}}, "holds no picture"),
    ({"slot": 0, "setup": {}, "search": {"kind": "picture", "piece": 0, "misses": -1}}, "misses -1"),
])
def test_a_bad_request_gets_a_400_with_its_reason_and_the_server_goes_on(studio, body, message):
    status, answer = studio.request("POST", "/api/search", body)
    assert status == 400 and message in answer["error"], answer
    assert studio.request("GET", "/api/state")[0] == 200


def test_bodies_over_the_limit_are_refused_unread(studio):
    status, answer = studio.request("POST", "/api/search", b"{" + b" " * (300 * 1024) + b"}")
    assert status == 400 and "over the limit" in answer["error"]
    # A length announced but never sent is not waited for either.
    with socket.create_connection(("127.0.0.1", studio.port), timeout=10) as raw:
        raw.sendall(f"POST /api/upload?name=huge.png HTTP/1.1\r\nHost: 127.0.0.1:{studio.port}\r\n"
                    f"X-Studio-Token: {studio.token}\r\nContent-Type: application/octet-stream\r\n"
                    f"Content-Length: {1 << 40}\r\n\r\n".encode())
        reply = b""
        while chunk := raw.recv(4096):  # the server closes the connection after its answer
            reply += chunk
        reply = reply.decode()
    assert reply.startswith("HTTP/1.1 400") and "over the limit" in reply
    assert studio.request("GET", "/api/state")[0] == 200


def test_a_library_failure_answers_in_the_librarys_own_words(studio):
    status, answer = studio.request("POST", "/api/cut", {"slot": 0, "rect": [600, 300, 700, 400], "name": "out"})
    assert status == 422 and answer["library"]
    assert answer["error"].startswith("CropSnapShot") and "Traceback" not in answer["error"]


@pytest.mark.parametrize("colors, shade, expected", [
    ([], 0, 0),
    (["#000000"], 0, 21),          # black kept reads as 0 like a dropped pixel: the mask still has it
    (["#000000"], 5, 29),
    (["#C80000"], 0, 3),
    (["#C80000", "#050505"], 0, 11),
    (["#C80000", "#000000"], 200, 32),
])
def test_the_highlight_mask_is_the_librarys_count_pixel_for_pixel(studio, colors, shade, expected):
    status, picture = studio.request("POST", "/api/open", {"name": "blacks.png"})
    assert status == 200
    connection = http.client.HTTPConnection("127.0.0.1", studio.port, timeout=30)
    connection.request("POST", "/api/highlight", body=json.dumps({"slot": picture["slot"], "setup": {
        "colors": colors, "shade": shade}}), headers={"X-Studio-Token": studio.token, "Content-Type": "application/json"})
    response = connection.getresponse()
    band = response.read()
    connection.close()
    # The rows from the first match to the last one come; the others hold none.
    row = int(response.getheader("X-Row"))
    assert response.status == 200 and len(band) % 8 == 0 and row * 8 + len(band) <= 32 and set(band) <= {0, 1}
    assert not band or (1 in band[:8] and 1 in band[-8:])
    mask = bytes(row * 8) + band + bytes(32 - row * 8 - len(band))
    assert int(response.getheader("X-Count")) == sum(mask) == expected
    if colors == ["#C80000"]:
        assert list(mask[8:16]) == [1, 1, 1, 0, 0, 0, 0, 0]
    if colors == ["#000000"] and shade == 0:
        assert list(mask) == [0] * 11 + [1] * 21


def test_the_pixels_come_canvas_ready_transparent_ones_with_an_alpha_of_0(studio):
    """An open asked with its pixels, and /api/pixels, answer RGBA in rows: opaque, except where the library
    marks a pixel transparent (an alpha of 0 in the file), whose colour stays."""
    from PIL import Image

    clear = Image.new("RGBA", (3, 2), (10, 20, 30, 255))
    clear.putpixel((1, 0), (40, 50, 60, 0))
    clear.putpixel((2, 1), (70, 80, 90, 128))  # half transparent: the library reads it opaque
    clear.save(studio.folder / "clear.png")
    expected = bytes([10, 20, 30, 255, 40, 50, 60, 0, 10, 20, 30, 255,
                      10, 20, 30, 255, 10, 20, 30, 255, 70, 80, 90, 255])
    connection = http.client.HTTPConnection("127.0.0.1", studio.port, timeout=30)
    connection.request("POST", "/api/open", body=json.dumps({"name": "clear.png", "pixels": True}),
                       headers={"X-Studio-Token": studio.token, "Content-Type": "application/json"})
    response = connection.getresponse()
    opened = response.read()
    connection.close()
    assert response.status == 200 and opened == expected
    slot = int(response.getheader("X-Slot"))
    assert [response.getheader(h) for h in ("X-Width", "X-Height", "X-Left", "X-Top")] == ["3", "2", "0", "0"]
    assert studio.request("GET", f"/api/pixels?slot={slot}") == (200, expected)
    # Without "pixels", an open answers the picture's description.
    status, picture = studio.request("POST", "/api/open", {"name": "clear.png"})
    assert status == 200 and picture["slot"] == slot and (picture["width"], picture["height"]) == (3, 2)


def test_an_open_with_a_setup_answers_its_highlight_and_describes_the_picture_in_headers(studio):
    def open_with(setup):
        connection = http.client.HTTPConnection("127.0.0.1", studio.port, timeout=30)
        connection.request("POST", "/api/open", body=json.dumps({"name": "blacks.png", "setup": setup}),
                           headers={"X-Studio-Token": studio.token, "Content-Type": "application/json"})
        response = connection.getresponse()
        body = response.read()
        connection.close()
        return response, body

    status, picture = studio.request("POST", "/api/open", {"name": "blacks.png"})
    response, band = open_with({"colors": ["#C80000"]})
    assert response.status == 200 and band == bytes([1, 1, 1, 0, 0, 0, 0, 0])
    assert [response.getheader(h) for h in ("X-Count", "X-Row", "X-Slot", "X-Width", "X-Height", "X-Left", "X-Top")] \
        == ["3", "1", str(picture["slot"]), "8", "4", "0", "0"]
    response, body = open_with({"colors": ["red"]})
    assert response.status == 400 and b"#RRGGBB" in body


# The snippets of every search, checked against the declarations of each language.

SEARCHES = [
    ("pixel", {}), ("spot", {"size": 5, "count": 20}), ("progressive", {"size": 5, "count": 10, "opt": 25}),
    ("picture", {"piece": "piece", "misses": 2, "trans": 0xFF0000}), ("all_pictures", {"piece": "piece"}),
    ("all_spots", {"size": 4, "count": 3}), ("regions", {"min": 3}), ("count", {"color": "#00C800"}),
    ("red_circle", {"strict": 1}), ("blue_circle", {}), ("changes", {"other": "other"}),
    ("changed_regions", {"other": "other", "gap": 2, "min": 4}),
]
SETUP = {"colors": ["#00C800", "#FA2828"], "shade": 6, "excluded": [[1, 2, 30, 40]], "isometric": True,
         "reference": [17, 23]}


@pytest.fixture(scope="module")
def snippets(studio):
    status, piece = studio.request("POST", "/api/cut", {"slot": 0, "rect": [300, 100, 311, 111], "name": "decl"})
    assert status == 200, piece
    status, other = studio.request("POST", "/api/open", {"name": "scene-later.png"})
    assert status == 200
    found = {}
    for kind, params in SEARCHES:
        params = {k: {"piece": piece["slot"], "other": other["slot"]}.get(v, v) for k, v in params.items()}
        status, code = studio.request("POST", "/api/snippets", {"slot": 0, "setup": SETUP, "search": {"kind": kind, **params}})
        assert status == 200, code
        found[kind] = code
    # A live capture: the window found by its title, the earlier capture compared with the later one.
    from veskar.studio import server, snippets as writer

    window = {"window": 'the "quoted" editor'}
    setup = server.check_setup(SETUP)
    for kind in ("changes", "spot"):
        search = server.check_search({"kind": kind, "other": 1})
        found[f"{kind} of a capture"] = writer.Writer(setup, search, {0: window, 2: window}).all()
    return found


def header_prototypes():
    text = (REPO / "include" / "veskar.h").read_text()
    found = {}
    for m in re.finditer(r"VX_API\s+([\w\s\*]+?)\s*\b(\w+)\(([^)]*)\);", text):
        args = [] if m.group(3).strip() == "void" else [a.strip() for a in m.group(3).split(",")]
        found[m.group(2)] = args
    # Every export of the list is declared, none missed by the pattern.
    listed = [line for line in (REPO / "src" / "exports" / "exports.txt").read_text().splitlines()
              if line.strip() and not line.lstrip().startswith("#")]
    assert len(found) == len(listed)
    return found


def test_the_c_snippets_call_the_header_exactly_and_compile(snippets, tmp_path):
    prototypes = header_prototypes()
    for kind, code in snippets.items():
        code = code["c"]
        for m in re.finditer(r"\b([A-Z]\w+|setDofusDistanceMode)\(", code):
            name = m.group(1)
            if name not in prototypes:
                continue
            args = check_bindings.calls(code[m.start():], name)[0]
            declared = prototypes[name]
            assert len(args) == len(declared), (kind, name, args)
            for given, want in zip(args, declared):
                if want.startswith("int* Results"):
                    assert given == "results", (kind, name, given)
                elif "*" in want and "char" not in want:
                    assert given.startswith("&"), (kind, name, given, want)
                elif "char" in want:
                    assert given.startswith('"'), (kind, name, given)
                else:
                    assert not given.startswith(("&", '"')), (kind, name, given)
    compiler = shutil.which("cc") or shutil.which("gcc")
    if not compiler:
        pytest.skip("no C compiler")
    for kind, code in snippets.items():
        source = tmp_path / f"{kind}.c"
        source.write_text(code["c"])
        done = subprocess.run([compiler, "-std=c99", "-Wall", "-Wextra", "-Werror", "-fsyntax-only",
                               f"-I{REPO / 'include'}", str(source)], capture_output=True, text=True)
        assert done.returncode == 0, (kind, done.stderr)


@pytest.mark.parametrize("language, path, functions, prefix, by_ref", [
    ("autoit", "bindings/autoit/Veskar.au3", check_bindings.autoit_functions, "_Veskar_", r"^\$\w+$"),
    ("ahk", "bindings/autohotkey/Veskar.ahk", check_bindings.ahk_functions, "Veskar_", r"^&\w+$"),
])
def test_the_autoit_and_autohotkey_snippets_call_the_declared_wrappers(snippets, language, path, functions, prefix,
                                                                       by_ref):
    declared = functions((REPO / path).read_text(encoding="utf-8"))
    for kind, code in snippets.items():
        text = code[language]
        errors = []
        check_bindings.check_example(f"{language} {kind}", text, declared, prefix, errors)
        assert errors == []
        called = re.findall(r"\b(" + re.escape(prefix) + r"\w+)\(", text)
        assert called, kind
        for name in called:
            params = declared[name][0]
            args = check_bindings.calls(text[text.index(name + "("):], name)[0]
            for param, arg in zip(params, args):
                # A by-reference parameter gets a variable; a value parameter never a reference.
                if param.startswith("ByRef ") or param.startswith("&"):
                    assert re.match(by_ref, arg), (kind, name, param, arg)
                else:
                    assert not arg.startswith("&"), (kind, name, param, arg)


def test_the_autoit_count_is_row_0_of_the_helpers_array(snippets):
    """The *Array helpers answer the count in [0][0] and the records from row 1: UBound would count one
    more than was found."""
    au3 = (REPO / "bindings/autoit/Veskar.au3").read_text(encoding="utf-8")
    assert "$aOut[0][0] = $iCount" in au3 and "Local $aOut[$iCount + 1][$iFields]" in au3
    for kind in ("all_pictures", "all_spots", "regions", "changed_regions"):
        text = snippets[kind]["autoit"]
        assert 'ConsoleWrite($aResults[0][0] & " found" & @CRLF)' in text, text
        assert "UBound" not in text
        assert 'MsgBox results.Length " found"' in snippets[kind]["ahk"]


def test_the_c_snippet_of_a_window_looks_the_window_up(snippets, tmp_path):
    code = snippets["spot of a capture"]["c"]
    windows = code[code.index("#ifdef _WIN32\n    vx_hwnd"):code.index("#else")]
    assert 'FindWindowA(NULL, "the \\"quoted\\" editor")' in windows and "return 1;" in windows
    assert "#include <windows.h>" in code and "SetHWnd(window, 1);" in code
    assert code.index("SetHWnd(window, 1);") > code.index("#endif")
    compiler = shutil.which("x86_64-w64-mingw32-gcc")
    if not compiler:
        pytest.skip("no MinGW-w64 compiler to check the Windows side")
    source = tmp_path / "window.c"
    source.write_text(code)
    done = subprocess.run([compiler, "-std=c99", "-Wall", "-Wextra", "-Werror", "-fsyntax-only",
                           f"-I{REPO / 'include'}", str(source)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr


def test_colours_are_written_in_hexadecimal_in_every_language(snippets):
    for kind, language in (("picture", "python"), ("picture", "autoit"), ("picture", "ahk"), ("picture", "c"),
                           ("count", "autoit"), ("count", "ahk"), ("count", "c")):
        text = snippets[kind][language]
        assert str(0xFF0000) not in text and str(0x00C800) not in text, (kind, language, text)
    assert "0xFF0000" in snippets["picture"]["c"] and "0x00C800" in snippets["count"]["c"]
    assert "0x00C800" in snippets["count"]["autoit"] and "0xFF0000" in snippets["picture"]["ahk"]
