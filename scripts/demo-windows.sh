#!/usr/bin/env bash
# The Windows twin of the demo: runs the Windows installer (build-win64/app/telvane-setup.exe)
# silently under wine64 against the bundled package server (the Linux build's), in a sandbox
# under out/demo-windows with a Wine prefix of its own, and says where its files, registry
# entries and desktop shortcut went.
#   1. makes a throw-away CA whose server certificate names localhost (the Windows TLS library
#      that curl uses matches only DNS names) and a folder of demo client files, among them
#      TelvaneClient.exe (the tests' stand-in client, which writes where it was started), and
#      publishes it with telvane-package-builder, with the default skin beside it;
#   2. starts the package server on 127.0.0.1 (ports 18080 and 18443 by default);
#   3. runs `telvane-setup.exe -slient` under wine64 (no display) with the profile and CA
#      given as Z: paths, the temporary folder and the desktop folder inside out/demo-windows;
#   4. prints the install folder in the prefix, the registry entries (classes root and the
#      per-machine key, 32-bit view) as Wine's reg.exe shows them, the shortcut, the client's
#      start record and the services' requests.
# Exits 0 when the install succeeded (every file installed and identical).
#   scripts/demo-windows.sh     (needs scripts/build.sh default and the windows-x64 build; see README)
# TELVANE_DEMO_HTTP_PORT and TELVANE_DEMO_HTTPS_PORT choose other ports.
set -euo pipefail
cd "$(dirname "$0")/.."

linux="${TELVANE_BUILD_DIR:-build}"
windows="${TELVANE_WINDOWS_BUILD_DIR:-build-win64}"
http_port="${TELVANE_DEMO_HTTP_PORT:-18080}"
https_port="${TELVANE_DEMO_HTTPS_PORT:-18443}"
base="https://localhost:$https_port"
server="$linux/tools/package_server/telvane-package-server"
builder="$linux/tools/package_builder/telvane-package-builder"
skin="$linux/skins/default/skin.zip"
setup="$windows/app/telvane-setup.exe"
client_program="$windows/tests/support/stand_in_client/TelvaneClient.exe"
for program in "$server" "$builder" "$skin"; do
  if [[ ! -e "$program" ]]; then
    echo "$program is not built; run: scripts/build.sh default" >&2
    exit 1
  fi
done
for program in "$setup" "$client_program"; do
  if [[ ! -e "$program" ]]; then
    echo "$program is not built; run: cmake --preset windows-x64 && cmake --build --preset windows-x64" >&2
    exit 1
  fi
done

work="$PWD/out/demo-windows"
# A Linux path as the Windows programs see it (Wine maps / to drive Z:).
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# The demo's own Wine prefix: nothing of it reaches the user's usual one.
if [[ -d "$work/wineprefix" ]]; then
  TELVANE_WINEPREFIX="$work/wineprefix"
  . scripts/wine-env.sh
  "$TELVANE_WINESERVER" -k </dev/null >/dev/null 2>&1 || true
fi
rm -rf "$work"
mkdir -p "$work/ca" "$work/www" "$work/client" "$work/tmp" "$work/desktop"
TELVANE_WINEPREFIX="$work/wineprefix"
. scripts/wine-env.sh
# Wine's menu builder would mirror the shortcut as a Linux launcher (and in the Linux user's menus).
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
wine() { "$TELVANE_WINE64" "$@" </dev/null; }

echo "== Making a throw-away certificate authority and a server certificate for localhost"
ca="$work/ca"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 7 \
  -keyout "$ca/ca.key" -out "$ca/ca.pem" -subj "/CN=Telvane Demo CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout "$ca/server.key" -out "$ca/server.csr" -subj "/CN=localhost" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n' \
  > "$ca/server.ext"
openssl x509 -req -in "$ca/server.csr" -CA "$ca/ca.pem" -CAkey "$ca/ca.key" -CAcreateserial \
  -days 7 -out "$ca/server.pem" -extfile "$ca/server.ext" 2>/dev/null

echo "== Making a folder of demo client files in $work/client"
client="$work/client"
mkdir -p "$client/bin" "$client/data"
cp "$client_program" "$client/TelvaneClient.exe"
head -c 1500000 /dev/urandom > "$client/bin/client-core.dll"
head -c 20000000 /dev/urandom > "$client/data/assets.pak"   # archive over 16 MiB: fetched in ranges
seq 1 200000 > "$client/data/levels.txt"
printf 'Telvane demo client\r\n' > "$client/readme.txt"

echo "== Publishing it with the package builder into $work/www"
"$builder" --source "$client" --output "$work/www" --base-url "$base/package/" \
  --threads 4 --chunked >/dev/null
for skins in "$work/www/skins/vorta" "$work/www/test/skins/vorta"; do
  mkdir -p "$skins" && cp "$skin" "$skins/skin.zip"
done

cat > "$work/appinfo.json" <<'EOF'
{"status":200,"data":{"displayName":"Telvane Demo","iconName":"telvane"}}
EOF
cat > "$work/profile.json" <<EOF
{
  "skin_url_template": "$base/skins/%s/skin.zip",
  "skin_url_template_test": "$base/test/skins/%s/skin.zip",
  "dictionary_url": "$base/api/stock/public/stock/dict/get",
  "dictionary_url_test": "$base/test/api/stock/public/stock/dict/get",
  "appinfo_url": "$base/api/app/info",
  "appinfo_url_test": "$base/test/api/app/info",
  "report_url": "$base/api/app/report",
  "report_url_test": "$base/test/api/app/report",
  "icon_url_format": "$base/images/%s.ico",
  "image_url_format": "$base/images/%s",
  "manifest_base_url": "$base/package/",
  "manifest_path": "manifest.xml",
  "config_host": "localhost:$https_port",
  "analytics_server_url": "$base/analytics",
  "web_address_1": "$base/web/agreement.html",
  "web_address_2": "$base/web/privacy.html",
  "ca_bundle": "$(winpath "$ca/ca.pem" | sed 's/\\/\\\\/g')"
}
EOF

echo "== Starting the package server on 127.0.0.1:$http_port (HTTP) and localhost:$https_port (HTTPS)"
"$server" --root "$work/www" --http-port "$http_port" --https-port "$https_port" \
  --cert "$ca/server.pem" --key "$ca/server.key" --port-file "$work/server.port" \
  --profile "$work/profile.json" --appinfo "$work/appinfo.json" > "$work/server.log" 2>&1 &
server_pid=$!
stop_all() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  "$TELVANE_WINESERVER" -k </dev/null >/dev/null 2>&1 || true
}
trap stop_all EXIT
for _ in $(seq 1 300); do
  [[ -s "$work/server.port" ]] && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "The package server did not start. Are ports $http_port and $https_port free? Other ports:" >&2
    echo "  TELVANE_DEMO_HTTP_PORT=... TELVANE_DEMO_HTTPS_PORT=... $0" >&2
    cat "$work/server.log" >&2
    exit 1
  fi
  sleep 0.1
done
[[ -s "$work/server.port" ]] || { echo "The package server did not come up." >&2; exit 1; }

echo "== Making the Wine prefix $WINEPREFIX (a few seconds)"
"$TELVANE_WINESERVER" -p </dev/null >/dev/null 2>&1 || true
wine wineboot --init >/dev/null 2>&1
# The user's desktop folder of this prefix is out/demo-windows/desktop.
shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer'
wine reg add "$shell_folders\\User Shell Folders" /v Desktop /t REG_EXPAND_SZ \
  /d "$(winpath "$work/desktop")" /f >/dev/null 2>&1
wine reg add "$shell_folders\\Shell Folders" /v Desktop /t REG_SZ \
  /d "$(winpath "$work/desktop")" /f >/dev/null 2>&1

echo "== Running $setup -slient under wine64"
code=0
TELVANE_PROFILE="$(winpath "$work/profile.json")" TMP="$(winpath "$work/tmp")" \
  TEMP="$(winpath "$work/tmp")" TELVANE_HEADLESS=1 \
  TELVANE_CLIENT_RECORD="$(winpath "$work/client-started.txt")" \
  "$TELVANE_WINE64" "$setup" -slient </dev/null > "$work/setup.log" 2>&1 || code=$?
sed 's/^/  /' "$work/setup.log"
echo "The installer ended with exit code $code (its output: $work/setup.log)."
status=$code

install="$WINEPREFIX/drive_c/Program Files (x86)/Telvane/vorta"
echo "== Comparing the installed files in $install with the originals"
while IFS= read -r -d '' file; do
  relative="${file#"$client"/}"
  if cmp -s "$file" "$install/$relative"; then
    echo "  same: $relative"
  else
    echo "  DIFFERENT or missing: $relative"
    status=1
  fi
done < <(find "$client" -type f -print0 | sort -z)

echo "== Where the registry entries went (wine reg query, 32-bit view)"
for key in 'HKCR\vorta' 'HKLM\SOFTWARE\Telvane\Apps\vorta'; do
  wine reg query "$key" /s /reg:32 2>/dev/null | tr -d '\r' | sed '/^$/d; s/^/  /' ||
    echo "  $key: missing"
done
echo "  (stored in $WINEPREFIX/system.reg: HKLM and the classes root, 32-bit view under Wow6432Node)"

echo "== Where the shortcut went"
links=$(find "$work/desktop" -name '*.lnk' 2>/dev/null | sort || true)
if [[ -n "$links" ]]; then
  while IFS= read -r link; do echo "  $link ($(stat -c %s "$link") bytes)"; done <<< "$links"
else
  echo "  none on the desktop ($work/desktop)"
fi
[[ -f "$install/telvane.ico" ]] && echo "Icon:      $install/telvane.ico"
[[ -f "$install/telvane.app" ]] && echo "Marker:    $install/telvane.app ($(cat "$install/telvane.app"))"

control() { curl -s --max-time 10 "http://127.0.0.1:$http_port/__control/$1"; }
for name in appinfo report; do
  count=$(control "$name/requests" | python3 -c 'import json,sys
try: print(len(json.load(sys.stdin)["requests"]))
except Exception: print(0)')
  echo "Requests to the $name service: $count"
done
for _ in $(seq 1 50); do
  [[ -s "$work/client-started.txt" ]] && break
  sleep 0.1
done
if [[ -s "$work/client-started.txt" ]]; then
  echo "Client started: yes, in $(head -n 1 "$work/client-started.txt" | tr -d '\r')"
else
  echo "Client started: no"
fi

stop_all
trap - EXIT
echo
if [[ $status -eq 0 ]]; then
  echo "Demo finished: the Windows installer installed and verified every file under Wine."
else
  echo "Demo FAILED (see $work/setup.log and $work/server.log)." >&2
fi
exit "$status"
