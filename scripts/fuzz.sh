#!/usr/bin/env bash
# Builds the libFuzzer target with clang, AddressSanitizer and UndefinedBehaviorSanitizer, and fuzzes
# every export for a bounded time. Usage: scripts/fuzz.sh [SECONDS] (default 60).
# New inputs go to build/fuzz/corpus; crashes to build/fuzz/ (keep them in tests/fuzz/corpus once fixed).
set -eu
source "$(dirname "$0")/lib/common.sh"
seconds=${1:-60}
ensure_packages "${VX_BUILD_PACKAGES[@]}" clang libclang-rt-14-dev
mkdir -p "$VX_BUILD"
log "building the fuzz target"
CC=clang CXX=clang++ cmake -S "$VX_ROOT" -B "$VX_BUILD/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESKAR_NATIVE_DESKTOP=memory \
  -DVESKAR_SANITIZE=ON -DVESKAR_FUZZ=ON >"$VX_BUILD/fuzz.configure.log" 2>&1 || { cat "$VX_BUILD/fuzz.configure.log"; exit 1; }
cmake --build "$VX_BUILD/fuzz" -j "$JOBS" --target fuzz_exports >"$VX_BUILD/fuzz.build.log" 2>&1 \
  || { grep -E -A3 "error" "$VX_BUILD/fuzz.build.log" | head -n 60; exit 1; }
mkdir -p "$VX_BUILD/fuzz/corpus"
cd "$VX_BUILD/fuzz"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ./tests/fuzz/fuzz_exports -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len=4096 \
  -print_final_stats=1 corpus "$VX_ROOT/tests/fuzz/corpus"
