#!/usr/bin/env python3
"""Checks what the demo host leaves behind: every picture it saves exists and decodes with an
independent decoder (Pillow) at the scene's size and shows the scene, and the report and the trace
file are there.

With --run, the command after it (the demo host under Wine) runs first in an emptied --dir; without
it, a folder made before is checked as it stands (for instance scripts/demo.sh's demo-output/).
"""
import argparse
import pathlib
import shutil
import subprocess
import sys

from PIL import Image

# The demo captures its 480 x 300 client area with (0, 0, 0, 0), which takes one more column and row;
# a BMP's rows are padded with black to a multiple of 4 pixels, and its width field says so.
SIZE = (481, 301)
BMP_WIDTH = 484
PICTURES = {
    "scene.bmp": "BMP",
    "scene.jpg": "JPEG",
    "changed-scene.bmp": "BMP",
    "marked-scene.bmp": "BMP",
    "drawn-back.bmp": "BMP",
    "found-piece.png": "PNG",
}
TEXTS = ("report.txt", "TRACER.TXT")
SPOT = ((100, 60), (0x20, 0xC0, 0x40))  # the centre of a green spot, painted before every capture
NEW_BOX = ((40, 30), (0xE0, 0xE0, 0xE0))  # inside the light box painted between the two captures
# The corner of the outline the demo draws two pixels outside the red marker's piece, found at
# (330, 190) by the picture search.
FOUND = ((328, 188), (0x00, 0xFF, 0xFF))


def decode(path, fmt):
    """Returns (RGB image, problems) for one picture; the image is None when it cannot be used."""
    if not path.is_file():
        return None, [f"{path.name}: missing"]
    try:
        with Image.open(path) as img:
            img.load()  # decodes every row, not just the header
            if img.format != fmt:
                return None, [f"{path.name}: format {img.format}, expected {fmt}"]
            size = (BMP_WIDTH, SIZE[1]) if fmt == "BMP" else SIZE
            if img.size != size:
                return None, [f"{path.name}: size {img.size}, expected {size}"]
            rgb = img.convert("RGB")
            if fmt == "BMP" and rgb.crop((SIZE[0], 0) + size).getextrema() != ((0, 0),) * 3:
                return None, [f"{path.name}: the padding columns are not black"]
            return rgb.crop((0, 0) + SIZE), []
    except Exception as e:  # any decoder complaint is a broken file
        return None, [f"{path.name}: does not decode ({e})"]


def mean_difference(a, b):
    """The mean absolute difference per channel between two images of one size."""
    total = sum(abs(x - y) for pa, pb in zip(a.getdata(), b.getdata()) for x, y in zip(pa, pb))
    return total / (SIZE[0] * SIZE[1] * 3)


def check(folder):
    """Returns the list of problems with a folder of demo output (empty when all is well)."""
    problems = []
    images = {}
    for name, fmt in PICTURES.items():
        img, found = decode(folder / name, fmt)
        problems += found
        if img is not None:
            images[name] = img
    for name in TEXTS:
        path = folder / name
        if not path.is_file() or path.stat().st_size == 0:
            problems.append(f"{name}: missing or empty")

    def pixel_is(name, at, rgb):
        if name in images and images[name].getpixel(at) != rgb:
            problems.append(f"{name}: pixel {at} is {images[name].getpixel(at)}, expected {rgb}")

    # The captures hold the scene: the spot in both, the new box only in the second one.
    pixel_is("scene.bmp", *SPOT)
    pixel_is("changed-scene.bmp", *SPOT)
    pixel_is("changed-scene.bmp", *NEW_BOX)
    pixel_is("found-piece.png", *FOUND)
    if "scene.bmp" in images and images["scene.bmp"].getpixel(NEW_BOX[0]) == NEW_BOX[1]:
        problems.append("scene.bmp: the light box is there before it was painted")
    # The JPEG is the first capture, within what the compression changes.
    if "scene.bmp" in images and "scene.jpg" in images:
        diff = mean_difference(images["scene.bmp"], images["scene.jpg"])
        if diff > 4:
            problems.append(f"scene.jpg: differs from scene.bmp by {diff:.1f} per channel on average")
    # The marked copy has outlines the changed scene lacks, and once drawn back onto the window a new
    # capture shows them again: every outline pixel, and the rest but for a little slack.
    if all(n in images for n in ("changed-scene.bmp", "marked-scene.bmp", "drawn-back.bmp")):
        changed, marked, back = (images[n].getdata() for n in ("changed-scene.bmp", "marked-scene.bmp",
                                                                 "drawn-back.bmp"))
        outline = [i for i, (c, m) in enumerate(zip(changed, marked)) if c != m]
        if not outline:
            problems.append("marked-scene.bmp: no outline was drawn")
        missed = sum(1 for i in outline if back[i] != marked[i])
        if missed:
            problems.append(f"drawn-back.bmp: {missed} of the {len(outline)} outline pixels are not back")
        differ = sum(1 for m, b in zip(marked, back) if m != b)
        if differ > SIZE[0] * SIZE[1] // 200:
            problems.append(f"drawn-back.bmp: {differ} pixels differ from marked-scene.bmp")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True, help="the folder the demo writes to (or wrote to)")
    parser.add_argument("--run", nargs=argparse.REMAINDER, help="the command that runs the demo host")
    args = parser.parse_args()

    folder = pathlib.Path(args.dir)
    if args.run:
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        run = subprocess.run(args.run, cwd=folder)
        if run.returncode != 0:
            print(f"the demo host failed ({run.returncode})")
            return 1
    problems = check(folder)
    print("\n".join(problems) if problems else f"demo output in {folder}: every file is there and decodes")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
