#!/usr/bin/env python3
"""The Python binding's pixels out and in, on a 1920 x 1080 snapshot, against baselines measured in the
same run: to_numpy(copy=True) against NumPy's copy of the same buffer, and put() of a contiguous BGRA
array against a ctypes memmove of the same bytes. Also timed: put() from RGB, to_pil(), bgra().

Run with Debian's interpreter (python3-numpy, python3-pil) on the package installed or on
VESKAR_LIBRARY: python3 bench/python_pixels.py. Each case and its baseline are timed back to back in
nine rounds (best of several runs each, wall clock); the table shows the median round, so that a
machine shared with other work moves both sides together."""
import ctypes
import pathlib
import sys
import timeit

import numpy

try:
    import veskar
except ImportError:  # from the source tree
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "bindings" / "python"))
    import veskar

WIDTH, HEIGHT = 1920, 1080


def best(function, number=10, repeat=3):
    """The best time of one call, in milliseconds."""
    return min(timeit.repeat(function, number=number, repeat=repeat)) / number * 1000


def paired(case, baseline, number=10, rounds=9):
    """(case ms, baseline ms) of the round with the median ratio."""
    pairs = sorted(((best(case, number), best(baseline, number)) for _ in range(rounds)), key=lambda p: p[0] / p[1])
    return pairs[rounds // 2]


def main():
    vx = veskar.load()
    rng = numpy.random.default_rng(1)
    bgra = rng.integers(0, 256, (HEIGHT, WIDTH, 4), dtype=numpy.uint8)
    bgra[..., 3] = 255  # opaque: what to_numpy gives for a capture, OpenCV's BGR2BGRA
    rgb = numpy.ascontiguousarray(bgra[..., 2::-1])
    snap = vx.put(0, bgra)
    view = snap.to_numpy(copy=False)
    target = (ctypes.c_char * bgra.nbytes)()
    source = bgra.ctypes.data

    def memmove():
        ctypes.memmove(target, source, bgra.nbytes)

    rows = [
        ("to_numpy(copy=True)", *paired(lambda: snap.to_numpy(copy=True), view.copy), "NumPy copy of the slot's buffer"),
        ("put(BGRA array)", *paired(lambda: vx.put(1, bgra), memmove), "memmove of the array's bytes"),
        ("put(RGB array)", *paired(lambda: vx.put(1, rgb), memmove, number=3, rounds=3), "memmove of the BGRA bytes"),
        ("bgra()", *paired(snap.bgra, memmove), "memmove of the BGRA bytes"),
    ]
    try:
        from PIL import Image

        data = bytes(target)
        rows.append(("to_pil()", *paired(snap.to_pil, lambda: Image.frombytes("RGB", (WIDTH, HEIGHT), data, "raw", "BGRX"),
                                         number=3, rounds=3), "Pillow frombytes of the BGRA bytes"))
    except ImportError:
        pass

    print(f"{WIDTH} x {HEIGHT} snapshot, {vx.path}")
    print(f"{'case':<22} {'ms':>8}   {'baseline':<40} {'ms':>8} {'ratio':>7}")
    for name, ms, base_ms, baseline in rows:
        print(f"{name:<22} {ms:8.3f}   {baseline:<40} {base_ms:8.3f} {ms / base_ms:7.2f}")


if __name__ == "__main__":
    main()
