#!/usr/bin/env bash
# The Windows build's part of the test run: cross-builds the third-party libraries (cached outside
# the repository), builds the 64-bit Windows libraries, tools and tests and runs the tests under
# wine64 (with a virtual display for the window tests; Linux programs such as the package server
# come from the Linux build in build/, which must be built first), then builds the shipped 32-bit
# build, whose programs cannot run here.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -x build/tests/support/telvane-process-broker ]; then
  echo "the Linux build (build/) is needed first: scripts/build.sh default" >&2
  exit 2
fi
echo "== windows: third-party libraries"
scripts/windows-deps.sh all
echo "== windows-x64: build"
cmake --preset windows-x64
cmake --build --preset windows-x64
echo "== windows-x64: test (wine64)"
status=0
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  export TELVANE_WINE_DISPLAY="$DISPLAY"
  scripts/wine-session.sh start "$PWD/build-win64" >/dev/null
  status=0
  ctest --preset windows-x64 || status=$?
  scripts/wine-session.sh stop "$PWD/build-win64" >/dev/null
  exit $status' || status=$?
if [ "$status" -ne 0 ]; then
  echo "windows-x64 tests failed" >&2
  exit "$status"
fi
echo "== windows-x86: build"
cmake --preset windows-x86
cmake --build --preset windows-x86
echo "Windows builds done; the 64-bit tests passed under wine64."
