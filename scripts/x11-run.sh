#!/usr/bin/env bash
# x11-run.sh NAME PROGRAM [ARGS...]: runs PROGRAM on the Xvfb display NAME (24, 16 or 24-noshm) that
# start_x11_displays in scripts/lib/common.sh started (scripts/test.sh and scripts/bench.sh do).
source "$(dirname "$0")/lib/common.sh"
file=$VX_X11_STATE/display-$1
if [ ! -s "$file" ]; then
  echo "x11-run.sh: no X display '$1' (start_x11_displays in scripts/lib/common.sh starts them)" >&2
  exit 1
fi
# Without the variables of a Wayland session around it, libveskar.so's own choice lands on this display.
DISPLAY=$(cat "$file") exec env -u WAYLAND_DISPLAY -u SWAYSOCK -u VESKAR_BACKEND "${@:2}"
