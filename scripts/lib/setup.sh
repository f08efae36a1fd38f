# Shared set-up for scripts/test and scripts/demo: packages, and the Wine
# environment (virtual X display, a Wine prefix of our own under build/).

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WINE_LOADER=${MORVANE_WINE:-/usr/lib/wine/wine64}

log() { printf '\n== %s\n' "$*"; }

# Installs the Debian packages that are missing. Needs root (or sudo).
install_packages() {
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null; then sudo="sudo"; else
      echo "error: these Debian packages are missing and we are not root: ${missing[*]}" >&2
      echo "       install them with apt-get, or run this script as root" >&2
      return 1
    fi
  fi
  $sudo apt-get update -qq || return 1
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

LINUX_PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev googletest libbenchmark-dev clang libclang-rt-14-dev
                clang-format git)
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64 wine64 xvfb)
# The release: the guide rendered by pandoc; unzip for its check.
PACKAGE_PACKAGES=(pandoc unzip)

# The presets build with Ninja: a build folder that an earlier checkout
# configured for another generator is configured afresh (its cache and CMake's
# files go; what was built stays until Ninja builds over it).
for cache in "$ROOT"/build/*/CMakeCache.txt; do
  [ -f "$cache" ] || continue
  if ! grep -qx "CMAKE_GENERATOR:INTERNAL=Ninja" "$cache"; then
    rm -rf "$cache" "$(dirname "$cache")/CMakeFiles"
  fi
done
# The stream's feed page is tested in a real browser, headless.
BROWSER_PACKAGES=(chromium)

XVFB_PID=""
# Starts a virtual X display and a Wine prefix of our own; exports DISPLAY and
# WINEPREFIX, and MORVANE_SCREEN_XWD: the display's frame buffer as an XWD file
# that Xvfb keeps up to date (what a monitor would show; asking the X server for
# an image of the root window is no substitute, as it leaves windows of another
# depth, such as Wine's layered windows, undefined). No mouse cursor: it would
# show in the pictures of the screen.
start_wine_env() {
  export WINEPREFIX="$ROOT/build/wine-prefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export MORVANE_WINE="$WINE_LOADER"
  local n=90
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  local fbdir="$ROOT/build/xvfb-screen"
  mkdir -p "$fbdir"
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -nocursor -fbdir "$fbdir" >/dev/null 2>&1 &
  XVFB_PID=$!
  export DISPLAY=":$n"
  export MORVANE_SCREEN_XWD="$fbdir/Xvfb_screen0"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    log "creating the Wine prefix (once)"
    "$WINE_LOADER" wineboot -i >/dev/null 2>&1 || true
  fi
  "$(dirname "$WINE_LOADER")/wineserver" -p >/dev/null 2>&1 || true
}

stop_wine_env() {
  [ -n "${WINEPREFIX:-}" ] && "$(dirname "$WINE_LOADER")/wineserver" -k >/dev/null 2>&1 || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=""
}

# Runs a command in a network namespace of its own with a loopback interface, so
# that runs side by side never meet on the bridge's fixed port. There, 33944 is
# kept out of the ports the system hands to sockets that do not ask for one:
# a test's client socket (and its TIME_WAIT after closing) must never sit on
# the port where a stormbell-sim is about to listen. Shell functions must be
# exported (export -f) to be seen there. Without the right to make a namespace
# it runs the command as it is.
in_private_network() {
  if unshare -n true 2>/dev/null; then
    unshare -n bash -c 'ip link set lo up 2>/dev/null
      echo 33944 >/proc/sys/net/ipv4/ip_local_reserved_ports 2>/dev/null
      "$@"' in_private_network "$@"
    return $?
  fi
  "$@"
}
