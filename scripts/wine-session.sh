#!/bin/sh
# Starts or stops the persistent Wine session of a Windows build folder's private prefix (the
# one its tests run in through scripts/wine-run), so a test run pays Wine's start-up once
# instead of once per test.
#   scripts/wine-session.sh start [BUILD_DIR]   start the server and boot the prefix
#   scripts/wine-session.sh stop [BUILD_DIR]    stop the server and every Wine process in it
#   scripts/wine-session.sh check [BUILD_DIR]   exit 0 if this machine can run the build's programs
# BUILD_DIR defaults to the repository's build-win64. The 32-bit build's folder (its toolchain is
# mingw-i686) gets its prefix booted by Wine's 32-bit loader, the one its programs run with.
set -eu
build_dir="${2:-$(cd "$(dirname "$0")/.." && pwd)/build-win64}"
TELVANE_WINEPREFIX="$build_dir/wineprefix"
TELVANE_WINE_ARCH=win64
if grep -qs '^CMAKE_TOOLCHAIN_FILE:.*mingw-i686' "$build_dir/CMakeCache.txt"; then
  TELVANE_WINE_ARCH=win32
fi
. "$(dirname "$0")/wine-env.sh"
case "${1:-}" in
  check)
    ;;
  start)
    # A server still running in this prefix (the build's test discovery runs programs without a
    # display, and the server outlives them by a few seconds) would keep its desktop process,
    # started without a display, and every window the tests make would fail: end it first, so
    # the session's desktop starts with this display.
    "$TELVANE_WINESERVER" -k </dev/null >/dev/null 2>&1 || true
    "$TELVANE_WINESERVER" -w </dev/null >/dev/null 2>&1 || true
    "$TELVANE_WINESERVER" -p </dev/null >/dev/null 2>&1 || true
    if ! "$TELVANE_WINE" wineboot --init </dev/null >/dev/null 2>&1; then
      echo "wine-session: wineboot failed in $WINEPREFIX" >&2
      exit 1
    fi
    echo "wine-session: running, prefix $WINEPREFIX"
    ;;
  stop)
    "$TELVANE_WINESERVER" -k </dev/null >/dev/null 2>&1 || true
    "$TELVANE_WINESERVER" -w </dev/null >/dev/null 2>&1 || true
    echo "wine-session: stopped"
    ;;
  *)
    echo "usage: wine-session.sh start|stop|check [BUILD_DIR]" >&2
    exit 2
    ;;
esac
