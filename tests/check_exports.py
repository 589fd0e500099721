#!/usr/bin/env python3
"""Checks the public header and a built library against the export list (src/exports/exports.txt).

--header: every prototype of the list is declared in the header exactly once, and nothing else is.
--library: the ELF shared object exports exactly the listed functions.
--dll: the DLL's export table holds exactly the listed undecorated names, it imports only
       KnownDLLs (which Windows loads from the system folder only, so none can be planted beside a
       host), and it carries the version resource.
"""
import argparse
import re
import subprocess
import sys

# Windows' KnownDLLs that a library like this one may need, and ntdll, which every process has
# loaded before any other module. gdiplus.dll is not one of them.
KNOWN_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll", "advapi32.dll", "ole32.dll",
              "shell32.dll", "ntdll.dll"}


def read_list(path):
    protos = [l.strip() for l in open(path, encoding="ascii") if l.strip() and not l.startswith("#")]
    names = [re.search(r"(\w+)\(", p).group(1) for p in protos]
    return protos, names


def check_header(protos, path, errors):
    text = open(path, encoding="ascii").read()
    declared = re.findall(r"^VX_API (.+);$", text, re.M)
    for p in protos:
        if declared.count(p) != 1:
            errors.append(f"header: '{p}' declared {declared.count(p)} times")
    for d in declared:
        if d not in protos:
            errors.append(f"header: '{d}' is not in the export list")


def check_library(names, path, errors):
    out = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True, check=True).stdout
    exported = {l.split()[-1] for l in out.splitlines() if re.search(r" T ", l)}
    for n in sorted(set(names) - exported):
        errors.append(f"library: {n} is not exported")
    for n in sorted(exported - set(names)):
        errors.append(f"library: {n} is exported but not listed")


def check_dll(names, path, errors):
    out = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", path], capture_output=True, text=True,
                         check=True).stdout
    table = out.split("[Ordinal/Name Pointer] Table", 1)
    exported = set(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)$", table[1], re.M)) if len(table) == 2 else set()
    for n in sorted(set(names) - exported):
        errors.append(f"dll: {n} is not exported")
    for n in sorted(exported - set(names)):
        errors.append(f"dll: {n} is exported but not listed")
    for dll in re.findall(r"DLL Name: (\S+)", out):
        if dll.lower() not in KNOWN_DLLS:
            errors.append(f"dll: imports {dll}, which is not a KnownDLL")
    blob = open(path, "rb").read()
    for text in ["Veskar : Fast Pixel Processing", "1.0.7.1", "Veskar.dll"]:
        if text.encode("utf-16-le") not in blob:
            errors.append(f"dll: version resource lacks '{text}'")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--list", required=True)
    ap.add_argument("--header")
    ap.add_argument("--library")
    ap.add_argument("--dll")
    args = ap.parse_args()
    protos, names = read_list(args.list)
    errors = []
    if len(names) != 39:
        errors.append(f"list: {len(names)} exports instead of 39")
    if args.header:
        check_header(protos, args.header, errors)
    if args.library:
        check_library(names, args.library, errors)
    if args.dll:
        check_dll(names, args.dll, errors)
    for e in errors:
        print(e)
    checks = 1 + bool(args.header) + bool(args.library) + bool(args.dll)
    print(f"exports: {checks - (1 if errors else 0)} passed, {1 if errors else 0} failed")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
