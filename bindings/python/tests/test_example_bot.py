"""The example minesweeper player (examples/xdemineur_bot.py) on the test display, a few games of
Debian's xdemineur: every board it reads (a capture and one read_grid) checked cell by cell against an
independent reading of the captured pixels with NumPy, by the colours xdemineur draws."""
import importlib.util
import os
import shutil
import subprocess
import sys
import time

import pytest

import veskar
from conftest import REPO

GAME = shutil.which("xdemineur") or "/usr/games/xdemineur"
pytestmark = pytest.mark.skipif(
    sys.platform == "win32" or not os.environ.get("DISPLAY") or not os.path.exists(GAME),
    reason="needs an X display and xdemineur")

DIGITS = {0x0000FF: "1", 0x228B22: "2", 0xFF0000: "3", 0x000080: "4", 0xDA70D6: "5"}


def numpy_reading(numpy, cell):
    """A 22 x 22 cell's name from its colours alone; "digit" for a number the bot has no picture of."""
    inside = cell[2:20, 2:20]
    colours = set(numpy.unique(inside).tolist())
    if cell[1, 1] == 0xFFFFFF:  # raised: covered, with or without a flag
        return "flag" if 0xFF0000 in colours else "covered"
    if inside[0, 0] == 0xFF0000:  # a red ground: the mine that went off
        return "boom"
    if 0x000000 in colours:
        return "wrongflag" if 0xFF0000 in colours else "mine"
    digit = [DIGITS.get(c, "digit") for c in colours - {0xB3B3B3}]
    return digit[0] if digit else "0"


def test_the_example_bot_plays_and_reads_every_board_as_numpy_does(vx):
    numpy = pytest.importorskip("numpy")
    found = importlib.util.spec_from_file_location("xdemineur_bot", REPO / "examples" / "xdemineur_bot.py")
    bot = importlib.util.module_from_spec(found)
    found.loader.exec_module(bot)
    game = subprocess.Popen([GAME, "-geometry", f"{bot.COLS}x{bot.ROWS}+0+0", "-m", str(bot.MINES)])
    reads, cells, timings = [], 0, []

    def check(snap, grid):
        nonlocal cells
        pixels = snap.array() & 0xFFFFFF
        (ox, oy), (sx, sy) = bot.ORIGIN, bot.STEP
        for r in range(bot.ROWS):
            for c in range(bot.COLS):
                want = numpy_reading(numpy, pixels[oy + sy * r:oy + sy * r + 22, ox + sx * c:ox + sx * c + 22])
                assert grid[r][c] == (None if want == "digit" else want), (len(reads), r, c)
                cells += 1
        reads.append(grid)

    try:
        for _ in range(50):
            handle = veskar.find_window("xdémineur", default=None)
            if handle:
                break
            time.sleep(0.1)
        vx.set_window(handle)
        face = vx.to_screen(vx.target_rect().width // 2, 40)
        with veskar.PictureSet({p.stem: p for p in sorted(bot.CELLS.glob("*.png"))}, vx) as pictures:
            results = [bot.play(vx, pictures, bot.Mouse(), face, check) for _ in range(2)]
            for _ in range(5):  # what one board read costs: the capture and the grid
                started = time.perf_counter()
                vx.capture().read_grid(pictures, bot.ORIGIN, bot.STEP, (bot.ROWS, bot.COLS))
                timings.append(time.perf_counter() - started)
    finally:
        game.terminate()
        game.wait(5)
    assert set(results) <= {"won", "lost", "unfinished"} and len(reads) >= 4
    assert cells == len(reads) * bot.ROWS * bot.COLS
    print(f"{len(results)} games {results}, {len(reads)} board reads, {cells} cells agreeing; "
          f"a board read (2 calls) {min(timings) * 1e3:.1f} to {max(timings) * 1e3:.1f} ms")
