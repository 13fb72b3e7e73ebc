# Shared by run.sh and test.sh: installs what is missing and builds a target.
set -eu

# Wine turns Windows file names into Unix ones through the Unix locale: without a UTF-8
# locale no name outside ASCII can be created or found. C.UTF-8 ships with Debian's C library.
use_utf8_locale() {
  local current="${LC_ALL:-${LC_CTYPE:-${LANG:-}}}"
  case "$current" in
    *[Uu][Tt][Ff]-8* | *[Uu][Tt][Ff]8*) return ;;
  esac
  unset LC_ALL LC_CTYPE
  export LANG=C.UTF-8
}
use_utf8_locale

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc)}"

# Debian packages: cross compilers, Wine (64-bit only: wine32 breaks the loader here),
# GoogleTest sources, a virtual display and screenshot tools, the formatter.
PACKAGES="cmake ninja-build g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  wine wine64 googletest xvfb imagemagick x11-utils xdotool clang-format"

install_missing() {
  local missing=""
  for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  if [ -n "$missing" ]; then
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends $missing
  fi
}

# check_format: every C++ file as .clang-format lays it out; names each file that is not.
check_format() {
  local sources
  mapfile -t sources < <(cd "$ROOT" && find . -path ./build -prune -o -path ./.git -prune \
    -o -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort)
  (cd "$ROOT" && clang-format --dry-run --Werror "${sources[@]}")
}

# configure_and_build <arch: x86_64|i686> [targets...]
configure_and_build() {
  local arch="$1"; shift
  local dir="$ROOT/build/$arch"
  cmake -S "$ROOT" -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  if [ $# -gt 0 ]; then
    cmake --build "$dir" -j "$JOBS" --target "$@"
  else
    cmake --build "$dir" -j "$JOBS"
  fi
}

# start_display: sets DISPLAY to a fresh Xvfb when there is none.
XVFB_PID=""
start_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    return
  fi
  local n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  export DISPLAY=":$n"
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && return; sleep 0.1; done
  echo "Xvfb did not start" >&2
  exit 1
}

# start_wine <prefix>: a persistent, warmed wineserver, every stream detached, so
# that Wine's service processes do not hold the caller's pipes open.
start_wine() {
  export WINEPREFIX="$1"
  export WINEDEBUG=-all
  # winedbg off: a crashing program ends at once instead of waiting for a debugger.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

stop_all() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1 || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" >/dev/null 2>&1 || true
}
