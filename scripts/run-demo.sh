#!/usr/bin/env bash
# Runs the installer program (telvane-setup) against the bundled local package server, in a
# sandbox under out/demo:
#   1. makes a throw-away CA and a folder of demo client files, among them TelvaneClient (a small
#      stand-in client that writes client-started.txt where it runs and, with a display, opens a
#      window), and publishes it with telvane-package-builder (7z archives, manifest, download
#      configuration), signed with a throw-away package key whose public half the installer's
#      profile carries, with the default skin and a product icon beside it;
#   2. starts the package server on 127.0.0.1 (ports 18080 and 18443 by default, as in
#      profiles/demo.json)
#      with the setup dictionary, application-information and install-report services and the
#      analytics collector;
#   3. runs the installer with TELVANE_SYSTEM_ROOT, HOME, XDG_* and TMPDIR under out/demo: with
#      its window when a display is present (DISPLAY or WAYLAND_DISPLAY), silently (-slient)
#      otherwise;
#   4. says what it found: the installed files against the originals, the client, the desktop
#      launcher, the registry entries, the requests to the web services, the analytics events,
#      and whether the client started.
# Exits 0 when the install itself succeeded (every file installed and identical).
#   scripts/run-demo.sh            (uses the build tree in ./build; TELVANE_BUILD_DIR=... to change)
# TELVANE_DEMO_HTTP_PORT and TELVANE_DEMO_HTTPS_PORT choose other ports (the profile follows).
set -euo pipefail
cd "$(dirname "$0")/.."

build="${TELVANE_BUILD_DIR:-build}"
http_port="${TELVANE_DEMO_HTTP_PORT:-18080}"
https_port="${TELVANE_DEMO_HTTPS_PORT:-18443}"
base="https://127.0.0.1:$https_port"
server="$build/tools/package_server/telvane-package-server"
builder="$build/tools/package_builder/telvane-package-builder"
setup="$build/app/telvane-setup"
client_program="$build/tools/demo_client/TelvaneClient"
skin="$build/skins/default/skin.zip"
for program in "$server" "$builder" "$setup" "$client_program"; do
  if [[ ! -x "$program" ]]; then
    echo "$program is not built; run: scripts/build.sh default" >&2
    exit 1
  fi
done

work="$PWD/out/demo"
rm -rf "$work"
mkdir -p "$work/ca" "$work/www" "$work/client"

echo "== Making a throw-away certificate authority and a server certificate for 127.0.0.1"
ca="$work/ca"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 7 \
  -keyout "$ca/ca.key" -out "$ca/ca.pem" -subj "/CN=Telvane Demo CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout "$ca/server.key" -out "$ca/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n' \
  > "$ca/server.ext"
openssl x509 -req -in "$ca/server.csr" -CA "$ca/ca.pem" -CAkey "$ca/ca.key" -CAcreateserial \
  -days 7 -out "$ca/server.pem" -extfile "$ca/server.ext" 2>/dev/null

echo "== Making a throw-away package signing key (ECDSA P-256)"
openssl ecparam -name prime256v1 -genkey -noout -out "$ca/package-signing.pem" 2>/dev/null
chmod 600 "$ca/package-signing.pem"
package_key="$(openssl pkey -in "$ca/package-signing.pem" -pubout -outform DER | base64 -w0)"

echo "== Making a folder of demo client files in $work/client"
client="$work/client"
mkdir -p "$client/bin" "$client/data" "$client/docs"
cp "$client_program" "$client/TelvaneClient"
head -c 1500000 /dev/urandom > "$client/bin/libclient-core.so"
head -c 20000000 /dev/urandom > "$client/data/assets.pak"   # archive over 16 MiB: fetched in ranges
seq 1 200000 > "$client/data/levels.txt"                    # compresses well
printf 'Telvane demo client\n' > "$client/readme.txt"
printf '演示客户端说明\n' > "$client/docs/说明.txt"
: > "$client/data/empty.cfg"

echo "== Publishing it with the package builder into $work/www, signed (package version 1)"
"$builder" --source "$client" --output "$work/www" --base-url "$base/package/" \
  --threads 4 --chunked --signing-key "$ca/package-signing.pem" --package-version 1 --valid-days 7

# The default skin, served for the default application name in both environments.
for skins in "$work/www/skins/vorta" "$work/www/test/skins/vorta"; do
  mkdir -p "$skins" && cp "$skin" "$skins/skin.zip"
done

# The product's icon and second image, named by the application information's icon name.
mkdir -p "$work/www/images"
if command -v convert >/dev/null 2>&1; then
  convert -size 64x64 xc:'#2a6df4' -fill white -draw 'circle 32,32 32,12' \
    "$work/www/images/telvane.ico" 2>/dev/null || true
  convert -size 128x128 xc:'#2a6df4' "png:$work/www/images/telvane" 2>/dev/null || true
fi

# The services' answers: the dictionary pre-selects the agreement for "vorta", the application
# information names the product.
cat > "$work/dictionary.json" <<'EOF'
{"code":200,"data":[{"dictType":"setupconfig","dictName":"autoAgreeProtocol","dictValue":"[\"vorta\"]"}]}
EOF
cat > "$work/appinfo.json" <<'EOF'
{"status":200,"data":{"displayName":"Telvane Demo","iconName":"telvane"}}
EOF

# The installer and the server read the same profile: the compiled demo profile (its tokens
# among others) with the addresses on the demo's port and the demo CA over it.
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
  "config_host": "127.0.0.1:$https_port",
  "analytics_server_url": "$base/analytics",
  "web_address_1": "$base/web/agreement.html",
  "web_address_2": "$base/web/privacy.html",
  "ca_bundle": "$ca/ca.pem",
  "package_key_1": "$package_key"
}
EOF

echo "== Starting the package server on 127.0.0.1:$http_port (HTTP) and 127.0.0.1:$https_port (HTTPS)"
"$server" --root "$work/www" --http-port "$http_port" --https-port "$https_port" \
  --cert "$ca/server.pem" --key "$ca/server.key" --port-file "$work/server.port" \
  --profile "$work/profile.json" --dictionary "$work/dictionary.json" \
  --appinfo "$work/appinfo.json" > "$work/server.log" 2>&1 &
server_pid=$!
stop_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
}
trap stop_server EXIT
# The server writes its port file once it accepts connections.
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
cat "$work/server.port"

# The sandbox: machine-wide state, home, per-user folders and temporary files under out/demo.
sandbox_env=(
  "TELVANE_PROFILE=$work/profile.json"
  "TELVANE_SYSTEM_ROOT=$work/system"
  "HOME=$work/home"
  "XDG_CONFIG_HOME=$work/home/.config"
  "XDG_DATA_HOME=$work/home/.local/share"
  "XDG_STATE_HOME=$work/home/.local/state"
  "XDG_CACHE_HOME=$work/home/.cache"
  "XDG_RUNTIME_DIR=$work/runtime"
  "TMPDIR=$work/tmp"
)
mkdir -p "$work/system" "$work/home" "$work/tmp" "$work/runtime"
chmod 700 "$work/runtime" "$work/tmp"
switches=()
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  mode="with its window"
  # The display must stay reachable from the sandbox's home and runtime folder.
  if [[ -n "${WAYLAND_DISPLAY:-}" && "${WAYLAND_DISPLAY}" != /* && -n "${XDG_RUNTIME_DIR:-}" ]]; then
    sandbox_env+=("WAYLAND_DISPLAY=$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY")
  fi
  if [[ -z "${XAUTHORITY:-}" && -f "${HOME:-/nonexistent}/.Xauthority" ]]; then
    sandbox_env+=("XAUTHORITY=$HOME/.Xauthority")
  fi
else
  mode="silently (-slient; no display)"
  switches=(-slient)
  sandbox_env+=("TELVANE_HEADLESS=1")
fi

echo "== Running the installer $setup $mode"
if [[ ${#switches[@]} -eq 0 ]]; then
  echo "   (the agreement is pre-selected: click the install button)"
fi
{
  code=0
  env "${sandbox_env[@]}" "$setup" "${switches[@]}" 2>&1 || code=$?
  echo "$code" > "$work/setup.status"
} | tee "$work/setup.log"
status=$(cat "$work/setup.status")
echo "The installer ended with exit code $status (its output: $work/setup.log)."
if grep -q 'package signature refused' "$work/setup.log"; then
  echo "Signature: REFUSED ($(grep -m1 'package signature refused' "$work/setup.log"))"
else
  echo "Signature: the package's signature document was checked with the profile's key" \
    "and each file's SHA-256 with it (package version 1 and its issue time are recorded as PackageVersion and PackageIssued below)"
fi

install="$work/system/opt/Telvane/vorta"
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

control() { curl -s --max-time 10 "http://127.0.0.1:$http_port/__control/$1"; }

echo "== What the installer left behind"
if [[ -x "$install/TelvaneClient" ]]; then
  echo "Client:    $install/TelvaneClient"
elif [[ -e "$install/TelvaneClient" ]]; then
  echo "Client:    $install/TelvaneClient (NOT executable)"
else
  echo "Client:    not installed"
fi
made=$(cd "$install" 2>/dev/null && find . -path ./temp -prune -o -type f -print | sed 's|^\./||' |
  while IFS= read -r f; do [[ -e "$client/$f" ]] || echo "$f"; done | sort || true)
if [[ -n "$made" ]]; then
  echo "Other files the installer made in the install folder:"
  sed 's/^/  /' <<< "$made"
fi

launchers=$(find "$work/home" -name '*.desktop' 2>/dev/null | sort || true)
if [[ -n "$launchers" ]]; then
  while IFS= read -r launcher; do
    echo "Launcher:  $launcher"
    sed 's/^/  /' "$launcher"
  done <<< "$launchers"
else
  echo "Launcher:  none on the desktop ($work/home/Desktop)"
fi

registry="$work/system/var/lib/telvane/registry.db"
if [[ ! -f "$registry" ]]; then
  echo "Registry:  no machine-wide entries ($registry does not exist)"
elif ! command -v sqlite3 >/dev/null 2>&1; then
  echo "Registry:  $registry (install sqlite3 to list its entries)"
else
  count=$(sqlite3 "$registry" 'SELECT count(*) FROM reg_values;')
  echo "Registry:  $registry, $count values:"
  sqlite3 -separator ' ' "$registry" "
    SELECT CASE root WHEN 0 THEN 'HKCR' WHEN 1 THEN 'HKLM' ELSE 'HKCU' END || '\\' || path,
           '[' || CASE WHEN name = '' THEN '(default)' ELSE name END || ']',
           '=', CASE WHEN type IN (1, 2) THEN quote(rtrim(CAST(data AS TEXT), char(0)))
                     ELSE 'type ' || type || ', bytes ' || hex(data) END
    FROM reg_values ORDER BY root, path, folded_name;" | sed 's/^/  /'
fi

control "dictionary/requests" > "$work/dictionary-requests.json" || true
control "appinfo/requests" > "$work/appinfo-requests.json" || true
control "report/requests" > "$work/report-requests.json" || true
control "analytics/records?count=0&timeout_ms=0" > "$work/events.jsonl" || true
python3 - "$work" <<'EOF'
import json, sys
work = sys.argv[1]
try:
    asked = json.load(open(f"{work}/dictionary-requests.json"))
except (OSError, ValueError):
    asked = []
print(f"Setup dictionary requests: {len(asked)}, answered with "
      + (", ".join(str(r.get("status")) for r in asked) or "nothing"))
for name, title in (("appinfo", "Application information requests"),
                    ("report", "Install reports")):
    try:
        requests = json.load(open(f"{work}/{name}-requests.json"))["requests"]
    except (OSError, ValueError, KeyError):
        requests = []
    accepted = sum(1 for r in requests if r.get("accepted"))
    print(f"{title}: {len(requests)} received, {accepted} with a good signature"
          f" ({work}/{name}-requests.json)")
    if name == "report":
        for r in requests:
            print("  body: " + " ".join(r.get("body", "").split()))
events = []
for line in open(f"{work}/events.jsonl", encoding="utf-8", errors="replace"):
    try:
        record = json.loads(line)
        events += [e.get("#event_name", "?") for e in record.get("data", [])]
    except ValueError:
        pass
print(f"Analytics events: {len(events)} collected ({work}/events.jsonl)")
if events:
    print("  " + ", ".join(events))
EOF

# The installer starts the client last; give it a moment to write its line.
started="$install/client-started.txt"
for _ in $(seq 1 50); do
  [[ -s "$started" ]] && break
  sleep 0.1
done
if [[ -s "$started" ]]; then
  echo "Client started: yes - $(tail -n 1 "$started") ($started)"
else
  echo "Client started: no ($started was not written)"
fi

stop_server
trap - EXIT
echo
if [[ $status -eq 0 ]]; then
  echo "Demo finished: the installer downloaded the client package over HTTPS, installed and"
  echo "verified every file into $install."
else
  echo "Demo FAILED: the install did not complete (see the lines above, $work/setup.log and the"
  echo "server log $work/server.log)." >&2
fi
echo "Everything is under $work (published package: $work/www, server log: $work/server.log)."
exit "$status"
