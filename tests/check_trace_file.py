#!/usr/bin/env python3
"""Checks a TRACER.TXT written by a real run against what docs/api.md says of the trace file, so
that the page stays true:

- line ends: CR LF everywhere (Veskar.dll, --line-ends crlf) or LF only (libveskar.so, lf);
- encoding: single-byte Windows-1252, not UTF-8 ("N°" is the one byte 0xB0), or with --encoding utf-8
  (libveskar.so on X11) UTF-8 ("N°" is the two bytes 0xC2 0xB0);
- every message starts with the time, right-aligned in 20 columns, and a bar; a line that holds
  more than one message, or starts without a time, does so only after messages that the page's
  table "Messages that end without a line break" lists, and each message listed there is seen
  continued that way (the run must make each of them).

Usage: check_trace_file.py --docs docs/api.md --line-ends crlf|lf [--encoding cp1252|utf-8] TRACER.TXT...
"""
import argparse
import re
import sys

# \u00c2\u00b5: the UTF-8 bytes of the micro sign, read one character per byte (see check()).
TIME = r"[0-9][0-9.:]*(?:nS|\u00b5S|\u00c2\u00b5S|mS|S)?"
TABLE_HEADER = "| Message (template) |"


def documented_templates(docs):
    """The templates of the table of messages that end without a line break, as written there."""
    lines = docs.splitlines()
    start = next((i for i, line in enumerate(lines) if line.strip().startswith(TABLE_HEADER)), None)
    if start is None:
        raise SystemExit(f"docs: no table starting with '{TABLE_HEADER}'")
    templates = []
    for line in lines[start + 2:]:
        if not line.strip().startswith("|"):
            break
        m = re.match(r"\s*\|\s*`([^`]+)`", line)
        if not m:
            raise SystemExit(f"docs: a row of the table has no template in backticks: {line.strip()}")
        templates.append(m.group(1))
    if not templates:
        raise SystemExit("docs: the table of messages without a line break is empty")
    return templates


def template_regex(template):
    """A printf template as a regular expression of the texts it can produce."""
    out = []
    pos = 0
    for m in re.finditer(r"%[-+ #0]*(\d*)(?:\.\d+)?(?:ll|l|h)?([diuxXsfc%])", template):
        out.append(re.escape(template[pos:m.start()]))
        conv = m.group(2)
        if conv == "%":
            out.append("%")
        elif conv == "s":
            out.append(".*?")
        elif conv in "diu":
            out.append(r" *-?\d+")
        elif conv in "xX":
            out.append(r" *[0-9A-Fa-f]+")
        elif conv == "f":
            out.append(r" *-?[0-9.]+")
        else:
            out.append(".")
        pos = m.end()
    out.append(re.escape(template[pos:]))
    return "".join(out)


def prefix_positions(line):
    """Where a 20-column time and its bar start in the line."""
    found = []
    for m in re.finditer(r"\|", line):
        i = m.start()
        if i >= 20 and re.fullmatch(" *" + TIME, line[i - 20:i]):
            found.append(i - 20)
    return found


def check(data, templates, line_ends, seen, encoding="cp1252"):
    """The problems of one trace file; `seen` collects the listed templates found continued."""
    problems = []
    if line_ends == "crlf":
        if data.count(b"\n") != data.count(b"\r\n") or data.count(b"\r") != data.count(b"\r\n"):
            problems.append("line ends: not every line ends with CR LF")
    elif b"\r" in data:
        problems.append("line ends: CR found, LF only expected")
    if encoding == "utf-8":
        try:
            if "N\u00b0" not in data.decode("utf-8"):
                problems.append("encoding: no 'N\u00b0' written in UTF-8 (is the sample complete?)")
        except UnicodeDecodeError as e:
            return problems + [f"encoding: not UTF-8 ({e})"]
        # The time column is 20 bytes wide: the lines are taken apart one character per byte.
        text = data.decode("latin-1")
    else:
        try:
            text = data.decode("cp1252")
        except UnicodeDecodeError as e:
            return problems + [f"encoding: not Windows-1252 ({e})"]
        if b"N\xb0" not in data:
            problems.append("encoding: no 'N\u00b0' written as the single byte 0xB0 (is the sample complete?)")
    if encoding != "utf-8" and any(b >= 0x80 for b in data):
        try:
            data.decode("utf-8")
            problems.append("encoding: the file decodes as UTF-8, the docs say Windows-1252")
        except UnicodeDecodeError:
            pass

    regexes = [re.compile(template_regex(t), re.S) for t in templates]
    any_listed = re.compile("(?:" + "|".join(f"(?:{r.pattern})" for r in regexes) + ")+", re.S)
    messages = 0
    for number, line in enumerate(text.replace("\r\n", "\n").split("\n"), 1):
        if not line or re.match(r"\*{30} Veskar |\t\tStarted", line):
            continue  # empty lines and the banner
        starts = prefix_positions(line)
        # The pieces that end without a line break: before the first time (a line that starts
        # without one), and every message that another time follows on the same line.
        pieces = []
        if not starts or starts[0] != 0:
            pieces.append(line[: starts[0] if starts else len(line)])
        for a, b in zip(starts, starts[1:]):
            pieces.append(line[a + 21:b])
        messages += len(starts)
        for piece in pieces:
            if not any_listed.fullmatch(piece):
                problems.append(f"line {number}: '{piece[:100]}' ends without a line break, and the docs do "
                                "not list it")
                continue
            for template, regex in zip(templates, regexes):
                if regex.search(piece):
                    seen.add(template)
        if starts:
            last = line[starts[-1] + 21:]
            for template, regex in zip(templates, regexes):
                if regex.fullmatch(last) and number <= text.count("\n"):
                    problems.append(f"line {number}: '{template}' ends with a line break, though the docs list it "
                                    "among the messages without one")
    if messages == 0:
        problems.append("no message with a time prefix: the sample is empty")
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--docs", required=True)
    ap.add_argument("--line-ends", choices=("crlf", "lf"), required=True)
    ap.add_argument("--encoding", choices=("cp1252", "utf-8"), default="cp1252")
    ap.add_argument("traces", nargs="+")
    args = ap.parse_args()
    with open(args.docs, encoding="utf-8") as f:
        templates = documented_templates(f.read())
    problems = []
    seen = set()
    for path in args.traces:
        with open(path, "rb") as f:
            problems += [f"{path}: {p}" for p in check(f.read(), templates, args.line_ends, seen, args.encoding)]
    for template in templates:
        if template not in seen:
            problems.append(f"'{template}' is listed without a line break but the sample never shows it continued")
    print("\n".join(problems) if problems else
          f"{', '.join(args.traces)}: line ends, encoding and the {len(templates)} messages without a line "
          "break are as docs/api.md says")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
