#!/usr/bin/env bash
# Builds everything and runs every test: the native unit tests (plain and under AddressSanitizer and
# UndefinedBehaviorSanitizer), the export checks, and the real Veskar.dll under Wine on virtual
# displays of depth 24, 16 and 8. Installs what is missing first. Exits non-zero on any failure.
set -u
source "$(dirname "$0")/lib/common.sh"

ensure_packages "${VX_BUILD_PACKAGES[@]}" "${VX_WIN_PACKAGES[@]}" python3-pytest python3-pil python3-numpy imagemagick
mkdir -p "$VX_BUILD"

configure_and_build native -DVESKAR_TESTS=ON || exit 1
configure_and_build native-asan -DVESKAR_SANITIZE=ON -DVESKAR_TESTS=ON || exit 1
build_win64 -DVESKAR_TESTS=ON || exit 1

trap stop_wine_env EXIT
start_wine_env 24 16 8

passed=0
failed=0
# run_ctest BUILD: runs that build's tests and adds its counts to the totals.
run_ctest() {
  local name=$1
  log "testing $name"
  (cd "$VX_BUILD/$name" && ctest --output-on-failure "${@:2}") >"$VX_BUILD/$name.ctest.log" 2>&1
  cat "$VX_BUILD/$name.ctest.log"
  local line total bad
  line=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$VX_BUILD/$name.ctest.log" | tail -n 1)
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  if [ -z "$line" ]; then total=1; bad=1; fi
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}

run_ctest native
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest native-asan
run_ctest win64

stop_wine_env
trap - EXIT
echo
echo "all builds: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
