#!/usr/bin/env python3
"""Checks a wheel of the Python binding: its tag, and that it holds the package's modules and exactly
the one native library of its platform (Veskar.dll for win_amd64, libveskar.so for Linux), whose
bytes are those of the library given."""
import argparse
import pathlib
import sys
import zipfile

MODULES = {"__init__.py", "_calls.py", "_desktop.py", "_exports.py", "_files.py", "_frames.py", "_windows.py", "library.py",
           "picture_set.py",
           "snapshot.py", "types.py",
           "py.typed", "studio/__init__.py", "studio/__main__.py", "studio/server.py", "studio/snippets.py",
           "studio/static/studio.html", "studio/static/studio.css", "studio/static/studio.js"}
LIBRARIES = {"Veskar.dll", "libveskar.so", "libveskar.dylib"}


def check(wheel: pathlib.Path, library: pathlib.Path, platform: str) -> list:
    errors = []
    if not wheel.name.endswith(f"-py3-none-{platform}.whl"):
        errors.append(f"{wheel.name}: the tag is not py3-none-{platform}")
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        package = {n.split("/", 1)[1] for n in names if n.startswith("veskar/")}
        for missing in sorted(MODULES - package):
            errors.append(f"{wheel.name}: no veskar/{missing}")
        natives = sorted(package & LIBRARIES)
        if natives != [library.name]:
            errors.append(f"{wheel.name}: native libraries {natives}, expected [{library.name!r}]")
        elif archive.read(f"veskar/{library.name}") != library.read_bytes():
            errors.append(f"{wheel.name}: veskar/{library.name} is not {library}")
        wheel_files = [n for n in names if n.endswith(".dist-info/WHEEL")]
        if not wheel_files or b"Root-Is-Purelib: false" not in archive.read(wheel_files[0]):
            errors.append(f"{wheel.name}: not marked as a platform wheel (Root-Is-Purelib: false)")
    return errors


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--folder", required=True, type=pathlib.Path, help="where the wheel was written")
    parser.add_argument("--library", required=True, type=pathlib.Path, help="the library it must hold")
    parser.add_argument("--platform", required=True, help="the platform tag, e.g. win_amd64")
    args = parser.parse_args()
    wheels = sorted(args.folder.glob(f"veskar-*-{args.platform}.whl"))
    if len(wheels) != 1:
        print(f"wheel: expected one veskar wheel for {args.platform} in {args.folder}, found {len(wheels)}")
        return 1
    errors = check(wheels[0], args.library, args.platform)
    for error in errors:
        print(error)
    print(f"wheel: {wheels[0].name}: {'ok' if not errors else f'{len(errors)} problems'}")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
