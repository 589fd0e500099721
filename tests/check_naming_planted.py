#!/usr/bin/env python3
"""The naming check fails on a name planted in a header, and only there.

Each case writes one header into a small copy of the build's layout (the tree's .clang-tidy and
export list, src/match/, a layer view build/native/layers/vx_match/match -> src/match, and a
layer-check unit that includes the header, the only unit that sees it, as for a header no source
includes), runs tests/check_naming.py on it and expects it to pass or to fail naming the
planted name. The clean case holds the described names the exceptions keep."""
import argparse, json, os, shutil, subprocess, sys, tempfile

ap = argparse.ArgumentParser()
ap.add_argument('--source', required=True)
ap.add_argument('--clang-tidy', default='clang-tidy')
ap.add_argument('--cxx', default='c++')
a = ap.parse_args()
source = os.path.abspath(a.source)

CLEAN = '''#pragma once
#include <cstdint>
namespace vx {
enum : int { TRACE_ERROR = 0x7F8F, kTraceQuiet = 0 };
constexpr int MAX_COLORS = 1024;
constexpr int kRowBytes = 4;
enum class Channel { kRed, kGreen };
struct CSnapShot {
    uint32_t* m_pPixels = nullptr;
    int32_t m_Width = 0;
};
struct MatchState {
    int ColorList[4] = {};
    int m_Count = 0;
};
class PixelCounter {
  public:
    int countRow(const uint32_t* row) const;
  private:
    int m_Seen = 0;
};
using PixelRow = const uint32_t*;
bool CheckSnapShot(int n, const char* label);
int takeSnapShot(int left, int top);
}  // namespace vx
'''

# (case, text added to the clean header, the name the check must report; None: it passes)
CASES = [
    ('clean', '', None),
    ('member with a trailing underscore', 'namespace vx { class Kinds { int kind_ = 0; }; }', 'kind_'),
    ('public member without m_', 'namespace vx { struct Box { int left = 0; }; }', 'left'),
    ('PascalCase method', 'namespace vx { class Screen { public: void Capture(); }; }', 'Capture'),
    ('PascalCase free function', 'namespace vx { int CountPixels(int n); }', 'CountPixels'),
    ('lower-case type', 'namespace vx { struct pixel_view { int m_Width; }; }', 'pixel_view'),
    ('constant without k', 'namespace vx { constexpr int maxCount = 4; }', 'maxCount'),
    ('enumerator without k', 'namespace vx { enum class Mode { Exact, Shade }; }', 'Exact'),
    ('an export\'s name on an internal function', 'namespace vx {\nint SnapShot(int n);\n}', 'SnapShot'),
    ('an export\'s method name on an internal function', 'namespace vx {\nint genericColorSearch(int n);\n}',
     'genericColorSearch'),
]

failures = []
for name, extra, expected in CASES:
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, 'tree')
        os.makedirs(os.path.join(root, 'src', 'match'))
        os.makedirs(os.path.join(root, 'src', 'exports'))
        shutil.copy(os.path.join(source, '.clang-tidy'), root)
        shutil.copy(os.path.join(source, 'src', 'exports', 'exports.txt'), os.path.join(root, 'src', 'exports'))
        with open(os.path.join(root, 'src', 'match', 'planted.h'), 'w') as f:
            f.write(CLEAN + extra + '\n')
        build = os.path.join(root, 'build', 'native')
        view = os.path.join(build, 'layers', 'vx_match')
        os.makedirs(view)
        os.symlink(os.path.join(root, 'src', 'match'), os.path.join(view, 'match'))
        checks = os.path.join(build, 'layer-checks')
        os.makedirs(checks)
        unit = os.path.join(checks, 'match_planted_h.cpp')
        with open(unit, 'w') as f:
            f.write('#include "match/planted.h"\n')
        json.dump([{'directory': build, 'file': unit,
                    'command': f'{a.cxx} -std=c++17 -I{view} -fno-gnu-unique -c {unit} -o planted.o'}],
                  open(os.path.join(build, 'compile_commands.json'), 'w'))
        r = subprocess.run([sys.executable, os.path.join(source, 'tests', 'check_naming.py'), '--build', build,
                            '--source', root, '--clang-tidy', a.clang_tidy], capture_output=True, text=True)
        out = r.stdout + r.stderr
        if expected is None:
            ok = r.returncode == 0
        else:
            ok = (r.returncode != 0 and f"'{expected}'" in out and 'src/match/planted.h' in out)
        print(f"{'ok  ' if ok else 'FAIL'} {name}")
        if not ok:
            failures.append(name)
            print(out)
sys.exit(1 if failures else 0)
