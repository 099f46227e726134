#!/usr/bin/env bash
# Runs the demo against the bundled local package server (grown as the installer grows).
set -euo pipefail
echo "The demo is not assembled yet." >&2
exit 1
