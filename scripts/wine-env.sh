# Sourced by wine-run and wine-session.sh: finds Debian's Wine loaders and wineserver (they live in
# Wine's library folder, not on PATH) and sets up a private, quiet, headless prefix in
# TELVANE_WINEPREFIX (set by the caller). TELVANE_WINE_DISPLAY gives programs an X display.
#
# TELVANE_WINE_ARCH (set by the caller: win64, the default, or win32) picks the loader that
# TELVANE_WINE names: wine64 for 64-bit programs, the 32-bit loader (package wine32:i386) for
# 32-bit ones. A missing or unusable loader ends the caller with a message and a failing code,
# never with 0: a 32-bit program handed to wine64 alone would "succeed" without running.
telvane_find_loader() {
  for c in "$@"; do
    if [ -n "$c" ] && [ -x "$c" ]; then echo "$c"; return 0; fi
  done
  return 1
}
TELVANE_WINE64="${TELVANE_WINE64:-$(telvane_find_loader /usr/lib/wine/wine64 \
  "$(command -v wine64 2>/dev/null || true)" || true)}"
TELVANE_WINE32="${TELVANE_WINE32:-$(telvane_find_loader /usr/lib/wine/wine || true)}"
TELVANE_WINESERVER=/usr/lib/wine/wineserver
[ -x "$TELVANE_WINESERVER" ] || TELVANE_WINESERVER="$(command -v wineserver 2>/dev/null || true)"
case "${TELVANE_WINE_ARCH:-win64}" in
  win64)
    TELVANE_WINE="$TELVANE_WINE64"
    if [ ! -x "$TELVANE_WINE" ] || [ -z "$TELVANE_WINESERVER" ]; then
      echo "wine64 is not installed (scripts/install-deps.sh installs it)" >&2
      exit 127
    fi
    ;;
  win32)
    TELVANE_WINE="$TELVANE_WINE32"
    if [ ! -x "$TELVANE_WINE" ] || [ -z "$TELVANE_WINESERVER" ]; then
      echo "the 32-bit Wine loader is not installed (package wine32:i386; scripts/install-deps.sh" \
           "installs it)" >&2
      exit 127
    fi
    # The loader is a 32-bit Linux program: a kernel without 32-bit support (ia32 emulation off)
    # refuses to start it, and with it every 32-bit Windows program.
    if ! "$TELVANE_WINE" --version </dev/null >/dev/null 2>&1; then
      echo "the 32-bit Wine loader cannot run on this machine: the kernel does not start 32-bit" \
           "programs (32-bit emulation is off)" >&2
      exit 125
    fi
    ;;
  *)
    echo "TELVANE_WINE_ARCH must be win64 or win32" >&2
    exit 2
    ;;
esac
WINEPREFIX="$TELVANE_WINEPREFIX"
WINEDEBUG=-all
# No Mono/Gecko installers and no crash dialogs: console programs only.
WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
if [ -n "${TELVANE_WINE_DISPLAY:-}" ]; then
  export DISPLAY="$TELVANE_WINE_DISPLAY"
else
  unset DISPLAY WAYLAND_DISPLAY
fi
mkdir -p "$WINEPREFIX"
