#!/usr/bin/env bash
# Builds and runs the benchmarks of bench/ (native build, Release). Prints each program's table with
# the ratios it computes against the baselines measured in the same run.
set -eu
source "$(dirname "$0")/lib/common.sh"
ensure_packages "${VX_BUILD_PACKAGES[@]}" libbenchmark-dev
configure_and_build native-bench -DVESKAR_BENCH=ON
for prog in "$VX_BUILD"/native-bench/bench/bench_*; do
  [ -x "$prog" ] || continue
  log "$(basename "$prog")"
  "$prog" "$@"
done
