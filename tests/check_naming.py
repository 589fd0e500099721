#!/usr/bin/env python3
"""The naming rule of .clang-tidy over the library's sources and headers, and one definition per export name.

clang-tidy runs on every source of src/ in a build's compile database and on the build's layer-check
units (build/*/layer-checks/) of the headers no file of src/ includes, which compile such a header
alone in its layer's view, so every header is checked, through a source or through one of those. .clang-tidy's header filter matches those views
(build/*/layers/<library>/<folder>/), through which the build includes every header; findings are
shown under src/. The sources of src/ the database does not hold (those that call the real Windows
API, which build only with MinGW) are checked with clang's MinGW target and MinGW's C++ headers
when x86_64-w64-mingw32-g++-posix is installed. Flags clang does not know (GCC's -fno-gnu-unique,
MinGW's -Wa and -fno-keep-inline-dllexport) are dropped.

Then no function of src/ outside the ABI edge may be called like an export (SnapShot), and outside
src/exports/ not like its Library method either (snapShot): an export's work is done by a function
with a name of its own, so a search for the export's name finds it once.
Exits non-zero and prints the findings when a name breaks the rule."""
import argparse, concurrent.futures, json, os, re, subprocess, sys, tempfile

ap = argparse.ArgumentParser()
ap.add_argument('--build', required=True)
ap.add_argument('--source', required=True)
ap.add_argument('--clang-tidy', default='clang-tidy')
ap.add_argument('--jobs', type=int, default=os.cpu_count() or 2)
a = ap.parse_args()

build = os.path.abspath(a.build)
source = os.path.abspath(a.source)
src = os.path.join(source, 'src') + os.sep
entries = json.load(open(os.path.join(build, 'compile_commands.json')))
files = []
for e in entries:
    if 'arguments' in e:
        e['command'] = ' '.join(e.pop('arguments'))
    e['command'] = e['command'].replace('-fno-gnu-unique', '')
    f = os.path.abspath(os.path.join(e['directory'], e['file']))
    if f.startswith(src) or '/layer-checks/' in f:
        files.append(f)
files = sorted(set(files))
if not any('/layer-checks/' in f for f in files):
    sys.exit('no layer-check unit in the compile database: the headers would go unchecked')

# A header some file of src/ includes is checked through that file; the layer-check units of the
# others (the roots) are enough to reach every header, and save the time of checking each twice.
included = set()
for folder, _, names in os.walk(src):
    for n in names:
        if n.endswith(('.h', '.cpp', '.inc')):
            text = open(os.path.join(folder, n), encoding='utf-8', errors='replace').read()
            included |= set(re.findall(r'^\s*#\s*include\s+"([^"]+)"', text, re.M))


def root_header_unit(f):
    if '/layer-checks/' not in f:
        return True
    m = re.search(r'^\s*#\s*include\s+"([^"]+)"', open(f).read(), re.M)
    return not m or m.group(1) not in included


files = [f for f in files if root_header_unit(f)]


def mingw_command():
    """The command that checks a Windows-only source: clang's MinGW target over MinGW's headers
    (GCC's own intrinsics headers excepted: clang brings its own)."""
    try:
        r = subprocess.run(['x86_64-w64-mingw32-g++-posix', '-E', '-x', 'c++', '-', '-v'], input='',
                           capture_output=True, text=True)
    except FileNotFoundError:
        return None
    dirs, on = [], False
    for line in r.stderr.splitlines():
        if line.startswith('#include <...>'):
            on = True
        elif line.startswith('End of search list'):
            on = False
        elif on and not re.search(r'/lib/gcc/[^/]+/[^/]+/include(-fixed)?$', os.path.normpath(line.strip())):
            dirs.append(os.path.normpath(line.strip()))
    return ('clang++ --target=x86_64-w64-mingw32 -nostdinc++ ' + ' '.join('-isystem ' + d for d in dirs) +
            f' -std=c++17 -DVESKAR_BUILDING=1 -I{src} -I{os.path.join(source, "include")} -c ')


known = set(files)
windows_only = []
for folder, _, names in os.walk(src):
    for n in names:
        f = os.path.join(folder, n)
        if n.endswith('.cpp') and f not in known and (n.endswith('_win32.cpp') or '/win32/' in f):
            windows_only.append(f)
if windows_only and any(os.path.abspath(os.path.join(e['directory'], e['file'])).startswith(src) for e in entries):
    command = mingw_command()
    if command:
        for f in sorted(windows_only):
            entries.append({'directory': build, 'file': f, 'command': command + f})
            files.append(f)
    else:
        print(f'note: no MinGW-w64: {len(windows_only)} Windows-only sources not checked')

# A header seen through build/<tree>/layers/<library>/ is shown at its place in src/.
view = re.compile(re.escape(build) + r'/layers/[a-z_]+/')
finding = re.compile(r'^(.*?):(\d+):(\d+): (?:warning|error): (.*)$')


def tidy(f):
    r = subprocess.run([a.clang_tidy, '-p', tmp, '--quiet', f], capture_output=True, text=True)
    found = set()
    for line in r.stdout.splitlines():
        m = finding.match(view.sub(src, line))
        if m:
            found.add((os.path.relpath(m.group(1), source), int(m.group(2)), int(m.group(3)), m.group(4)))
    if r.returncode != 0 and not found:
        found.add((os.path.relpath(f, source), 0, 0, 'clang-tidy failed: ' + (r.stderr or r.stdout).strip()[-400:]))
    return found


findings = set()
with tempfile.TemporaryDirectory() as tmp:
    json.dump(entries, open(os.path.join(tmp, 'compile_commands.json'), 'w'))
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        for found in pool.map(tidy, files):
            findings |= found

# One definition per export name.
exports_txt = os.path.join(src, 'exports', 'exports.txt')
exports = []
for line in open(exports_txt):
    m = re.match(r'^[^#].*?\b(\w+)\(', line)
    if m:
        exports.append(m.group(1))
keywords = {'return', 'else', 'case', 'new', 'delete', 'throw', 'co_return', 'sizeof', 'decltype'}
for name in exports:
    lower = name[0].lower() + name[1:]
    decl = re.compile(r'^\s*(?:(?:static|inline|constexpr|virtual|extern|const)\s+)*([\w:<>,]+)[\s*&]+'
                      r'(?:[\w]+::)?(%s|%s)\s*\(' % (name, lower))
    for folder, _, names in os.walk(src):
        for n in names:
            if not n.endswith(('.h', '.cpp', '.inc')):
                continue
            path = os.path.join(folder, n)
            rel = os.path.relpath(path, source)
            if rel == 'src/exports/exports.cpp':
                continue
            for i, line in enumerate(open(path, encoding='utf-8', errors='replace'), 1):
                m = decl.match(line.split('//')[0])
                if not m or m.group(1) in keywords:
                    continue
                if m.group(2) == lower and rel.startswith('src/exports/library'):
                    continue  # the export's Library method
                findings.add((rel, i, 1, f"'{m.group(2)}' is the name of the export {name} (or of its Library "
                              "method): the function that does its work needs a name of its own"))

for f, line, col, text in sorted(findings):
    print(f'{f}:{line}:{col}: {text}')
print(f'{len(files)} units checked, {len(findings)} names that break the rule')
sys.exit(1 if findings else 0)
