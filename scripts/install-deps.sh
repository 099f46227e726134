#!/usr/bin/env bash
# Installs everything the installer, its tools and its tests need on Debian 12.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build pkg-config ca-certificates \
  libcurl4-openssl-dev libssl-dev zlib1g-dev libjsoncpp-dev libtinyxml2-dev libzip-dev \
  libarchive-dev libsqlite3-dev sqlite3 libgtk-3-dev uuid-dev libcpp-httplib-dev \
  libx11-dev libxdamage-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  nginx-light 7zip libarchive-tools openssl curl aria2 zip unzip \
  xvfb xauth xdotool x11-apps imagemagick fonts-wqy-microhei \
  mingw-w64 binutils-mingw-w64-i686 \
  python3 procps iproute2 desktop-file-utils \
  clang-14 libclang-rt-14-dev llvm-14
# The Windows build: mingw-w64 (above) compiles, scripts/windows-deps.sh builds the libraries
# from Debian's source packages (dpkg-dev unpacks them), wine64 runs the 64-bit tests and Wine's
# 32-bit loader (wine32 from the i386 architecture) the shipped 32-bit build's tests. Wine's CNG
# takes elliptic-curve signatures from GnuTLS, which Wine only recommends.
$SUDO apt-get install -y --no-install-recommends --no-upgrade \
  dpkg-dev make wine64 libgnutls30
if ! dpkg-query -W -f '${Status}' wine32:i386 2>/dev/null | grep -q 'ok installed'; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends --no-upgrade wine32:i386 libgnutls30:i386
fi
