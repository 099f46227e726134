#!/usr/bin/env bash
# The Windows build beside the Linux build, in one run:
#   1. extraction and MD5 of the engine benchmark's package by both builds (the Windows one under
#      Wine), on the same files, printed side by side;
#   2. the installers (telvane-windows-bench): process start to the first frame of the setup page,
#      median of 20 starts, for the Linux installer, the Windows installer under Wine and an empty
#      Win32 program under Wine (Wine's own start); then a whole silent install by each installer
#      on the same package.
# Needs:
#   cmake --build build --target telvane-extract-verify-bench telvane-windows-bench
#   cmake --build build-win64 --target telvane-extract-verify-bench telvane-setup telvane-empty-window
# Options go to "make" (--files N --file-mib N --large-mib N --level N); ROUNDS sets the rounds.
# WINDOWS_BUILD picks the Windows build folder (build-win64; build-win32 where 32-bit Wine runs).
set -euo pipefail
cd "$(dirname "$0")/.."
linux=build/bench/telvane-extract-verify-bench
windows_build="${WINDOWS_BUILD:-build-win64}"
windows="$windows_build/bench/telvane-extract-verify-bench.exe"
for program in "$linux" "$windows"; do
  if [ ! -x "$program" ] && [ ! -f "$program" ]; then
    echo "missing $program: build the telvane-extract-verify-bench target in both builds" >&2
    exit 2
  fi
done
work=$(mktemp -d "${TMPDIR:-/tmp}/telvane-bench-windows.XXXXXX")
trap 'rm -rf "$work"' EXIT
rounds="${ROUNDS:-3}"

"$linux" make "$work" "$@"
linux_result=$("$linux" run "$work" --rounds "$rounds" --label linux 2>&1 >/dev/null | grep '^result ')
# Windows sees the Linux file system as drive Z:.
windows_result=$(scripts/wine-run "$windows" run "Z:$work" --rounds "$rounds" --label windows \
                 2>&1 >/dev/null | tr -d '\r' | grep '^result ' || true)
if [ -z "$windows_result" ]; then
  echo "the Windows build did not report a result" >&2
  exit 1
fi

field() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<"$1"; }
printf '\n%-24s %12s %12s %8s\n' "best of $rounds" "Linux" "Windows" "ratio"
for name in extract_s md5_s; do
  l=$(field "$linux_result" $name)
  w=$(field "$windows_result" $name)
  printf '%-24s %11ss %11ss %7.2fx\n' "$name" "$l" "$w" "$(awk -v a="$w" -v b="$l" 'BEGIN { print (b > 0 ? a / b : 0) }')"
done
printf '%-24s %12s %12s\n' "files" "$(field "$linux_result" files)" "$(field "$windows_result" files)"
if [ "$(field "$linux_result" digest)" != "$(field "$windows_result" digest)" ]; then
  echo "the two builds extracted different files (digests differ)" >&2
  exit 1
fi
echo "Both builds extracted the same files (digest $(field "$linux_result" digest))."

echo
if [ ! -x build/bench/telvane-windows-bench ]; then
  echo "missing build/bench/telvane-windows-bench: build it for the installers' figures" >&2
  exit 2
fi
build/bench/telvane-windows-bench --windows-build "$windows_build" --rounds "$rounds"
