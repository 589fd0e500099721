#!/usr/bin/env python3
"""Reads back, with an independent decoder (Pillow), every BMP, JPEG and PNG file the output unit tests write.

Runs the unit test binary's file-writing tests with VX_DECODE_DIR set; each test leaves there a copy of
each file it wrote and a .json description of what a decoder must see (format, size, pixels, tolerance
per channel, values above 0xFFFFFF for pixels that do not matter). Every file is decoded and compared pixel by pixel: exactly for BMP, within the tolerance
for JPEG.
"""
import argparse
import json
import os
import pathlib
import shutil
import subprocess
import sys

from PIL import Image

FILTER = "SaveBmpFile.*:SaveJpgFile.*:SavePngFile.*"


def check(desc_path):
    """Returns a list of problems with one described file (empty when it decodes as expected)."""
    desc = json.loads(desc_path.read_text())
    image_path = desc_path.with_name(desc["file"])
    with Image.open(image_path) as img:
        if img.format != desc["format"]:
            return [f"{image_path.name}: format {img.format}, expected {desc['format']}"]
        if img.size != (desc["width"], desc["height"]):
            return [f"{image_path.name}: size {img.size}, expected {(desc['width'], desc['height'])}"]
        # PNG: the alpha too (0 where the expected value has the top byte 0x01, else 255).
        got = list(img.convert("RGBA" if desc["format"] == "PNG" else "RGB").getdata())
    tol = desc["tolerance"]
    problems = []
    for i, (want, px) in enumerate(zip(desc["pixels"], got)):
        if want > 0xFFFFFF:  # a pixel the test does not care about
            continue
        exp = ((want >> 16) & 0xFF, (want >> 8) & 0xFF, want & 0xFF)
        if len(px) == 4:
            exp += (0 if want >> 24 == 1 else 255,)
        if any(abs(a - b) > tol for a, b in zip(px, exp)):
            x, y = i % desc["width"], i // desc["width"]
            problems.append(f"{image_path.name}: pixel ({x}, {y}) is {px}, expected {exp} within {tol}")
            if len(problems) >= 5:
                break
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--unit", required=True, help="the unit test binary")
    parser.add_argument("--dir", required=True, help="a scratch folder for the written files")
    args = parser.parse_args()

    out = pathlib.Path(args.dir)
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    env = dict(os.environ, VX_DECODE_DIR=str(out))
    run = subprocess.run([args.unit, f"--gtest_filter={FILTER}", "--gtest_brief=1"], env=env)
    if run.returncode != 0:
        print(f"the unit tests that write the files failed ({run.returncode})")
        return 1

    passed = failed = 0
    seen = set()
    for desc_path in sorted(out.glob("*.json")):
        problems = check(desc_path)
        seen.add(json.loads(desc_path.read_text())["format"])
        if problems:
            failed += 1
            print("\n".join(problems))
        else:
            passed += 1
    for fmt in ("BMP", "JPEG", "PNG"):
        if fmt not in seen:
            failed += 1
            print(f"no {fmt} file was written to check")
    print(f"decoded: {passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
