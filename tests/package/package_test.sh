#!/usr/bin/env bash
# Installs a build with `cmake --install` into a scratch prefix, then builds the host of this folder
# against the installed package with find_package(Veskar) and runs it. For win64 it also links the
# same host the ways the README gives for MinGW (-L build/win64 -lVeskar; the DLL itself; an import
# library made from Veskar.def) and runs each under Wine.
# Usage: package_test.sh native|win64 BUILD_DIR WORK_DIR
set -u
kind=$1
build=$(cd "$2" && pwd)
mkdir -p "$3"
work=$(cd "$3" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
rm -rf "$work"
mkdir -p "$work"
failed=0
step() {  # step DESCRIPTION COMMAND...: runs the command with its output in the log
  echo "== $1"
  if ! "${@:2}" >"$work/step.log" 2>&1; then
    cat "$work/step.log"
    echo "FAILED: $1"
    failed=1
    return 1
  fi
}
# run_in DIR PROGRAM: runs a host in a scratch folder of its own (it writes TRACER.TXT and pictures).
run_in() {
  local dir=$1 program=$2
  mkdir -p "$dir"
  if [ "$kind" = win64 ]; then
    (cd "$dir" && "$root/scripts/wine-run.sh" 24 "$program")
  else
    # libveskar.so reads the X display: the test display of depth 24 (scripts/test.sh starts it).
    (cd "$dir" && "$root/scripts/x11-run.sh" 24 "$program")
  fi
}

step "cmake --install into $work/prefix" cmake --install "$build" --prefix "$work/prefix" || exit 1
ls -R "$work/prefix"
options=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_PREFIX_PATH=$work/prefix")
[ "$kind" = win64 ] && options+=("-DCMAKE_TOOLCHAIN_FILE=$root/cmake/mingw-w64-x86_64.cmake")
step "configure the host with find_package(Veskar)" cmake -S "$here" -B "$work/host" "${options[@]}" || exit 1
step "build the host" cmake --build "$work/host" || exit 1
# The docs' account of TRACER.TXT against the one the host wrote.
check_trace() {  # check_trace LINE_ENDS ENCODING
  "${VX_PYTHON:-python3}" "$root/tests/check_trace_file.py" --docs "$root/docs/api.md" --line-ends "$1" --encoding "$2" \
    "$work/run-package/TRACER.TXT" || failed=1
}
if [ "$kind" = win64 ]; then
  run_in "$work/run-package" "$work/host/package_host.exe" || failed=1
  check_trace crlf cp1252
  cc=x86_64-w64-mingw32-gcc-posix
  mkdir -p "$work"/host-{L,static,dll,def}
  # The MinGW ways of the README, from the build folder itself.
  step "link with -L build/win64 -lVeskar" \
    $cc -o "$work/host-L/host.exe" -I "$root/include" "$here/host.c" -L "$build" -lVeskar || failed=1
  # -static makes the linker look for libVeskar.a only: the import library is then named by its path.
  step "link with -static and build/win64/libVeskar.dll.a" \
    $cc -static -o "$work/host-static/host.exe" -I "$root/include" "$here/host.c" "$build/libVeskar.dll.a" \
    || failed=1
  step "link with the DLL itself" \
    $cc -o "$work/host-dll/host.exe" -I "$root/include" "$here/host.c" "$build/Veskar.dll" || failed=1
  # What `lib /def:Veskar.def` gives an MSVC user, made here with MinGW's dlltool.
  step "an import library from Veskar.def" \
    x86_64-w64-mingw32-dlltool -d "$build/Veskar.def" -l "$work/Veskar.lib" -m i386:x86-64 || failed=1
  step "link with the import library made from Veskar.def" \
    $cc -o "$work/host-def/host.exe" -I "$root/include" "$here/host.c" "$work/Veskar.lib" || failed=1
  for way in host-L host-static host-dll host-def; do
    [ -f "$work/$way/host.exe" ] || continue
    cp "$build/Veskar.dll" "$work/$way/"
    run_in "$work/$way" "$work/$way/host.exe" || failed=1
  done
else
  run_in "$work/run-package" "$work/host/package_host" || failed=1
  # On X11 the traces are UTF-8 (docs/api.md, Linux).
  check_trace lf utf-8
fi
[ "$failed" -eq 0 ] && echo "the installed package links and runs"
exit "$failed"
