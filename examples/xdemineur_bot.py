#!/usr/bin/env python3
"""A minesweeper player for xdemineur (Debian's package): it starts the game on the X display, reads
the whole board in two calls (a capture, then read_grid with the cell pictures of xdemineur_cells/),
clicks through XTest where the numbers prove a cell safe or a mine, guesses when they prove nothing,
and starts a new game with the face. Run: python3 examples/xdemineur_bot.py [games]"""
import ctypes
import pathlib
import random
import shutil
import subprocess
import sys
import time

import veskar

COLS, ROWS, MINES = 30, 16, 60
ORIGIN, STEP = (15, 80), (21, 21)  # cell (0, 0)'s top-left corner; cells 22 x 22 share their lines
CELLS = pathlib.Path(__file__).resolve().with_name("xdemineur_cells")


class Mouse:
    """Clicks through the XTest extension of the display (libXtst), at screen points."""

    def __init__(self):
        self.x11, self.xtest = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.display = ctypes.c_void_p(self.x11.XOpenDisplay(None))

    def click(self, point, button=1):
        self.xtest.XTestFakeMotionEvent(self.display, -1, point[0], point[1], 0)
        self.xtest.XTestFakeButtonEvent(self.display, button, 1, 0), self.xtest.XTestFakeButtonEvent(self.display, button, 0, 0)
        self.x11.XFlush(self.display)


def around(r, c):  # the neighbours of cell (r, c) on the board
    return [(i, j) for i in range(r - 1, r + 2) for j in range(c - 1, c + 2)
            if (i, j) != (r, c) and 0 <= i < ROWS and 0 <= j < COLS]


def deduce(grid):
    """Cells the numbers prove safe, and cells they prove mines."""
    safe, mines = set(), set()
    for r in range(ROWS):
        for c in range(COLS):
            if grid[r][c] is None or not grid[r][c].isdigit():
                continue
            near = around(r, c)
            covered = [p for p in near if grid[p[0]][p[1]] == "covered"]
            left = int(grid[r][c]) - sum(grid[i][j] == "flag" for i, j in near)
            if left == 0:
                safe.update(covered)
            elif left == len(covered):
                mines.update(covered)
    return safe, mines


def play(vx, cells, mouse, face, check=None, moves=400):
    """One game; answers "won", "lost" or "unfinished". `check(snap, grid)` sees every board read."""
    cell = lambda p: vx.to_screen(ORIGIN[0] + STEP[0] * p[1] + 11, ORIGIN[1] + STEP[1] * p[0] + 11)
    mouse.click(face)
    vx.wait_until_still(quiet=0.1, timeout=5)
    for _ in range(moves):
        snap = vx.capture()  # one board read: two calls, the capture and the grid of cell names
        grid = snap.read_grid(cells, ORIGIN, STEP, (ROWS, COLS)).tolist()
        if check:
            check(snap, grid)
        names = [name for row in grid for name in row]
        if {"mine", "boom", "wrongflag"} & set(names):
            return "lost"
        if names.count("covered") + names.count("flag") == MINES:
            return "won"
        safe, mines = deduce(grid)
        covered = [(r, c) for r in range(ROWS) for c in range(COLS) if grid[r][c] == "covered"]
        for p in mines:
            mouse.click(cell(p), 3)
        for p in safe or ([] if mines else [random.choice(covered)]):
            mouse.click(cell(p))
        board = (ORIGIN[0], ORIGIN[1], ORIGIN[0] + STEP[0] * COLS, ORIGIN[1] + STEP[1] * ROWS)  # no timer
        vx.wait_until_changed(rect=board, since=snap, timeout=5)
        vx.wait_until_still(rect=board, quiet=0.03, timeout=5)
    return "unfinished"


def main(games=3):
    game = subprocess.Popen([shutil.which("xdemineur") or "/usr/games/xdemineur", "-geometry", f"{COLS}x{ROWS}+0+0", "-m", str(MINES)])
    try:
        time.sleep(1)  # the window shows up after a moment
        vx = veskar.load()
        vx.set_window(veskar.find_window("xdémineur"))
        face = vx.to_screen(vx.target_rect().width // 2, 40)
        with veskar.PictureSet({p.stem: p for p in sorted(CELLS.glob("*.png"))}, vx) as cells:
            for _ in range(games):
                print(play(vx, cells, Mouse(), face))
    finally:
        game.terminate()


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 3)
