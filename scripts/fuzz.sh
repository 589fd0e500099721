#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer over the lean
# in-memory desktop, and fuzzes one target for a bounded time.
#   scripts/fuzz.sh TARGET [SECONDS] [--merge]
# TARGET is exports, pictures, differential or json (see tests/fuzz/CMakeLists.txt); SECONDS defaults to 60.
# Inputs that reach new code collect in build/fuzz/corpus-TARGET; --merge then adds those that reach
# code (edges) that the replay corpus tests/fuzz/corpus/TARGET does not. Findings (crashes, sanitizer reports,
# differences, timeouts, inputs past the memory limit) land in build/fuzz/findings-TARGET/.
# The last lines printed: executions per second, edges covered, corpus size and findings.
set -eu
source "$(dirname "$0")/lib/common.sh"
target=${1:?usage: scripts/fuzz.sh exports|pictures|differential|json [SECONDS] [--merge]}
seconds=${2:-60}
merge=${3:-}
case "$target" in exports|pictures|differential|json) ;; *) echo "unknown fuzz target: $target" >&2; exit 2;; esac
ensure_packages "${VX_BUILD_PACKAGES[@]}" clang libclang-rt-14-dev
mkdir -p "$VX_BUILD"
log "building the fuzz target $target"
CC=clang CXX=clang++ cmake -S "$VX_ROOT" -B "$VX_BUILD/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVESKAR_NATIVE_DESKTOP=memory -DVESKAR_SANITIZE=ON -DVESKAR_FUZZ=ON >"$VX_BUILD/fuzz.configure.log" 2>&1 \
  || { cat "$VX_BUILD/fuzz.configure.log"; exit 1; }
cmake --build "$VX_BUILD/fuzz" -j "$JOBS" --target "fuzz_$target" >"$VX_BUILD/fuzz.build.log" 2>&1 \
  || { grep -E -A3 "error" "$VX_BUILD/fuzz.build.log" | head -n 60; tail -n 5 "$VX_BUILD/fuzz.build.log"
       log "building fuzz_$target failed; the whole log: $VX_BUILD/fuzz.build.log"; exit 1; }

corpus="$VX_BUILD/fuzz/corpus-$target" findings="$VX_BUILD/fuzz/findings-$target" seeds="$VX_ROOT/tests/fuzz/corpus/$target"
mkdir -p "$corpus" "$findings"
dict=()
[ -f "$VX_ROOT/tests/fuzz/$target.dict" ] && dict=(-dict="$VX_ROOT/tests/fuzz/$target.dict")
program="$VX_BUILD/fuzz/tests/fuzz/fuzz_$target"
log "fuzzing $target for $seconds s"
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The harnesses hold slots to 64 MiB (tests/fuzz/fuzz_input.h): one allocation of 256 MiB or more
# means a size the library did not check. Findings don't stop the run.
# The processor time of the run (the fork mode's jobs included) as well: on a machine shared with
# other work, executions per processor second say what the target costs.
set +e
TIMEFORMAT='%U %S'
{ time "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=256 -max_len=4096 \
  -print_final_stats=1 -artifact_prefix="$findings/" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  "${dict[@]}" "$corpus" "$seeds" >"$VX_BUILD/fuzz/$target.log" 2>&1; } 2>"$VX_BUILD/fuzz/$target.time"
set -e
grep -E '^#[0-9]+.*(INITED|DONE|pulse|NEW)' "$VX_BUILD/fuzz/$target.log" | tail -n 3 || true
if [ "$merge" = "--merge" ]; then
  log "merging new inputs into tests/fuzz/corpus/$target"
  "$program" -merge=1 -use_counters=0 -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=256 "$seeds" "$corpus" >"$VX_BUILD/fuzz/$target.merge.log" 2>&1
fi
# One summary: what the fork-mode log's last status line and the stats say.
last=$(grep -E '^#[0-9]+' "$VX_BUILD/fuzz/$target.log" | tail -n 1)
execs=$(echo "$last" | sed -n 's/^#\([0-9]*\).*/\1/p')
edges=$(echo "$last" | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
found=$(find "$findings" -type f | wc -l)
cpu=$(awk '{ printf "%d", $1 + $2 }' "$VX_BUILD/fuzz/$target.time" 2>/dev/null || echo 0)
echo "fuzz $target: ${seconds} s, ${execs:-0} executions, $(( ${execs:-0} / (seconds > 0 ? seconds : 1) )) per second" \
  "($(( ${execs:-0} / (cpu > 0 ? cpu : 1) )) per processor second, ${cpu} s of processor)," \
  "${edges:-?} edges, corpus $(find "$corpus" -type f | wc -l) files, findings $found"
[ "$found" -eq 0 ]
