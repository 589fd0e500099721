"""The studio as a user runs it: ``python -m veskar.studio`` started on a working folder with pictures
made here, and its page driven in Debian's headless Chromium through chromedriver (nothing downloaded).

ctest runs these on the package pip installed into the build folder (PYTHONPATH), on the 1920 x 1080
Xvfb display of scripts/test.sh; only the live capture needs the display. VX_STUDIO_SHOTS names the
folder the README's screenshots and the timing figures are written to (the build folder under ctest).
"""
import http.client
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import urllib.parse

import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]
BACKGROUND = (30, 30, 30)
GREEN = (0, 200, 0)          # a 20 x 15 block at (100, 200) and a 10 x 10 one at (500, 250)
NEAR_GREEN = (0, 210, 0)     # a 5 x 5 block at (400, 50): matched from a shade of 10
WIDTH, HEIGHT = 640, 360
PIECE_AT = [(300, 100), (40, 300)]  # the same 12 x 12 pattern twice


def pattern_pixel(x, y):
    return (250, 40, 40) if (x // 3 + y // 4) % 2 else (250, 220, 0)


def draw_scene(image, changed=False):
    """The test picture: known blocks on a flat background."""
    from PIL import ImageDraw  # Debian's python3-pil

    draw = ImageDraw.Draw(image)
    draw.rectangle((100, 200, 119, 214), fill=GREEN)
    draw.rectangle((500, 250, 509, 259), fill=GREEN)
    draw.rectangle((400, 50, 404, 54), fill=NEAR_GREEN)
    for left, top in PIECE_AT:
        for y in range(12):
            for x in range(12):
                image.putpixel((left + x, top + y), pattern_pixel(x, y))
    if changed:
        draw.rectangle((200, 20, 229, 39), fill=(10, 10, 200))
    return image


def screen_like(Image):
    """A 1920 x 1080 picture with what screens hold (a gradient, panels, lines of text) and 16 blocks of
    60 x 60 pixels of the 16 colours the timing highlights."""
    from PIL import ImageDraw

    big = Image.merge("RGB", [Image.linear_gradient("L").resize((1920, 1080))] * 3)
    draw = ImageDraw.Draw(big)
    draw.rectangle((100, 80, 1800, 460), fill=(250, 250, 250), outline=(90, 90, 90))
    for line in range(30):
        draw.text((110, 90 + line * 12), f"line {line}: the quick brown fox jumps over the lazy dog " * 4,
                  fill=(20, 20, 20))
    draw.rectangle((100, 620, 1800, 1040), fill=(40, 60, 90))
    for i in range(16):
        big.paste((i * 15, 255 - i * 15, 100), (i * 100 + 120, 500, i * 100 + 180, 560))  # right and bottom excluded
    return big


@pytest.fixture(scope="session")
def folder(tmp_path_factory):
    from PIL import Image

    work = tmp_path_factory.mktemp("studio")
    draw_scene(Image.new("RGB", (WIDTH, HEIGHT), BACKGROUND)).save(work / "scene.png")
    draw_scene(Image.new("RGB", (WIDTH, HEIGHT), BACKGROUND), changed=True).save(work / "scene-later.png")
    Image.new("RGB", (32, 16), (1, 2, 3)).save(work / "small.png")
    blacks = Image.new("RGB", (8, 4), (0, 0, 0))
    blacks.paste((5, 5, 5), (0, 0, 8, 1))
    blacks.paste((200, 0, 0), (0, 1, 3, 2))
    blacks.save(work / "blacks.png")  # 8 x 4: a row of (5, 5, 5), 3 red pixels, 21 black ones
    screen_like(Image).save(work / "big.png")
    return work


class Studio:
    """A running studio: its address, and requests made as the page makes them (or not)."""

    def __init__(self, folder, *args):
        env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
        # The server's log goes to a file: a pipe nobody reads would stop the server once full.
        self.log = tempfile.NamedTemporaryFile("w+", prefix="studio-log-", suffix=".txt", delete=False)
        self.process = subprocess.Popen([sys.executable, "-m", "veskar.studio", *args], cwd=folder, env=env,
                                        stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.process.stdout.readline()
        assert line.startswith("Veskar studio: http://127.0.0.1:"), line + self.stderr()
        self.url = line.split(": ", 1)[1].strip()
        parts = urllib.parse.urlsplit(self.url)
        self.port = parts.port
        self.token = urllib.parse.parse_qs(parts.fragment or parts.query)["token"][0]
        self.folder = folder

    def request(self, method, path, body=None, token=None, host=None, headers=None):
        """(status, decoded JSON or raw bytes)."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        sent = {"X-Studio-Token": self.token if token is None else token,
                "Host": host or f"127.0.0.1:{self.port}"}
        sent.update(headers or {})
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
            sent.setdefault("Content-Type", "application/json")
        elif body is not None:
            sent.setdefault("Content-Type", "application/octet-stream" if path.startswith("/api/upload")
                            else "application/json")
        connection.request(method, path, body=body, headers=sent)
        response = connection.getresponse()
        data = response.read()
        connection.close()
        if response.getheader("Content-Type", "").startswith("application/json"):
            return response.status, json.loads(data)
        return response.status, data

    def stderr(self):
        """What the server has written to its standard error so far."""
        self.log.flush()
        return pathlib.Path(self.log.name).read_text(errors="replace")

    def rss(self):
        """The server's resident memory in bytes."""
        status = pathlib.Path(f"/proc/{self.process.pid}/status").read_text()
        return int(next(line.split()[1] for line in status.splitlines() if line.startswith("VmRSS:"))) * 1024

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.log.close()
        os.unlink(self.log.name)


@pytest.fixture(scope="session")
def studio(folder):
    running = Studio(folder, "scene.png")
    yield running
    running.close()


@pytest.fixture(scope="session")
def shots():
    path = pathlib.Path(os.environ.get("VX_STUDIO_SHOTS") or REPO / "build" / "studio-shots")
    path.mkdir(parents=True, exist_ok=True)
    return path


@pytest.fixture(scope="session")
def chrome():
    webdriver = pytest.importorskip("selenium.webdriver")
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1400,1000", "--hide-scrollbars", "--force-device-scale-factor=1"):
        options.add_argument(argument)
    options.binary_location = "/usr/bin/chromium"
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_script_timeout(30)
    yield driver
    driver.quit()
