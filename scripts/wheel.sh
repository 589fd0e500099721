#!/usr/bin/env bash
# wheel.sh [DLL [FOLDER]]: builds the Python wheel for 64-bit Windows (py3-none-win_amd64) holding
# Veskar.dll, into FOLDER (default build/wheels). Without DLL it builds build/win64/Veskar.dll first.
# Offline, with Debian's own build tools (python3-setuptools, python3-wheel, python3-pip). The wheel is
# checked here for its contents only: importing it needs a 64-bit Python on Windows.
set -u
source "$(dirname "$0")/lib/common.sh"

ensure_packages python3-pip python3-setuptools python3-wheel
dll=${1:-}
out=${2:-$VX_BUILD/wheels}
if [ -z "$dll" ]; then
  if [ -f "$VX_BUILD/win64/CMakeCache.txt" ]; then
    log "building Veskar.dll in build/win64"
    cmake --build "$VX_BUILD/win64" --target Veskar -j "$JOBS" >"$VX_BUILD/wheel.build.log" 2>&1 \
      || { tail -n 40 "$VX_BUILD/wheel.build.log"; exit 1; }
  else
    ensure_packages "${VX_WIN_PACKAGES[@]}"
    build_win64 -DVESKAR_TESTS=OFF || exit 1
  fi
  dll=$VX_BUILD/win64/Veskar.dll
fi
dll=$(realpath "$dll")
mkdir -p "$out"
rm -f "$out"/veskar-*-win_amd64.whl
log "packaging $dll"
VESKAR_PREBUILT_LIBRARY=$dll VESKAR_WHEEL_PLATFORM=win_amd64 /usr/bin/python3 -m pip wheel --no-build-isolation \
  --no-deps --no-index -q -w "$out" "$VX_ROOT/bindings/python" || exit 1
ls "$out"/veskar-*-py3-none-win_amd64.whl
