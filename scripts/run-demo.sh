#!/usr/bin/env bash
# Runs the demo against the bundled local package server: makes a throw-away CA, a demo package
# and a deployment profile under out/demo, starts the package server on 127.0.0.1 (ports 18080 and
# 18443, as in profiles/demo.json), downloads the package into memory with telvane-demo, writes it
# out and checks it, then stops the server.
#   scripts/run-demo.sh            (uses the build tree in ./build; TELVANE_BUILD_DIR=... to change)
set -euo pipefail
cd "$(dirname "$0")/.."

build="${TELVANE_BUILD_DIR:-build}"
server="$build/tools/package_server/telvane-package-server"
demo="$build/tools/demo/telvane-demo"
if [[ ! -x "$server" || ! -x "$demo" ]]; then
  echo "The demo programs are not built; run: scripts/build.sh default" >&2
  exit 1
fi

work="$PWD/out/demo"
rm -rf "$work"
mkdir -p "$work/ca" "$work/www/package" "$work/installed"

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

echo "== Making the demo package in $work/www/package"
package="$work/www/package"
head -c 1500000 /dev/urandom > "$package/client-core.7z"
head -c 20000000 /dev/urandom > "$package/client-data.7z"   # over 16 MiB: fetched in ranges
head -c 65536 /dev/urandom > "$package/launcher.7z"
printf 'Telvane demo package\n' > "$package/readme.txt"
: > "$package/index.txt"
for file in client-core.7z client-data.7z launcher.7z readme.txt; do
  size=$(stat -c %s "$package/$file")
  md5=$(md5sum "$package/$file" | cut -d' ' -f1)
  echo "$file $size $md5" >> "$package/index.txt"
done
cat "$package/index.txt"

# The demo trusts only the demo CA and finds the package through its profile.
cat > "$work/profile.json" <<EOF
{
  "manifest_base_url": "https://127.0.0.1:18443/package/",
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

echo "== Downloading the package into memory and writing it out"
status=0
TELVANE_PROFILE="$work/profile.json" "$demo" "$work/installed" || status=$?

echo "== Checking the written files against the package"
for file in client-core.7z client-data.7z launcher.7z readme.txt; do
  if cmp -s "$package/$file" "$work/installed/$file"; then
    echo "  same: $file"
  else
    echo "  DIFFERENT or missing: $file"
    status=1
  fi
done

stop_server
trap - EXIT
if [[ $status -eq 0 ]]; then
  echo "Demo finished: the package was downloaded over HTTPS into memory and written to"
  echo "  $work/installed"
  echo "Server log: $work/server.log"
else
  echo "Demo FAILED (see the lines above; server log: $work/server.log)" >&2
fi
exit "$status"
