#!/usr/bin/env python3
"""Every test of a build carries at least one of the labels HACKING.md lists, so that `ctest -L NAME`
runs all a contributor needs and nothing is left out of every label. Reads the build's tests from
`ctest --show-only=json-v1`; exits non-zero and names each test without a known label."""
import argparse
import json
import subprocess
import sys

LABELS = {"fast", "x11", "wayland", "gnome", "wine", "studio", "fuzz-replay", "soak"}


def unlabelled(tests):
    """[(name, its labels)] of the tests that carry none of LABELS."""
    bad = []
    for test in tests:
        labels = next((p["value"] for p in test.get("properties", []) if p["name"] == "LABELS"), [])
        if not LABELS & set(labels):
            bad.append((test["name"], labels))
    return bad


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--ctest", default="ctest")
    a = ap.parse_args()
    listing = subprocess.run([a.ctest, "--show-only=json-v1"], cwd=a.build, capture_output=True, text=True, check=True)
    tests = json.loads(listing.stdout)["tests"]
    if not tests:
        sys.exit("no tests listed")
    bad = unlabelled(tests)
    for name, labels in bad:
        print(f"{name}: labels {labels or 'none'}; give it one of {', '.join(sorted(LABELS))}")
    print(f"{len(tests) - len(bad)} of {len(tests)} tests labelled")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
