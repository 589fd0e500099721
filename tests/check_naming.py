#!/usr/bin/env python3
"""The naming of .clang-tidy over the library's sources: clang-tidy on every file of a build's compile
database under src/ (the sources that call the real Windows API excepted: they build only with MinGW).
Flags clang does not know (GCC's -fno-gnu-unique) are dropped from the copy of the database it reads.
Exits non-zero and prints the findings when a name breaks the rule."""
import argparse, concurrent.futures, json, os, subprocess, sys, tempfile

ap = argparse.ArgumentParser()
ap.add_argument('--build', required=True)
ap.add_argument('--source', required=True)
ap.add_argument('--clang-tidy', default='clang-tidy')
a = ap.parse_args()

entries = json.load(open(os.path.join(a.build, 'compile_commands.json')))
src = os.path.join(os.path.abspath(a.source), 'src') + os.sep
files = []
for e in entries:
    e['command'] = e.get('command', '').replace('-fno-gnu-unique', '')
    f = os.path.abspath(os.path.join(e['directory'], e['file']))
    if f.startswith(src) and '/layer-checks/' not in f:
        files.append(f)
files = sorted(set(files))
if not files:
    sys.exit('no source of src/ in the compile database')
with tempfile.TemporaryDirectory() as tmp:
    json.dump(entries, open(os.path.join(tmp, 'compile_commands.json'), 'w'))
    def tidy(f):
        r = subprocess.run([a.clang_tidy, '-p', tmp, '--quiet', f], capture_output=True, text=True)
        return f, r.returncode, r.stdout
    bad = 0
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        for f, rc, out in pool.map(tidy, files):
            if rc != 0:
                bad += 1
                print(out)
print(f'{len(files)} files checked, {bad} with names that break .clang-tidy')
sys.exit(1 if bad else 0)
