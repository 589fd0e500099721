"""The studio's server under the probes of a hostile or careless client: nothing of the user's replaced
or written outside the working folder, pictures too large refused before they are decoded and memory
held to a ceiling, a server that keeps answering under load and half-sent requests, calls accepted only
from the page, and error answers that never show an absolute path or an exception's type."""
import concurrent.futures
import json
import os
import shutil
import socket
import struct
import time
import urllib.parse
import zlib

import pytest

from conftest import Studio


def png_header(width, height):
    """A PNG declaring WIDTH x HEIGHT whose pixels never come: a few dozen bytes."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    idat = zlib.compress(b"\0" * 64)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) \
        + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


def gif_screen(width, height):
    """A 35-byte GIF: a WIDTH x HEIGHT screen holding one 1 x 1 picture."""
    return (b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff"
            + b"," + struct.pack("<HHHHB", 0, 0, 1, 1, 0) + b"\x02\x02\x44\x01\x00;")


def gif_frame(width, height):
    """A GIF whose screen is 1 x 1 but whose one picture declares WIDTH x HEIGHT."""
    return (b"GIF89a" + struct.pack("<HHBBB", 1, 1, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff"
            + b"," + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x02\x02\x44\x01\x00;")


def bmp_header(width, height):
    info = struct.pack("<IiiHHIIiiII", 40, width, -height, 1, 24, 0, 0, 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(info) + 16, 0, 0, 14 + len(info)) + info + b"\0" * 16


def jpeg_header(width, height):
    sof = b"\xff\xc0" + struct.pack(">HBHHB", 11, 8, height, width, 1) + b"\x01\x11\x00"
    return b"\xff\xd8" + b"\xff\xe0" + struct.pack(">H", 16) + b"JFIF\0\1\1\0\0\1\0\1\0\0" + sof + b"\xff\xd9"


@pytest.fixture
def work(tmp_path):
    """A working folder (work/) beside a folder outside it (outside/), with pictures of the test scene."""
    from PIL import Image

    from conftest import BACKGROUND, HEIGHT, WIDTH, draw_scene

    work = tmp_path / "work"
    outside = tmp_path / "outside"
    work.mkdir()
    outside.mkdir()
    draw_scene(Image.new("RGB", (WIDTH, HEIGHT), BACKGROUND)).save(work / "victim.png")
    Image.new("RGB", (32, 16), (1, 2, 3)).save(work / "small.png")
    (outside / "target.png").write_bytes(b"precious")
    (outside / "target.json").write_bytes(b"precious")
    return work


@pytest.fixture
def running(work):
    studio = Studio(work, "victim.png")
    yield studio
    studio.close()


def cut(studio, name, **more):
    return studio.request("POST", "/api/cut", {"slot": 0, "rect": [300, 100, 319, 119], "name": name, **more})


def upload(studio, name, data, overwrite=False):
    return studio.request("POST", f"/api/upload?name={urllib.parse.quote(name)}" + ("&overwrite=1" if overwrite else ""),
                          data)


def save(studio, name, **more):
    return studio.request("POST", "/api/setup/save", {"name": name, "setup": {"shade": 3}, **more})


# (what is tried, the file that must stay as it was, the name the write must get instead)
OVERWRITES = [
    ("a piece named like the picture open", lambda s: cut(s, "victim"), "victim.png", "victim2.png"),
    ("the same, the overwrite confirmed", lambda s: cut(s, "victim", overwrite=True), "victim.png", "victim2.png"),
    ("an upload named like the command line's picture", lambda s: upload(s, "victim.png", s.folder.joinpath(
        "small.png").read_bytes(), overwrite=True), "victim.png", "victim2.png"),
    ("an upload over a file of the folder", lambda s: upload(s, "small.png", s.folder.joinpath(
        "victim.png").read_bytes()), "small.png", "small2.png"),
    ("a browser's download name", lambda s: upload(s, "small (copy).png", s.folder.joinpath(
        "small.png").read_bytes()), None, "small (copy).png"),
    ("a setup over a file of the folder", lambda s: save(s, "small.png.json") and save(s, "small.png"),
     "small.png.json", "small.png2.json"),
]


@pytest.mark.parametrize("what, attempt, kept, written", OVERWRITES, ids=[o[0] for o in OVERWRITES])
def test_a_write_never_replaces_a_file_it_may_not(running, what, attempt, kept, written):
    before = {p.name: p.read_bytes() for p in running.folder.iterdir()}
    status, answer = attempt(running)
    assert status == 200, answer
    assert answer["name"] == written and (running.folder / written).is_file()
    if kept:
        assert (running.folder / kept).read_bytes() == before.get(kept, (running.folder / kept).read_bytes())
    for name, data in before.items():
        if name != "small.png.json":
            assert (running.folder / name).read_bytes() == data, name
    # Nothing half-written is left behind.
    assert not [p for p in running.folder.iterdir() if p.name.startswith(".")]


def test_pieces_get_free_names_and_replace_one_only_when_asked(running):
    names = [cut(running, "piece")[1]["name"] for _ in range(3)]
    assert names == ["piece.png", "piece2.png", "piece3.png"]
    first = (running.folder / "piece.png").read_bytes()
    status, answer = running.request("POST", "/api/cut", {"slot": 0, "rect": [0, 0, 4, 4], "name": "piece",
                                                          "overwrite": True})
    assert status == 200 and answer["name"] == "piece.png" and (answer["width"], answer["height"]) == (5, 5)
    assert (running.folder / "piece.png").read_bytes() != first
    status, state = running.request("GET", "/api/state")
    assert [(p["slot"], p["width"]) for p in state["pictures"] if p["name"] == "piece.png"] == [(answer["slot"], 5)]


@pytest.mark.parametrize("plant, attempt", [
    ("planted.png.part", lambda s: upload(s, "planted.png", s.folder.joinpath("small.png").read_bytes())),
    ("planted.png", lambda s: upload(s, "planted.png", s.folder.joinpath("small.png").read_bytes(), True)),
    ("planted.json.part", lambda s: save(s, "planted")),
    ("planted.json", lambda s: save(s, "planted", overwrite=True)),
    ("planted.png", lambda s: cut(s, "planted", overwrite=True)),
    ("planted.png.part", lambda s: cut(s, "planted")),
])
def test_a_planted_link_never_leads_a_write_outside(running, plant, attempt):
    outside = running.folder.parent / "outside"
    target = outside / ("target.json" if "json" in plant else "target.png")
    (running.folder / plant).symlink_to(target)
    status, answer = attempt(running)
    assert target.read_bytes() == b"precious"
    assert status == 200, answer
    assert answer["name"] != plant and (running.folder / answer["name"]).is_file()
    assert not (running.folder / answer["name"]).is_symlink()
    assert (running.folder / plant).is_symlink()  # and the link itself is left alone


def test_links_and_linked_folders_out_of_the_folder_are_neither_listed_nor_opened(running):
    outside = running.folder.parent / "outside"
    shutil.copy(running.folder / "small.png", outside / "away.png")
    (running.folder / "away.png").symlink_to(outside / "away.png")
    (running.folder / "linked").symlink_to(outside, target_is_directory=True)
    shutil.copy(running.folder / "small.png", running.folder / "inside.png")
    (running.folder / "again.png").symlink_to(running.folder / "inside.png")
    status, state = running.request("GET", "/api/state")
    assert "away.png" not in state["files"]["pictures"] and "again.png" in state["files"]["pictures"]
    for name in ("away.png", "linked/away.png", "linked/../outside/away.png"):
        status, answer = running.request("POST", "/api/open", {"name": name})
        assert status == 400 and "outside the working folder" in answer["error"], (name, answer)
    status, answer = running.request("POST", "/api/upload?name=linked%2Fx.png", (running.folder / "small.png").read_bytes())
    assert status == 400 and not (outside / "x.png").exists()
    assert running.request("POST", "/api/open", {"name": "again.png"})[0] == 200


BOMBS = [
    ("gif-screen.gif", gif_screen(23000, 23000)),
    ("gif-frame.gif", gif_frame(30000, 30000)),
    ("png.png", png_header(16000, 16000)),
    ("bmp.bmp", bmp_header(20000, 20000)),
    ("jpeg.jpg", jpeg_header(20000, 20000)),
]


@pytest.mark.parametrize("name, data", BOMBS, ids=[b[0] for b in BOMBS])
def test_a_picture_declaring_too_many_pixels_is_refused_before_it_is_decoded(running, name, data):
    (running.folder / name).write_bytes(data)
    (running.folder / name.replace(".jpg", ".png")).write_bytes(data)  # a JPEG is never sent to the page
    rss = running.rss()
    for request in (lambda: running.request("POST", "/api/open", {"name": name}),
                    lambda: running.request("GET", f"/api/file?name={name.replace('.jpg', '.png')}"),
                    lambda: upload(running, "sent-" + name, data)):
        status, answer = request()
        assert status == 400 and "over the limit of 64000000" in answer["error"], answer
        assert "--max-pixels" in answer["error"]
    assert not (running.folder / ("sent-" + name)).exists()
    status, answer = running.request("POST", "/api/highlight", {"slot": 0, "setup": {"colors": ["#00C800"]}})
    assert status == 200
    assert running.rss() - rss < 50 << 20


def test_the_pixel_limit_is_set_on_the_command_line(work):
    studio = Studio(work, "--max-pixels", "1000")
    try:
        assert studio.request("POST", "/api/open", {"name": "small.png"})[0] == 200  # 512 pixels
        status, answer = studio.request("POST", "/api/open", {"name": "victim.png"})
        assert status == 400 and "640 x 360 pixels, over the limit of 1000" in answer["error"]
    finally:
        studio.close()


def test_pictures_not_used_for_a_while_are_released(work):
    """Twelve different 3000 x 3000 pictures (36 MB each in the library) under a limit of 9 million
    pixels: at most two are held at once, and once the first few have been seen the server's memory
    grows no more (it grew by 36 MB a picture, 288 MB here, when none was ever released)."""
    from PIL import Image

    for i in range(12):
        Image.new("RGB", (3000, 3000), (i * 15, 0, 0)).save(work / f"big{i}.png")
    studio = Studio(work, "--max-pixels", "9000000")
    try:
        def see(i):  # opened, highlighted and sent to the page
            status, answer = studio.request("POST", "/api/open", {"name": f"big{i}.png"})
            assert status == 200, answer
            assert studio.request("POST", "/api/highlight", {"slot": answer["slot"], "setup": {
                "colors": ["#000000"]}})[0] == 200
            assert studio.request("GET", f"/api/pixels?slot={answer['slot']}")[0] == 200

        for i in range(4):
            see(i)
        rss = studio.rss()
        for i in range(4, 12):
            see(i)
        assert studio.rss() - rss < 96 << 20
        status, state = studio.request("GET", "/api/state")
        assert sorted(p["name"] for p in state["pictures"]) == ["big10.png", "big11.png"]
        status, answer = studio.request("GET", "/api/pixels?slot=0")
        assert status == 400 and "holds no picture" in answer["error"]
    finally:
        studio.close()


def test_two_hundred_requests_at_once_are_all_answered(running):
    def ask(_):
        return running.request("GET", "/api/state")[0]

    with concurrent.futures.ThreadPoolExecutor(200) as pool:
        answers = list(pool.map(ask, range(200)))
    assert answers == [200] * 200


def test_half_sent_requests_are_closed_at_the_time_limit_while_others_are_served(running):
    port, sockets = running.port, []
    try:
        for i in range(200):
            raw = socket.create_connection(("127.0.0.1", port), timeout=30)
            if i % 2:  # headers never finished
                raw.sendall(f"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Stud".encode())
            else:  # a body shorter than its Content-Length
                raw.sendall(f"POST /api/search HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Studio-Token: "
                            f"{running.token}\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n"
                            f"{{\"slot\"".encode())
            sockets.append(raw)
        started = time.monotonic()
        assert running.request("GET", "/api/state")[0] == 200
        assert time.monotonic() - started < 1
        # Each is closed by the server once the time limit (10 s) has passed.
        deadline = time.monotonic() + 20
        for raw in sockets:
            raw.settimeout(max(0.1, deadline - time.monotonic()))
            try:
                while raw.recv(4096):
                    pass
            except ConnectionResetError:
                pass
        assert time.monotonic() - started < 15
        assert running.request("GET", "/api/state")[0] == 200
    finally:
        for raw in sockets:
            raw.close()
    log = running.stderr()
    # One line each, whichever ended them first: the socket's own time limit or the server's watchdog.
    assert "Traceback" not in log
    assert all(line.startswith("veskar.studio: ") for line in log.splitlines())


def test_stalled_connections_beyond_the_cap_make_room_for_a_client(running):
    """400 connections that never finish their request, more than the 256 the server serves at once:
    its threads stay at the cap, and a client is still served at once."""
    sockets = []
    try:
        for _ in range(400):
            raw = socket.create_connection(("127.0.0.1", running.port), timeout=30)
            raw.sendall(f"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:{running.port}\r\nX-".encode())
            sockets.append(raw)
        time.sleep(0.5)
        started = time.monotonic()
        assert running.request("GET", "/api/state")[0] == 200
        assert time.monotonic() - started < 1
        assert len(os.listdir(f"/proc/{running.process.pid}/task")) <= 256 + 4
    finally:
        for raw in sockets:
            raw.close()
    assert "Traceback" not in running.stderr()


def test_refused_and_broken_connections_are_logged_in_one_line_each(running):
    for _ in range(20):
        with socket.create_connection(("127.0.0.1", running.port)) as raw:
            raw.sendall(b"GET /api/pixels?slot=0 HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Studio-Token: %s\r\n\r\n"
                        % (running.port, running.token.encode()))
            raw.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))  # a reset
    for _ in range(5):
        running.request("GET", "/api/state", token="wrong")
        with socket.create_connection(("127.0.0.1", running.port)) as raw:
            raw.sendall(b"\x16\x03\x01garbage\r\n\r\n")
            raw.recv(100)
    assert running.request("GET", "/api/state")[0] == 200
    log = running.stderr()
    assert "Traceback" not in log
    assert log.count("403 GET /api/state") == 5


@pytest.mark.parametrize("headers, body, status", [
    ({"Origin": "http://evil.example", "Content-Type": "text/plain"}, None, 403),
    ({"Origin": "http://evil.example", "Content-Type": "application/json"}, None, 403),
    ({"Origin": "null"}, None, 403),
    ({"Content-Type": "text/plain"}, None, 400),
    ({"Content-Type": "application/x-www-form-urlencoded"}, None, 400),
    ({"Origin": "http://127.0.0.1:{port}", "Content-Type": "application/json"}, None, 200),
])
def test_a_call_from_another_site_or_not_sent_as_json_is_refused(running, headers, body, status):
    headers = {k: v.format(port=running.port) for k, v in headers.items()}
    got, answer = running.request("POST", "/api/setup/save", json.dumps({"name": "cross", "setup": {}}).encode(),
                                  headers=headers)
    assert got == status, answer
    assert (running.folder / "cross.json").exists() == (status == 200)
    got, answer = running.request("POST", "/api/upload?name=cross.png", (running.folder / "small.png").read_bytes(),
                                  headers={"Content-Type": "text/plain"})
    assert got == 400 and not (running.folder / "cross.png").exists()


ERRORS = [
    ("POST", "/api/open", {"name": "missing.png"}, 400),
    ("POST", "/api/open", {"name": "x" * 5000 + ".png"}, 400),
    ("POST", "/api/open", {"name": "../outside/target.png"}, 400),
    ("POST", "/api/open", {"name": "broken.png"}, 422),
    ("POST", "/api/open", {"name": "{folder}/broken.png"}, 422),
    ("POST", "/api/open", {"name": "bomb.gif"}, 400),
    ("POST", "/api/open", {"name": "linked"}, 400),
    ("POST", "/api/setup/load", {"name": "broken.png"}, 400),
    ("POST", "/api/setup/load", {"name": "deep.json"}, 400),
    ("POST", "/api/search", "[" * 100000 + "]" * 100000, 400),
    ("POST", "/api/search", {"slot": 0, "setup": {}, "search": {"kind": {}}}, 400),
    ("POST", "/api/search", {"slot": 0, "setup": {}, "search": {"kind": ["spot"]}}, 400),
    ("POST", "/api/search", {"slot": 0, "setup": {"isometric": "no"}, "search": {"kind": "count"}}, 400),
    ("POST", "/api/search", {"slot": 0, "setup": {"colors": [{}]}, "search": {"kind": "count"}}, 400),
    ("POST", "/api/search", {"slot": {}, "setup": {}, "search": {"kind": "count"}}, 400),
    ("POST", "/api/setup/save", {"name": "x" * 300, "setup": {}}, 400),
    ("POST", "/api/cut", {"slot": 0, "rect": [0, 0, 3, 3], "name": "sub/piece"}, 400),
    ("POST", "/api/cut", {"slot": 0, "rect": [600, 300, 700, 400], "name": "out"}, 422),
    ("GET", "/api/file?name=" + "y" * 5000, None, 400),
    ("GET", "/api/pixels?slot=abc", None, 400),
]


@pytest.mark.parametrize("method, route, body, status", ERRORS, ids=range(len(ERRORS)))
def test_an_error_answer_names_files_as_the_folder_does_and_never_shows_a_type(running, method, route, body, status):
    folder = running.folder
    (folder / "broken.png").write_bytes(png_header(10, 10)[:40] + b"\0" * 30)
    (folder / "bomb.gif").write_bytes(gif_screen(23000, 23000))
    (folder / "deep.json").write_text("[" * 100000 + "]" * 100000)
    if not (folder / "linked").exists():
        (folder / "linked").symlink_to(folder.parent / "outside", target_is_directory=True)
    if isinstance(body, dict):
        body = json.loads(json.dumps(body).replace("{folder}", str(folder)))
    elif isinstance(body, str):
        body = body.encode()
    got, answer = running.request(method, route, body)
    assert got == status, answer
    text = answer["error"]
    assert str(folder) not in text and str(folder.parent) not in text and "/tmp" not in text, text
    for word in ("Error:", "Traceback", "unhashable", "RecursionError", "TypeError", "Errno"):
        assert word not in text, text
    assert "Traceback" not in running.stderr()


def test_the_printed_address_keeps_the_token_out_of_requests(running):
    assert running.url == f"http://127.0.0.1:{running.port}/#token={running.token}"


def test_an_unexpected_failure_answers_internal_error_and_is_logged_with_its_traceback(work, capfd):
    import http.client
    import threading

    from veskar.studio import server

    studio = server.Studio(str(work), [], None)
    running = server.StudioServer(studio)
    threading.Thread(target=running.serve_forever, daemon=True).start()
    try:
        def broken():
            raise ZeroDivisionError(f"a secret path {work}")

        studio.state = broken
        connection = http.client.HTTPConnection("127.0.0.1", running.server_address[1], timeout=10)
        connection.request("GET", "/api/state", headers={"X-Studio-Token": running.token})
        response = connection.getresponse()
        assert (response.status, json.loads(response.read())) == (500, {"error": "internal error"})
        connection.close()
    finally:
        running.shutdown()
        running.server_close()
    log = capfd.readouterr().err
    assert "Traceback" in log and "ZeroDivisionError" in log and "internal error on GET /api/state" in log
