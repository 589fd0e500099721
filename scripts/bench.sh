#!/usr/bin/env bash
# Builds and runs the benchmarks of bench/ (native build, Release). Prints each program's table with
# the ratios it computes against the baselines measured in the same run.
set -eu
source "$(dirname "$0")/lib/common.sh"
ensure_packages "${VX_BUILD_PACKAGES[@]}" libbenchmark-dev
# OpenCV: the spot search's outside baseline (bench_search); the normal builds do without it.
ensure_packages libopencv-dev
configure_and_build native-bench -DVESKAR_BENCH=ON
for prog in "$VX_BUILD"/native-bench/bench/bench_*; do
  [ -x "$prog" ] || continue
  log "$(basename "$prog")"
  "$prog" "$@"
done

# The capture timing of the real Veskar.dll under Wine, on a 1920x1080 display of depth 24.
ensure_packages "${VX_WIN_PACKAGES[@]}"
build_win64
trap stop_wine_env EXIT
VX_XVFB_SIZE=1920x1080 start_wine_env 24
log capture_timing
"$VX_ROOT/scripts/wine-run.sh" 24 "$VX_BUILD/win64/capture_timing.exe"
stop_wine_env
trap - EXIT
