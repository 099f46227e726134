#!/bin/sh
# Starts or stops the persistent Wine session of a Windows build folder's private prefix (the
# one its tests run in through scripts/wine-run), so a test run pays Wine's start-up once
# instead of once per test.
#   scripts/wine-session.sh start [BUILD_DIR]   start the server and boot the prefix
#   scripts/wine-session.sh stop [BUILD_DIR]    stop the server and every Wine process in it
# BUILD_DIR defaults to the repository's build-win64.
set -eu
build_dir="${2:-$(cd "$(dirname "$0")/.." && pwd)/build-win64}"
TELVANE_WINEPREFIX="$build_dir/wineprefix"
. "$(dirname "$0")/wine-env.sh"
case "${1:-}" in
  start)
    "$TELVANE_WINESERVER" -p </dev/null >/dev/null 2>&1 || true
    if ! "$TELVANE_WINE64" wineboot --init </dev/null >/dev/null 2>&1; then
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
    echo "usage: wine-session.sh start|stop" >&2
    exit 2
    ;;
esac
