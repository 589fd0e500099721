#!/usr/bin/env python3
"""Checks the host bindings and the API reference against the export list (src/exports/exports.txt).

--python   bindings/python/veskar/_exports.py: every export in list order, with its argument names,
           exact ctypes argument types and result type.
--autoit   bindings/autoit/Veskar.au3: one _Veskar_<Export> wrapper per export whose DllCall names the
           export, passes every argument with its AutoIt type in order, declares exactly the int*
           arguments ByRef and copies each back from its place in DllCall's result array. An int*
           named Results is an array the export fills: passed as a pointer ("ptr" or "struct*"), not ByRef.
--ahk      bindings/autohotkey/Veskar.ahk (v2): one Veskar_<Export> wrapper per export whose DllCall
           passes every argument with its type in order, the int* ones as &references (but an
           int* Results array as a "Ptr"), and the result type last (none for void).
--example  scripts that call the wrappers: every wrapper called exists and gets its number of arguments.
--docs     docs/api.md: every prototype of the list appears verbatim.
"""
import argparse
import ctypes
import importlib.util
import re
import sys

# The C types of veskar.h, as each host must declare them. Several spellings are accepted where the host
# language has synonyms of the same size.
PYTHON_TYPES = {
    "int": ctypes.c_int,
    "int*": ctypes.POINTER(ctypes.c_int),
    "unsigned int*": ctypes.POINTER(ctypes.c_uint),
    # An input array: any buffer's address (a NumPy array's, a ctypes array's) passes as it is.
    "const unsigned int*": ctypes.c_void_p,
    "const int*": ctypes.c_void_p,
    # An output buffer the export fills (a NumPy array's memory).
    "unsigned char*": ctypes.c_void_p,
    "const char*": ctypes.c_char_p,
    "vx_bool": ctypes.c_ubyte,
    "vx_hwnd": ctypes.c_void_p,
    "void": None,
}
AUTOIT_ARGS = {
    "int": {"int"},
    "int*": {"int*"},
    "const unsigned int*": {"ptr", "struct*"},
    "const int*": {"ptr", "struct*"},
    "unsigned char*": {"ptr", "struct*"},
    "const char*": {"str"},
    "vx_bool": {"byte", "boolean"},
    "vx_hwnd": {"hwnd", "handle", "ptr"},
}
AUTOIT_ARGS["int[]"] = {"ptr", "struct*"}
AUTOIT_RESULTS = {
    "int": {"int"},
    "int*": {"ptr"},
    "unsigned int*": {"ptr"},
    "const char*": {"str"},
    "vx_bool": {"byte", "boolean"},
    "void": {"none"},
}
AHK_ARGS = {
    "int": {"int"},
    "int*": {"int*"},
    "const unsigned int*": {"ptr", "uptr"},
    "const int*": {"ptr", "uptr"},
    "unsigned char*": {"ptr", "uptr"},
    "const char*": {"astr"},
    "vx_bool": {"uchar"},
    "vx_hwnd": {"ptr", "uptr"},
}
AHK_ARGS["int[]"] = {"ptr"}
AHK_RESULTS = {
    "int": {"int"},
    "int*": {"ptr", "uptr"},
    "unsigned int*": {"ptr", "uptr"},
    "const char*": {"astr"},
    "vx_bool": {"uchar"},
    "void": None,
}


def parse_prototype(line):
    """'int f(int a, int* b)' -> ('int', 'f', [('int', 'a'), ('int*', 'b')])."""
    m = re.fullmatch(r"(.+?)\s*\b(\w+)\((.*)\)", line.strip())
    result, name, args = m.group(1), m.group(2), m.group(3).strip()
    parsed = []
    if args != "void":
        for arg in args.split(","):
            a = re.fullmatch(r"(.+?)\s*(\w+)", arg.strip())
            parsed.append((normalise(a.group(1)), a.group(2)))
    return normalise(result), name, parsed


def normalise(ctype):
    return re.sub(r"\s*\*", "*", ctype.strip())


def read_list(path):
    lines = [l.strip() for l in open(path, encoding="ascii") if l.strip() and not l.startswith("#")]
    return lines, [parse_prototype(l) for l in lines]


def strip_comments(text):
    """Drops ';' comments (AutoIt and AutoHotkey) outside double-quoted strings."""
    out = []
    for line in text.splitlines():
        quoted = False
        for i, ch in enumerate(line):
            if ch == '"':
                quoted = not quoted
            elif ch == ";" and not quoted and (i == 0 or line[i - 1] in " \t"):
                line = line[:i]
                break
        out.append(line.rstrip())
    return "\n".join(out)


def split_top_level(text):
    """Splits an argument list at the commas outside strings and brackets."""
    parts, depth, quoted, current = [], 0, False, ""
    for ch in text:
        if ch == '"':
            quoted = not quoted
        elif not quoted and ch in "([":
            depth += 1
        elif not quoted and ch in ")]":
            depth -= 1
        elif not quoted and depth == 0 and ch == ",":
            parts.append(current.strip())
            current = ""
            continue
        current += ch
    if current.strip():
        parts.append(current.strip())
    return parts


def calls(text, function):
    """The argument lists of every call of `function` in the text, split at top-level commas."""
    found = []
    for m in re.finditer(r"\b" + re.escape(function) + r"\(", text):
        depth, quoted, i = 1, False, m.end()
        while depth:
            ch = text[i]
            if ch == '"':
                quoted = not quoted
            elif not quoted and ch == "(":
                depth += 1
            elif not quoted and ch == ")":
                depth -= 1
            i += 1
        found.append(split_top_level(text[m.end():i - 1]))
    return found


def unquote(token):
    return token[1:-1] if len(token) >= 2 and token[0] == token[-1] == '"' else None


def check_python(exports, path, errors):
    loader_info = importlib.util.spec_from_file_location("veskar_exports_under_check", path)
    module = importlib.util.module_from_spec(loader_info)
    loader_info.loader.exec_module(module)
    declared = list(module.EXPORTS)
    if [d.name for d in declared] != [name for _, name, _ in exports]:
        errors.append(f"python: exports {[d.name for d in declared]} differ from the list")
    for (result, name, args), d in zip(exports, declared):
        if d.name != name:
            continue
        if d.restype is not PYTHON_TYPES[result]:
            errors.append(f"python: {name} returns {d.restype} instead of {result}")
        if [n for n, _ in d.args] != [n for _, n in args]:
            errors.append(f"python: {name} arguments {[n for n, _ in d.args]} differ from the list")
        for (ctype, arg), (_, t) in zip(args, d.args):
            if t is not PYTHON_TYPES[ctype]:
                errors.append(f"python: {name}({arg}) is {t} instead of {ctype}")


def autoit_functions(text):
    """{name: (parameters, body)} of every Func ... EndFunc."""
    text = strip_comments(re.sub(r"\s+_[ \t]*\n\s*", " ", text))
    funcs = {}
    for m in re.finditer(r"^Func\s+(\w+)\((.*?)\)\s*$(.*?)^EndFunc", text, re.M | re.S | re.I):
        params = [p.strip() for p in m.group(2).split(",") if p.strip()]
        funcs[m.group(1)] = (params, m.group(3))
    return funcs


def check_autoit(exports, text, errors):
    funcs = autoit_functions(text)
    wanted = {name for _, name, _ in exports}
    for fname, (_, body) in funcs.items():
        if calls(body, "DllCall") and fname[len("_Veskar_"):] not in wanted:
            errors.append(f"autoit: {fname} calls the DLL but is not the wrapper of an export")
    for result, name, args in exports:
        fname = "_Veskar_" + name
        if fname not in funcs:
            errors.append(f"autoit: no wrapper {fname}")
            continue
        params, body = funcs[fname]
        dll_calls = calls(body, "DllCall")
        if len(dll_calls) != 1:
            errors.append(f"autoit: {fname} makes {len(dll_calls)} DllCalls instead of 1")
            continue
        call = dll_calls[0]
        if len(call) != 3 + 2 * len(args):
            errors.append(f"autoit: {fname} passes {(len(call) - 3) / 2:g} arguments instead of {len(args)}")
            continue
        if call[0] != "$__g_hVeskarDll":
            errors.append(f"autoit: {fname} does not call through the opened DLL handle")
        if unquote(call[2]) != name:
            errors.append(f"autoit: {fname} calls {call[2]} instead of \"{name}\"")
        rtype = (unquote(call[1]) or "").lower()
        if rtype not in AUTOIT_RESULTS[result]:
            errors.append(f"autoit: {fname} reads the result as \"{rtype}\" instead of {result}")
        if len(params) != len(args):
            errors.append(f"autoit: {fname} takes {len(params)} parameters instead of {len(args)}")
            continue
        for i, ((ctype, arg), param) in enumerate(zip(args, params)):
            ctype = array_type(ctype, arg)
            atype = (unquote(call[3 + 2 * i]) or "").lower()
            var = call[4 + 2 * i]
            byref = param.lower().startswith("byref ")
            pname = param.split()[-1].split("=")[0].strip()
            if atype not in AUTOIT_ARGS[ctype]:
                errors.append(f"autoit: {fname} passes {arg} as \"{atype}\" instead of {ctype}")
            if var != pname:
                errors.append(f"autoit: {fname} passes {var} in the place of {arg} (parameter {pname})")
            if byref != (ctype == "int*"):
                errors.append(f"autoit: {fname} parameter {pname} should {'' if ctype == 'int*' else 'not '}be ByRef")
            if ctype == "int*" and not re.search(re.escape(pname) + r"\s*=\s*\$aRet\[" + str(i + 1) + r"\]", body):
                errors.append(f"autoit: {fname} does not copy {pname} back from $aRet[{i + 1}]")


def array_type(ctype, arg):
    """An int* named Results is an array of records the export fills, not a by-reference int."""
    return "int[]" if ctype == "int*" and arg == "Results" else ctype


def ahk_functions(text):
    """{name: (parameters, body)} of every top-level function definition."""
    text = strip_comments(text)
    funcs = {}
    for m in re.finditer(r"^(\w+)\((.*?)\)\s*\{\s*$(.*?)^\}", text, re.M | re.S):
        params = [p.strip() for p in m.group(2).split(",") if p.strip()]
        funcs[m.group(1)] = (params, m.group(3))
    return funcs


def check_ahk(exports, text, errors):
    funcs = ahk_functions(text)
    wanted = {name for _, name, _ in exports}
    for fname, (_, body) in funcs.items():
        for call in calls(body, "DllCall"):
            target = unquote(call[0]) or ""
            if target.lower().startswith("veskar\\") and fname[len("Veskar_"):] not in wanted:
                errors.append(f"autohotkey: {fname} calls the DLL but is not the wrapper of an export")
    for result, name, args in exports:
        fname = "Veskar_" + name
        if fname not in funcs:
            errors.append(f"autohotkey: no wrapper {fname}")
            continue
        params, body = funcs[fname]
        dll_calls = calls(body, "DllCall")
        if len(dll_calls) != 1:
            errors.append(f"autohotkey: {fname} makes {len(dll_calls)} DllCalls instead of 1")
            continue
        call = dll_calls[0]
        if unquote(call[0]) != "Veskar\\" + name:
            errors.append(f"autohotkey: {fname} calls {call[0]} instead of \"Veskar\\{name}\"")
        has_result = len(call) % 2 == 0
        if AHK_RESULTS[result] is None:
            if has_result:
                errors.append(f"autohotkey: {fname} reads a result of the void export as {call[-1]}")
        elif not has_result:
            errors.append(f"autohotkey: {fname} gives no result type (default Int) for {result}")
        elif (unquote(call[-1]) or "").lower() not in AHK_RESULTS[result]:
            errors.append(f"autohotkey: {fname} reads the result as {call[-1]} instead of {result}")
        pairs = call[1:-1] if has_result else call[1:]
        if len(pairs) != 2 * len(args) or len(params) != len(args):
            errors.append(f"autohotkey: {fname} passes {len(pairs) / 2:g} arguments and takes {len(params)} "
                          f"parameters instead of {len(args)}")
            continue
        for i, ((ctype, arg), param) in enumerate(zip(args, params)):
            ctype = array_type(ctype, arg)
            atype = (unquote(pairs[2 * i]) or "").lower()
            var = pairs[2 * i + 1]
            pname = param.lstrip("&").split(":=")[0].strip()
            if atype not in AHK_ARGS[ctype]:
                errors.append(f"autohotkey: {fname} passes {arg} as {pairs[2 * i]} instead of {ctype}")
            expected = ("&" if ctype == "int*" else "") + pname
            if var != expected:
                errors.append(f"autohotkey: {fname} passes {var} in the place of {arg} (expected {expected})")
            if param.startswith("&") != (ctype == "int*"):
                errors.append(f"autohotkey: {fname} parameter {pname} should {'' if ctype == 'int*' else 'not '}"
                              "be a &reference")


def check_example(label, text, functions, prefix, errors):
    """Every call of a wrapper in an example names a defined function with its number of parameters."""
    text = strip_comments(re.sub(r"\s+_[ \t]*\n\s*", " ", text))
    for m in re.finditer(r"\b(" + re.escape(prefix) + r"\w+)\(", text):
        fname = m.group(1)
        if fname not in functions:
            errors.append(f"{label}: calls {fname}, which is not defined")
            continue
        params = functions[fname][0]
        given = len(calls(text[m.start():], fname)[0])
        required = len([p for p in params if "=" not in p])
        if not required <= given <= len(params):
            errors.append(f"{label}: calls {fname} with {given} arguments; it takes {len(params)}")


def check_docs(lines, text, errors):
    for line in lines:
        if line not in text:
            errors.append(f"docs: the prototype '{line}' does not appear")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--list", required=True)
    ap.add_argument("--python")
    ap.add_argument("--autoit")
    ap.add_argument("--ahk")
    ap.add_argument("--autoit-example", action="append", default=[])
    ap.add_argument("--ahk-example", action="append", default=[])
    ap.add_argument("--docs")
    args = ap.parse_args()
    lines, exports = read_list(args.list)
    read = lambda path: open(path, encoding="utf-8").read()  # noqa: E731
    checks = []
    if args.python:
        checks.append(("python", lambda e: check_python(exports, args.python, e)))
    if args.autoit:
        checks.append(("autoit", lambda e: check_autoit(exports, read(args.autoit), e)))
        for path in args.autoit_example:
            checks.append((path, lambda e, p=path: check_example(
                p, read(p), autoit_functions(read(args.autoit)), "_Veskar_", e)))
    if args.ahk:
        checks.append(("autohotkey", lambda e: check_ahk(exports, read(args.ahk), e)))
        for path in args.ahk_example:
            checks.append((path, lambda e, p=path: check_example(
                p, read(p), ahk_functions(read(args.ahk)), "Veskar_", e)))
    if args.docs:
        checks.append(("docs", lambda e: check_docs(lines, read(args.docs), e)))
    failed = 0
    for label, check in checks:
        errors = []
        check(errors)
        for e in errors:
            print(e)
        failed += bool(errors)
    print(f"bindings: {len(checks) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
