"""The Python binding's board reads and large answers, timed against baselines in the same run (the
best of several runs, wall time): snap.mask() against the same pixels listed as Spot objects, as a
structured array and counted; to_pil() against Pillow's own conversion of the same bytes; a large
answer in one search against the count-first pass it replaces. Run with the library built:
    PYTHONPATH=bindings/python VESKAR_LIBRARY=build/native/libveskar.so python3 bench/python_board.py
"""
import time

import numpy
from PIL import Image

import veskar


def best(f, reps=5):
    f()
    times = []
    for _ in range(reps):
        start = time.perf_counter()
        f()
        times.append(time.perf_counter() - start)
    return min(times) * 1e3


def row(what, ms, base, name):
    print(f"| {what:<58} | {ms:9.2f} ms | {ms / base:7.2f} x {name} |")


vx = veskar.load()
rng = numpy.random.default_rng(36)
# A 1920 x 1080 frame where a third of the pixels are one of two listed colours.
frame = rng.choice(numpy.array([0x102030, 0x405060, 0xFFFFFF], numpy.uint32), (1080, 1920), p=[0.2, 0.13, 0.67])
snap = vx.put(frame)
vx.add_color(0x102030)
vx.add_color(0x405060)
print("| case | time | ratio |\n|---|---|---|")
mask = best(snap.mask)
row(f"snap.mask() ({int(snap.mask().sum())} pixels)", mask, mask, "mask")
row("the same pixels as Spot objects (find_all_spots(1, 1))", best(lambda: snap.find_all_spots(1, 1), 2), mask, "mask")
row("the same as a structured array (as_array=True)", best(lambda: snap.find_all_spots(1, 1, as_array=True), 3), mask, "mask")
row("the same counted (count=True)", best(lambda: snap.find_all_spots(1, 1, count=True)), mask, "mask")
inrange = best(lambda: (frame == 0x102030) | (frame == 0x405060))
row("NumPy's own comparison of the uint32 frame", inrange, mask, "mask")
# Large answers: 10,000 regions in one search, against a count-only pass then the search.
lone = numpy.zeros((200, 200), numpy.uint32)
lone[::2, ::2] = 0x102030
small = vx.put(lone)
one = best(lambda: small.regions(0x102030, as_array=True))
row("10,000 regions as an array, one search", one, one, "one search")
row("a count-only pass then the search (the old second scan)",
    best(lambda: (small.regions(0x102030, count=True), small.regions(0x102030, as_array=True))), one, "one search")
# to_pil against Pillow's conversion of the same BGRX bytes.
picture = vx.put(rng.integers(0, 1 << 24, (1080, 1920), dtype=numpy.uint32))
raw = picture.bgra()
pillow = best(lambda: Image.frombytes("RGB", picture.size, raw, "raw", "BGRX"), 10)
row("Pillow: Image.frombytes(RGB, BGRX) of the same bytes", pillow, pillow, "Pillow")
row("snap.to_pil()", best(picture.to_pil, 10), pillow, "Pillow")
