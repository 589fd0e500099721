#!/usr/bin/env bash
# Builds and runs the benchmarks of bench/ (native build, Release), then the DLL's under Wine. Prints
# each program's table with the ratios it computes against the baselines measured in the same run.
# The real scenes (bench/README.md) are made once into build/bench-scenes/.
set -eu
source "$(dirname "$0")/lib/common.sh"
ensure_packages "${VX_BUILD_PACKAGES[@]}" "${VX_WIN_PACKAGES[@]}" libbenchmark-dev python3-pil ukui-wallpapers
# OpenCV: the spot search's outside baseline (bench_search); the normal builds do without it.
ensure_packages libopencv-dev
# The Wayland capture timing's headless sway and its outside baseline (grim).
ensure_packages "${VX_WAYLAND_PACKAGES[@]}"
# The GNOME capture timing's headless GNOME Shell and its outside baseline (gnome-screenshot).
VX_APT_OPTIONS=--no-install-recommends ensure_packages "${VX_GNOME_PACKAGES[@]}" gnome-screenshot
ensure_sway_user
# The search and output benchmarks run on the lean in-memory desktop, whatever the default desktop is.
configure_and_build native-bench -DVESKAR_BENCH=ON -DVESKAR_NATIVE_DESKTOP=memory
# The capture timing of libveskar.so on X11: a build of the X11 desktop, that program only.
log "building native-x11-bench"
cmake -S "$VX_ROOT" -B "$VX_BUILD/native-x11-bench" -DCMAKE_BUILD_TYPE=Release -DVESKAR_BENCH=ON \
  -DVESKAR_TESTS=ON -DVESKAR_NATIVE_DESKTOP=x11 >"$VX_BUILD/native-x11-bench.configure.log" 2>&1
cmake --build "$VX_BUILD/native-x11-bench" -j "$JOBS" --target x11_capture_timing wayland_capture_timing \
  gnome_capture_timing gnome_test_client \
  >"$VX_BUILD/native-x11-bench.build.log" 2>&1
build_win64

scenes="$VX_BUILD/bench-scenes"
mkdir -p "$scenes"
trap stop_wine_env EXIT
VX_XVFB_SIZE=1920x1080 start_wine_env 24

# The desktop: Wine's notepad, registry editor, task manager and minesweeper at fixed places in a
# 1920 x 1080 virtual desktop, captured through Veskar.dll.
if [ ! -s "$scenes/desktop.bmp" ]; then
  log "making the desktop scene"
  (cd "$VX_BUILD/win64" && "$VX_ROOT/scripts/wine-run.sh" 24 explorer /desktop=veskar-scene,1920x1080 \
    desktop_scene.exe "$scenes/desktop")
fi
# The rendered scene: the goldfish of Debian's ukui-wallpapers, cut to 16:9 and scaled to 1920 x 1080.
if [ ! -s "$scenes/rendered.bmp" ]; then
  log "making the rendered scene"
  /usr/bin/python3 - "$scenes/rendered.bmp" <<'PY'
import sys
from PIL import Image
im = Image.open("/usr/share/backgrounds/goldfish.png").convert("RGB")
w, h = im.size
ch = w * 1080 // 1920
top = (h - ch) // 2
im.crop((0, top, w, top + ch)).resize((1920, 1080), Image.LANCZOS).save(sys.argv[1])
PY
fi

for prog in "$VX_BUILD"/native-bench/bench/bench_*; do
  [ -x "$prog" ] || continue
  log "$(basename "$prog")"
  if [ "$(basename "$prog")" = bench_scenes ]; then "$prog" "$scenes"; else VX_BENCH_SCENES="$scenes" "$prog" "$@"; fi
done

# libveskar.so's capture on an Xvfb of its own (1920 x 1080, depth 24), against a bare MIT-SHM read
# and against Pillow's ImageGrab (Debian's interpreter, which has python3-pil).
VX_XVFB_SIZE=1920x1080 start_xvfb "$VX_X11_STATE" bench 24 -noreset
log x11_capture_timing
"$VX_ROOT/scripts/x11-run.sh" bench "$VX_BUILD/native-x11-bench/bench/x11_capture_timing" /usr/bin/python3

# libveskar.so's capture on a headless sway it starts itself, against a bare screencopy and grim.
log wayland_capture_timing
"$VX_BUILD/native-x11-bench/bench/wayland_capture_timing"

# libveskar.so's capture on a headless GNOME Shell it starts itself, against memcpy and gnome-screenshot.
log gnome_capture_timing
"$VX_BUILD/native-x11-bench/bench/gnome_capture_timing"

# The real Veskar.dll under Wine on the 1920x1080 display of depth 24: capture, then the search cases.
log capture_timing
"$VX_ROOT/scripts/wine-run.sh" 24 "$VX_BUILD/win64/capture_timing.exe"
log search_timing
(cd "$VX_BUILD/win64" && "$VX_ROOT/scripts/wine-run.sh" 24 search_timing.exe "$scenes")
stop_wine_env
trap - EXIT
