#!/usr/bin/env bash
# Runs a Windows program under Wine on the virtual display of the given depth.
# Usage: scripts/wine-run.sh DEPTH PROGRAM [ARGS...]   (the display is started by scripts/test.sh)
# VX_WINEDLLOVERRIDES adds DLL overrides (Wine's syntax) to the ones every run gets.
set -eu
source "$(dirname "$0")/lib/common.sh"
depth=$1; shift
if [ ! -f "$VX_WINE_STATE/display-$depth" ]; then
  echo "no virtual display of depth $depth is running (start it with scripts/test.sh)" >&2
  exit 2
fi
export DISPLAY=$(cat "$VX_WINE_STATE/display-$depth") WINEPREFIX="$VX_WINE_STATE/prefix-$depth" WINEDEBUG=-all \
  WINEDLLOVERRIDES="mscoree,mshtml=${VX_WINEDLLOVERRIDES:+;$VX_WINEDLLOVERRIDES}"
exec "$VX_WINE" "$@"
