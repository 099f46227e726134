#!/usr/bin/env bash
# The Windows build's part of the test run: cross-builds the third-party libraries (cached outside
# the repository), builds the 64-bit Windows libraries, tools and tests and runs the tests under
# wine64, then builds the shipped 32-bit build and runs its tests under Wine's 32-bit loader; both
# with a virtual display for the window tests. On a machine that cannot start 32-bit programs only
# the shipped 32-bit program is built. Linux programs such as the package server come
# from the Linux build in build/, which must be built first.
#
# The 32-bit loader is a 32-bit Linux program. A missing loader fails the run
# (scripts/install-deps.sh installs it); on a kernel that cannot start 32-bit programs at all
# (32-bit emulation off) the 32-bit tests cannot run, and the run says so loudly instead.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/stages.sh
if [ ! -x build/tests/support/telvane-process-broker ]; then
  echo "the Linux build (build/) is needed first: scripts/build.sh default" >&2
  exit 2
fi

# Runs one Windows build's tests in its own Wine session (started once, so the tests pay Wine's
# start-up once) under a virtual display.
run_windows_tests() {
  local preset="$1" dir="$2"
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    export TELVANE_WINE_DISPLAY="$DISPLAY"
    scripts/wine-session.sh start "$2" >/dev/null
    status=0
    ctest --preset "$1" || status=$?
    scripts/wine-session.sh stop "$2" >/dev/null
    exit $status' bash "$preset" "$dir"
}

build_preset() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" "${@:2}"
}

stage "windows: third-party libraries" scripts/windows-deps.sh all
stage "windows-x64: build" build_preset windows-x64
stage "windows-x64: test (wine64)" run_windows_tests windows-x64 "$PWD/build-win64"

# The shipped 32-bit program is always built. Its tests need Wine's 32-bit loader: where the
# kernel cannot start it, only the program is built and the run says loudly that the tests did not
# run (building tests that cannot run proves nothing the 64-bit build does not).
cmake --preset windows-x86 >/dev/null
check=0
reason=$(scripts/wine-session.sh check "$PWD/build-win32" 2>&1) || check=$?
if [ "$check" -eq 125 ]; then
  stage "windows-x86: build (program only)" cmake --build --preset windows-x86 --target telvane-setup
  # What can be read from the file without running it: system DLLs only, loaded from the system
  # folder, and the large-address-aware flag.
  check_x86_program() {
    cmake -DPROGRAM=build-win32/app/telvane-setup.exe -DOBJDUMP=i686-w64-mingw32-objdump \
      -P tests/app/CheckProgramImports.cmake &&
      cmake -DPROGRAM=build-win32/app/telvane-setup.exe -P tests/app/CheckProgramHeaders.cmake
  }
  stage "windows-x86: program's imports and headers" check_x86_program
  echo "!! windows-x86 tests NOT RUN: $reason" >&2
  echo "Windows builds done; the 64-bit tests passed under wine64; the shipped 32-bit program" \
       "was built, its tests were NOT RUN (this machine cannot start 32-bit programs)."
  exit 0
elif [ "$check" -ne 0 ]; then
  echo "windows-x86 tests cannot run: $reason" >&2
  exit "$check"
fi
stage "windows-x86: build" build_preset windows-x86
stage "windows-x86: test (32-bit Wine)" run_windows_tests windows-x86 "$PWD/build-win32"
echo "Windows builds done; the 64-bit tests passed under wine64, the 32-bit ones under 32-bit Wine."
