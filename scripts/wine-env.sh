# Sourced by wine-run and wine-session.sh: finds Debian's wine64 launcher and wineserver (they
# live in Wine's library folder, not on PATH) and sets up a private, quiet, headless prefix in
# TELVANE_WINEPREFIX (set by the caller). TELVANE_WINE_DISPLAY gives programs an X display.
TELVANE_WINE64="${TELVANE_WINE64:-}"
if [ -z "$TELVANE_WINE64" ]; then
  for c in /usr/lib/wine/wine64 "$(command -v wine64 2>/dev/null || true)"; do
    if [ -n "$c" ] && [ -x "$c" ]; then TELVANE_WINE64="$c"; break; fi
  done
fi
TELVANE_WINESERVER=/usr/lib/wine/wineserver
[ -x "$TELVANE_WINESERVER" ] || TELVANE_WINESERVER="$(command -v wineserver 2>/dev/null || true)"
if [ -z "$TELVANE_WINE64" ] || [ -z "$TELVANE_WINESERVER" ]; then
  echo "wine64 is not installed (scripts/install-deps.sh installs it)" >&2
  exit 127
fi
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
