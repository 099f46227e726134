#!/usr/bin/env bash
# Runs the demo against the bundled local package server: makes a throw-away CA, a folder of demo
# client files, publishes them with telvane-package-builder (7z archives, manifest, download
# configuration) and writes a deployment profile under out/demo, starts the package server on
# 127.0.0.1 (ports 18080 and 18443, as in profiles/demo.json), installs the package with the setup
# engine (telvane-engine-demo: download into memory, write, extract, verify) into
# out/demo/install, compares the installed files with the originals, then stops the server.
#   scripts/run-demo.sh            (uses the build tree in ./build; TELVANE_BUILD_DIR=... to change)
set -euo pipefail
cd "$(dirname "$0")/.."

build="${TELVANE_BUILD_DIR:-build}"
server="$build/tools/package_server/telvane-package-server"
builder="$build/tools/package_builder/telvane-package-builder"
demo="$build/tools/engine_demo/telvane-engine-demo"
if [[ ! -x "$server" || ! -x "$builder" || ! -x "$demo" ]]; then
  echo "The demo programs are not built; run: scripts/build.sh default" >&2
  exit 1
fi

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

echo "== Making a folder of demo client files in $work/client"
client="$work/client"
mkdir -p "$client/bin" "$client/data" "$client/docs"
printf '#!/bin/sh\necho "Telvane demo client"\n' > "$client/bin/telvane-client"
chmod +x "$client/bin/telvane-client"
head -c 1500000 /dev/urandom > "$client/bin/libclient-core.so"
head -c 20000000 /dev/urandom > "$client/data/assets.pak"   # archive over 16 MiB: fetched in ranges
seq 1 200000 > "$client/data/levels.txt"                    # compresses well
printf 'Telvane demo client\n' > "$client/readme.txt"
printf '演示客户端说明\n' > "$client/docs/说明.txt"
: > "$client/data/empty.cfg"

echo "== Publishing it with the package builder into $work/www"
"$builder" --source "$client" --output "$work/www" --base-url "https://127.0.0.1:18443/package/" \
  --threads 4 --chunked

# The default skin, served for the default application name in both environments.
for skins in "$work/www/skins/vorta" "$work/www/test/skins/vorta"; do
  mkdir -p "$skins" && cp "$build/skins/default/skin.zip" "$skins/skin.zip"
done

# The demo trusts only the demo CA and finds the package through its profile.
cat > "$work/profile.json" <<EOF
{
  "manifest_base_url": "https://127.0.0.1:18443/package/",
  "manifest_path": "manifest.xml",
  "config_host": "127.0.0.1:18443",
  "ca_bundle": "$ca/ca.pem"
}
EOF

echo "== Starting the package server on 127.0.0.1:18080 (HTTP) and 127.0.0.1:18443 (HTTPS)"
"$server" --root "$work/www" --http-port 18080 --https-port 18443 \
  --cert "$ca/server.pem" --key "$ca/server.key" --port-file "$work/server.port" \
  > "$work/server.log" 2>&1 &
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
    echo "The package server did not start (are ports 18080/18443 free?):" >&2
    cat "$work/server.log" >&2
    exit 1
  fi
  sleep 0.1
done
[[ -s "$work/server.port" ]] || { echo "The package server did not come up." >&2; exit 1; }
cat "$work/server.port"

echo "== Installing the package with the setup engine into $work/install"
status=0
TELVANE_PROFILE="$work/profile.json" "$demo" "$work/install" || status=$?

echo "== Comparing the installed files with the originals"
while IFS= read -r -d '' file; do
  relative="${file#"$client"/}"
  if cmp -s "$file" "$work/install/$relative"; then
    echo "  same: $relative"
  else
    echo "  DIFFERENT or missing: $relative"
    status=1
  fi
done < <(find "$client" -type f -print0 | sort -z)

stop_server
trap - EXIT
if [[ $status -eq 0 ]]; then
  echo "Demo finished: the client files were published as 7z archives, downloaded over HTTPS,"
  echo "extracted and verified (MD5 against the manifest, and byte for byte against the originals)."
  echo "  installed files:  $work/install   (staged archives in $work/install/temp)"
  echo "  published package: $work/www"
  echo "Server log: $work/server.log"
else
  echo "Demo FAILED (see the lines above; server log: $work/server.log)" >&2
fi
exit "$status"
