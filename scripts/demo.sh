#!/usr/bin/env bash
# Builds Veskar.dll and runs the demo host under Wine on a virtual display: it opens a scene window,
# captures it, searches colours, detects a change, finds the markers and saves pictures, with tracing set
# up the safe way (message boxes off, TRACER.TXT on). Everything it makes (BMP, JPEG and PNG pictures,
# report.txt with the time of each call, TRACER.TXT) lands in demo-output/.
set -eu
source "$(dirname "$0")/lib/common.sh"
ensure_packages cmake make python3 "${VX_WIN_PACKAGES[@]}"
# The demo needs no test framework: the tests are left out, so googletest need not be installed.
build_win64 -DVESKAR_TESTS=OFF
out="$VX_ROOT/demo-output"
rm -rf "$out"
mkdir -p "$out"
trap stop_wine_env EXIT
start_wine_env 24
cd "$out"
"$VX_ROOT/scripts/wine-run.sh" 24 "$VX_BUILD/win64/veskar_demo.exe"
log "demo-output/: $(ls | tr '\n' ' ')"
