# Shared by scripts/test.sh, scripts/demo.sh and scripts/bench.sh: package installation, the builds,
# and the virtual displays with their Wine prefixes.

VX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export VX_BUILD=${VX_BUILD:-$VX_ROOT/build}
VX_WINE_STATE=$VX_BUILD/wine
VX_X11_STATE=$VX_BUILD/x11
# Debian's wine64 puts neither program on the PATH.
VX_WINE=${VX_WINE:-/usr/lib/wine/wine64}
VX_WINESERVER=${VX_WINESERVER:-/usr/lib/wine/wineserver}
JOBS=$(nproc 2>/dev/null || echo 2)

log() { printf '== %s\n' "$*" >&2; }

# Installs the Debian packages that are missing (apt-get as root).
ensure_packages() {
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  # A failed update may still leave lists good enough to install from; the install decides.
  $sudo apt-get update -qq || log "apt-get update failed; installing from the lists there are"
  # VX_APT_OPTIONS: e.g. --no-install-recommends for a desktop wanted for its compositor alone.
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq ${VX_APT_OPTIONS:-} "${missing[@]}" >/dev/null \
    || { log "apt-get install ${missing[*]} failed"; return 1; }
}

VX_BUILD_PACKAGES=(cmake make g++ python3 binutils googletest libgtest-dev libgmock-dev libjpeg62-turbo-dev libpng-dev libgif-dev
  libxcb1-dev libxcb-shm0-dev libxcb-composite0-dev xvfb xauth libwayland-dev wayland-protocols
  libpipewire-0.3-dev libdbus-1-dev)
# What a Python user installs to build the package (README.md and docs/python.md list exactly these,
# which bindings/python/tests/test_docs.py checks).
VX_PYTHON_USER_PACKAGES=(python3-pip python3-venv python3-setuptools python3-wheel python3-pil cmake g++
  libjpeg62-turbo-dev libpng-dev libgif-dev libxcb1-dev libxcb-shm0-dev libxcb-composite0-dev libwayland-dev
  wayland-protocols libpipewire-0.3-dev libdbus-1-dev)
# The Wayland tests' headless compositor, its background and the reference screenshot tool.
VX_WAYLAND_PACKAGES=(sway swaybg grim)
# The GNOME tests' headless desktop: a private session bus, PipeWire with its session manager, mutter,
# gnome-shell once, the ScreenCast portal with its GNOME backend, gdbus for the permission store.
VX_GNOME_PACKAGES=(dbus-daemon pipewire pipewire-bin wireplumber mutter gnome-shell xdg-desktop-portal
  xdg-desktop-portal-gnome libglib2.0-bin)
VX_WIN_PACKAGES=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 wine64 xvfb xauth)

# configure_and_build NAME [cmake options...]: one build folder under build/. On a failure, the
# errors and the path of the whole log.
configure_and_build() {
  local name=$1; shift
  log "building $name"
  mkdir -p "$VX_BUILD"
  cmake -S "$VX_ROOT" -B "$VX_BUILD/$name" -DCMAKE_BUILD_TYPE=Release "$@" >"$VX_BUILD/$name.configure.log" 2>&1 \
    || { cat "$VX_BUILD/$name.configure.log"; log "configuring $name failed: $VX_BUILD/$name.configure.log"; return 1; }
  cmake --build "$VX_BUILD/$name" -j "$JOBS" >"$VX_BUILD/$name.build.log" 2>&1 \
    || { grep -E -A3 "error|Error" "$VX_BUILD/$name.build.log" | head -n 60
         log "building $name failed; the whole log: $VX_BUILD/$name.build.log"; return 1; }
}

# build_win64 [cmake options...]: the MinGW-w64 cross build in build/win64.
build_win64() {
  configure_and_build win64 -DCMAKE_TOOLCHAIN_FILE="$VX_ROOT/cmake/mingw-w64-x86_64.cmake" -DVX_WINE="$VX_WINE" "$@"
}

# Starts one Xvfb server per depth and a Wine prefix with a persistent wineserver for each.
# The display number of each depth is written to build/wine/display-DEPTH for scripts/wine-run.sh.
# The screen is 1280x1024 unless VX_XVFB_SIZE says otherwise (e.g. VX_XVFB_SIZE=1920x1080).
VX_XVFB_PIDS=()
# start_xvfb FOLDER NAME DEPTH [Xvfb options...]: one Xvfb on a free display number, written to
# FOLDER/display-NAME.
start_xvfb() {
  local folder=$1 name=$2 depth=$3
  mkdir -p "$folder"
  local fdfile="$folder/display-$name.fd"
  rm -f "$fdfile" "$folder/display-$name"
  Xvfb -displayfd 3 -screen 0 "${VX_XVFB_SIZE:-1280x1024}x$depth" -nolisten tcp "${@:4}" 3>"$fdfile" >/dev/null 2>&1 &
  VX_XVFB_PIDS+=($!)
  local i
  for i in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.1; done
  if [ ! -s "$fdfile" ]; then
    log "Xvfb did not start for $name"
    return 1
  fi
  echo ":$(tr -d '\n' <"$fdfile")" >"$folder/display-$name"
}

# The displays of libveskar.so's tests (scripts/x11-run.sh NAME runs a program on one): depth 24
# (1920 x 1080 with a black root, which the Python binding's tests expect), depth 16, and depth 24
# without MIT-SHM, as a remote display would be read. -noreset: a server resets (for a fifth of a
# second) each time its last client leaves, which the load and unload soak would pay a thousand times.
start_x11_displays() {
  VX_XVFB_SIZE=1920x1080 start_xvfb "$VX_X11_STATE" 24 24 -br -noreset || return 1
  start_xvfb "$VX_X11_STATE" 16 16 -noreset || return 1
  start_xvfb "$VX_X11_STATE" 24-noshm 24 -noreset -extension MIT-SHM || return 1
}

start_wine_env() {
  mkdir -p "$VX_WINE_STATE"
  local depth
  for depth in "$@"; do
    start_xvfb "$VX_WINE_STATE" "$depth" "$depth" || return 1
  done
  for depth in "$@"; do
    (
      export DISPLAY=$(cat "$VX_WINE_STATE/display-$depth") WINEPREFIX="$VX_WINE_STATE/prefix-$depth" \
        WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
      if [ ! -f "$WINEPREFIX/system.reg" ]; then
        log "creating the Wine prefix for depth $depth"
        "$VX_WINE" wineboot -i >/dev/null 2>&1
        # A crashing test host prints its backtrace and ends instead of waiting in a crash dialog.
        "$VX_WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
      fi
      # Persistent from now on; the prefix's first boot may have started it already, and then
      # -p reports that another server runs, which is fine.
      "$VX_WINESERVER" -p 2>/dev/null || true
      "$VX_WINE" cmd /c exit >/dev/null 2>&1
    ) &
  done
  wait_for_children
}

# Waits for the background jobs other than the Xvfb servers; fails when any of them failed.
wait_for_children() {
  local pid status=0
  for pid in $(jobs -p); do
    case " ${VX_XVFB_PIDS[*]} " in *" $pid "*) continue ;; esac
    wait "$pid" || status=1
  done
  return "$status"
}

stop_wine_env() {
  local depth
  for f in "$VX_WINE_STATE"/display-*[0-9]; do
    [ -f "$f" ] || continue
    depth=${f##*-}
    WINEPREFIX="$VX_WINE_STATE/prefix-$depth" "$VX_WINESERVER" -k >/dev/null 2>&1 || true
  done
  local pid
  for pid in "${VX_XVFB_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  VX_XVFB_PIDS=()
}

# The unprivileged user the Wayland tests start sway as when they run as root (sway refuses root); the
# GNOME tests start their desktop as the same user (the portal answers only its own user's programs).
VX_SWAY_USER=vxsway
ensure_sway_user() {
  [ "$(id -u)" -ne 0 ] && return 0
  id "$VX_SWAY_USER" >/dev/null 2>&1 && return 0
  log "creating the user $VX_SWAY_USER for the Wayland tests' sway"
  useradd -m -s /usr/sbin/nologin "$VX_SWAY_USER"
}
