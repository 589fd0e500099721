#!/usr/bin/env python3
"""The Python binding's pixels out and in, on a 1920 x 1080 snapshot, against baselines measured in the
same run: to_numpy(copy=True) against NumPy's copy of the same buffer, and put() of a contiguous BGRA
array against a ctypes memmove of the same bytes. Also timed: put() from RGB, to_pil(), bgra().

Run with Debian's interpreter (python3-numpy, python3-pil) on the package installed or on
VESKAR_LIBRARY: python3 bench/python_pixels.py. Times are the best of several runs (wall clock)."""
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


def best(function, number=20, repeat=7):
    """The best time of one call, in milliseconds."""
    return min(timeit.repeat(function, number=number, repeat=repeat)) / number * 1000


def main():
    vx = veskar.load()
    rng = numpy.random.default_rng(1)
    bgra = rng.integers(0, 256, (HEIGHT, WIDTH, 4), dtype=numpy.uint8)
    bgra[..., 3] = 0
    rgb = numpy.ascontiguousarray(bgra[..., 2::-1])
    snap = vx.put(0, bgra)
    view = snap.to_numpy(copy=False)
    target = (ctypes.c_char * bgra.nbytes)()
    source = bgra.ctypes.data

    rows = []
    to_numpy = best(lambda: snap.to_numpy(copy=True))
    numpy_copy = best(lambda: view.copy())
    rows.append(("to_numpy(copy=True)", to_numpy, "NumPy copy of the slot's buffer", numpy_copy))
    put = best(lambda: vx.put(1, bgra))
    memmove = best(lambda: ctypes.memmove(target, source, bgra.nbytes))
    rows.append(("put(BGRA array)", put, "memmove of the array's bytes", memmove))
    rows.append(("put(RGB array)", best(lambda: vx.put(1, rgb), number=5), "memmove of the BGRA bytes", memmove))
    rows.append(("bgra()", best(lambda: snap.bgra()), "memmove of the BGRA bytes", memmove))
    try:
        from PIL import Image

        pil = best(lambda: snap.to_pil(), number=5)
        data = bytes(target)
        frombytes = best(lambda: Image.frombytes("RGB", (WIDTH, HEIGHT), data, "raw", "BGRX"), number=5)
        rows.append(("to_pil()", pil, "Pillow frombytes of the BGRA bytes", frombytes))
    except ImportError:
        pass

    print(f"{WIDTH} x {HEIGHT} snapshot, {vx.path}")
    print(f"{'case':<22} {'ms':>8}   {'baseline':<40} {'ms':>8} {'ratio':>7}")
    for name, ms, baseline, base_ms in rows:
        print(f"{name:<22} {ms:8.3f}   {baseline:<40} {base_ms:8.3f} {ms / base_ms:7.2f}")


if __name__ == "__main__":
    main()
