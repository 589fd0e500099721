#!/usr/bin/env bash
# Builds everything and runs every test: the native unit tests (plain and under AddressSanitizer and
# UndefinedBehaviorSanitizer), the export checks, libveskar.so on X11 (Xvfb at depth 24 and 16, and
# without MIT-SHM), on Wayland (headless sway, which the tests start themselves), on GNOME (headless
# mutter and gnome-shell with PipeWire, and the ScreenCast portal, likewise), and the real
# Veskar.dll under Wine on virtual displays of depth 24, 16 and 8. Installs what is missing first.
# Exits non-zero on any failure; the last line has the form of ctest's summary, over the builds run.
#   scripts/test.sh [--only native|asan|win64] [--no-install]
# --only builds and tests one build (native-asan for asan), starting only what its tests need (the
# Xvfb displays; Wine for win64). --no-install leaves the packages as they are (a machine set up
# before, or one without network). To run one label of a build already made: see HACKING.md.
set -eu
source "$(dirname "$0")/lib/common.sh"

usage() {
  echo "usage: scripts/test.sh [--only native|asan|win64] [--no-install]" >&2
  exit 2
}
builds=(native native-asan win64)
install=1
while [ $# -gt 0 ]; do
  case "$1" in
    --only)
      [ $# -ge 2 ] || usage
      case "$2" in
        native) builds=(native) ;;
        asan) builds=(native-asan) ;;
        win64) builds=(win64) ;;
        *) usage ;;
      esac
      shift 2
      ;;
    --no-install) install=0; shift ;;
    *) usage ;;
  esac
done
wants() { case " ${builds[*]} " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }
native_wanted() { wants native || wants native-asan; }

# Each set-up step either works or stops the run with what failed.
step() {
  local what=$1
  shift
  "$@" || { log "set-up failed: $what"; exit 1; }
}

if [ "$install" -eq 1 ]; then
  packages=("${VX_BUILD_PACKAGES[@]}" python3-pytest python3-pil python3-numpy imagemagick)
  if native_wanted; then
    packages+=("${VX_WAYLAND_PACKAGES[@]}" "${VX_PYTHON_USER_PACKAGES[@]}" clang-tidy python3-opencv xdemineur libxtst6
      chromium chromium-driver python3-selenium)
  fi
  # The GNOME stack without what a person's session recommends (about 600 MB less to fetch).
  native_wanted && { VX_APT_OPTIONS=--no-install-recommends step "installing the GNOME test desktop" \
    ensure_packages "${VX_GNOME_PACKAGES[@]}"; }
  wants win64 && packages+=("${VX_WIN_PACKAGES[@]}" python3-setuptools python3-wheel)
  step "installing the packages" ensure_packages "${packages[@]}"
fi
# The Wayland tests start their own headless sway, as this user when they run as root.
native_wanted && step "creating the Wayland tests' user" ensure_sway_user
mkdir -p "$VX_BUILD"

wants native && step "building native" configure_and_build native -DVESKAR_TESTS=ON
wants native-asan && step "building native-asan" configure_and_build native-asan -DVESKAR_SANITIZE=ON -DVESKAR_TESTS=ON
wants win64 && step "building win64" build_win64 -DVESKAR_TESTS=ON

trap stop_wine_env EXIT
wants win64 && step "starting Wine on Xvfb (depths 24, 16, 8)" start_wine_env 24 16 8
native_wanted && step "starting the X11 test displays" start_x11_displays

status=0
passed=0
failed=0
# run_ctest BUILD [ctest options...]: runs that build's tests; ctest's exit code decides, and its
# summary line adds that build's counts to the final summary.
run_ctest() {
  local name=$1 rc=0
  log "testing $name"
  (cd "$VX_BUILD/$name" && ctest --output-on-failure "${@:2}") >"$VX_BUILD/$name.ctest.log" 2>&1 || rc=$?
  cat "$VX_BUILD/$name.ctest.log"
  [ "$rc" -eq 0 ] || status=1
  local line total=0 bad=0
  line=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$VX_BUILD/$name.ctest.log" | tail -n 1) || true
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

wants native && run_ctest native
wants native-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest native-asan
wants win64 && run_ctest win64

stop_wine_env
trap - EXIT
# The last line has the form of ctest's own summary, over the builds run.
total=$((passed + failed))
echo
names="${builds[*]}"
echo "all builds (${names// /, }):"
echo "$((total > 0 ? passed * 100 / total : 0))% tests passed, $failed tests failed out of $total"
exit "$status"
