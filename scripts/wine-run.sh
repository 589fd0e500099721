#!/usr/bin/env bash
# Runs a Windows program under Wine on the virtual display of the given depth.
# Usage: scripts/wine-run.sh DEPTH PROGRAM [ARGS...]   (the display is started by scripts/test.sh)
# VX_WINEDLLOVERRIDES adds DLL overrides (Wine's syntax) to the ones every run gets.
set -eu
depth=$1; shift
root=$(cd "$(dirname "$0")/.." && pwd)
state=${VX_BUILD:-$root/build}/wine
if [ ! -f "$state/display-$depth" ]; then
  echo "no virtual display of depth $depth is running (start it with scripts/test.sh)" >&2
  exit 2
fi
export DISPLAY=$(cat "$state/display-$depth") WINEPREFIX="$state/prefix-$depth" WINEDEBUG=-all \
  WINEDLLOVERRIDES="mscoree,mshtml=${VX_WINEDLLOVERRIDES:+;$VX_WINEDLLOVERRIDES}"
exec /usr/lib/wine/wine64 "$@"
