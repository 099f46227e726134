#!/usr/bin/env bash
# On a fresh Debian 12 machine: installs the dependencies, builds the installer and its tools, and
# runs the installer program against the bundled local package server in a sandbox under out/demo
# (scripts/run-demo.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default
exec scripts/run-demo.sh
