#!/usr/bin/env bash
# On a fresh Debian 12 machine: installs the dependencies, builds the installer and its tools, and
# runs the demo install against the bundled local package server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default
exec scripts/run-demo.sh
