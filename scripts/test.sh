#!/usr/bin/env bash
# Builds everything and runs every test: the native unit tests (plain and under AddressSanitizer and
# UndefinedBehaviorSanitizer), the export checks, libveskar.so on X11 (Xvfb at depth 24 and 16, and
# without MIT-SHM), on Wayland (headless sway, which the tests start themselves) and on GNOME (headless
# mutter and gnome-shell with PipeWire, and the ScreenCast portal, likewise), and the real Veskar.dll under Wine on virtual displays of depth 24, 16 and 8. Installs what is missing first. Exits non-zero on any failure.
set -u
source "$(dirname "$0")/lib/common.sh"

# The GNOME stack without what a person's session recommends (about 600 MB less to fetch).
VX_APT_OPTIONS=--no-install-recommends ensure_packages "${VX_GNOME_PACKAGES[@]}"
ensure_packages "${VX_BUILD_PACKAGES[@]}" "${VX_WIN_PACKAGES[@]}" "${VX_WAYLAND_PACKAGES[@]}" python3-pytest python3-pil \
  python3-numpy imagemagick clang-tidy python3-opencv python3-pip python3-setuptools python3-wheel \
  chromium chromium-driver python3-selenium
# The Wayland tests start their own headless sway, as this user when they run as root.
ensure_sway_user || exit 1
mkdir -p "$VX_BUILD"

configure_and_build native -DVESKAR_TESTS=ON || exit 1
configure_and_build native-asan -DVESKAR_SANITIZE=ON -DVESKAR_TESTS=ON || exit 1
build_win64 -DVESKAR_TESTS=ON || exit 1

trap stop_wine_env EXIT
start_wine_env 24 16 8
start_x11_displays || exit 1

status=0
passed=0
failed=0
# run_ctest BUILD [ctest options...]: runs that build's tests; ctest's exit code decides, and its
# summary line adds that build's counts to the final summary.
run_ctest() {
  local name=$1
  log "testing $name"
  (cd "$VX_BUILD/$name" && ctest --output-on-failure "${@:2}") >"$VX_BUILD/$name.ctest.log" 2>&1
  local rc=$?
  cat "$VX_BUILD/$name.ctest.log"
  [ "$rc" -eq 0 ] || status=1
  local line total=0 bad=0
  line=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$VX_BUILD/$name.ctest.log" | tail -n 1)
  if [ -n "$line" ]; then
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  fi
  # A failure ctest could not count (no tests found, a bad option) still shows in the summary.
  if [ "$rc" -ne 0 ] && [ "$bad" -eq 0 ]; then
    total=$((total + 1))
    bad=1
  fi
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}

run_ctest native
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest native-asan
run_ctest win64

stop_wine_env
trap - EXIT
# The last line has the form of ctest's own summary, over all three builds.
total=$((passed + failed))
echo
echo "all builds (native, native-asan, win64):"
echo "$((total > 0 ? passed * 100 / total : 0))% tests passed, $failed tests failed out of $total"
exit "$status"
