#!/usr/bin/env bash
# Cross-builds the Windows build's third-party libraries (static, Release) with mingw-w64 from
# Debian's own source packages, and caches one install prefix per architecture.
#
#   scripts/windows-deps.sh [x86_64|i686|all]      build what is missing (default: all)
#   scripts/windows-deps.sh --print-prefix ARCH    print the prefix of ARCH (fails if not built)
#
# Cache root: $TELVANE_WINDOWS_DEPS, else ${XDG_CACHE_HOME:-$HOME/.cache}/telvane/windows-deps.
# A prefix lives in <root>/<key>/<arch>; the key hashes the source package versions and this
# script, so a changed source or recipe gets a fresh prefix. Each prefix is built in a scratch
# folder and renamed into place only when whole.
set -euo pipefail

PACKAGES=(zlib xz-utils bzip2 libarchive curl tinyxml2 libjsoncpp libzip googletest)
JOBS=2
SCRIPT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
REPO_DIR="$(dirname "$SCRIPT_DIR")"
CACHE_ROOT="${TELVANE_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/telvane/windows-deps}"
SRC_DIR="$CACHE_ROOT/src"
DEB_SRC_LIST=/etc/apt/sources.list.d/telvane-deb-src.sources

say() { printf 'windows-deps: %s\n' "$*" >&2; }
die() { say "error: $*"; exit 1; }

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

usage() {
  sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

# --- source packages ----------------------------------------------------------------------

# Prints "package version" for the newest source version apt knows of each package (what
# apt-get source would fetch). One apt-cache call: resolving must stay quick for cached runs.
newest_sources() {
  local list pkg v best
  list="$(apt-cache showsrc --only-source "${PACKAGES[@]}" 2>/dev/null |
    awk '/^Package: /{p=$2} /^Version: /{print p, $2}')"
  for pkg in "${PACKAGES[@]}"; do
    best=""
    for v in $(awk -v p="$pkg" '$1 == p {print $2}' <<<"$list"); do
      if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best="$v"; fi
    done
    if [ -n "$best" ]; then printf '%s %s\n' "$pkg" "$best"; fi
  done
}

have_deb_src() {
  [ -n "$(apt-cache showsrc --only-source zlib 2>/dev/null | grep '^Version: ')" ]
}

# Adds a deb-src entry mirroring the machine's own Debian entries, then refreshes apt's lists.
enable_deb_src() {
  local tmp
  tmp="$(mktemp)"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -e 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/' \
      /etc/apt/sources.list.d/debian.sources >"$tmp"
    grep -q '^Types: deb-src$' "$tmp" || { rm -f "$tmp"; die "no 'Types: deb' entry in debian.sources"; }
  elif [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
    sed -n -e 's/^deb /deb-src /p' /etc/apt/sources.list >"$tmp"
    DEB_SRC_LIST=/etc/apt/sources.list.d/telvane-deb-src.list
  else
    rm -f "$tmp"
    die "cannot find the machine's Debian source list to derive a deb-src entry from"
  fi
  say "adding source entry $DEB_SRC_LIST (copy of the Debian entries with deb-src)"
  $SUDO install -m 0644 "$tmp" "$DEB_SRC_LIST"
  rm -f "$tmp"
  say "apt-get update"
  $SUDO apt-get update -qq
}

# Resolves each package to the .dsc used. When the candidate cannot be fetched (a mirror that
# lacks a point update), the release's version is used and remembered, so later runs are offline.
declare -A DSC
resolve_sources() {
  local pkg ver cand memo
  while read -r pkg ver; do
    cand="${pkg}_${ver#*:}.dsc"
    memo="$SRC_DIR/resolved-$cand"
    if [ -f "$memo" ]; then DSC[$pkg]="$(cat "$memo")"; else DSC[$pkg]="$cand"; fi
  done < <(newest_sources)
  for pkg in "${PACKAGES[@]}"; do
    [ -n "${DSC[$pkg]:-}" ] || die "apt knows no source package '$pkg'"
  done
}

fetch_sources() {
  local pkg dsc codename rel
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  mkdir -p "$SRC_DIR"
  for pkg in "${PACKAGES[@]}"; do
    dsc="${DSC[$pkg]}"
    [ -f "$SRC_DIR/$dsc" ] && continue
    say "downloading source package $pkg ($dsc)"
    if (cd "$SRC_DIR" && apt-get source --download-only -qq "$pkg" >"$SRC_DIR/fetch-$pkg.log" 2>&1); then
      continue
    fi
    [ -n "$codename" ] || die "could not download $pkg (see $SRC_DIR/fetch-$pkg.log)"
    say "the mirror does not serve $dsc; falling back to the $codename release of $pkg"
    rel="$(apt-get source --print-uris "$pkg/$codename" 2>/dev/null | awk '$2 ~ /\.dsc$/ { print $2; exit }')"
    (cd "$SRC_DIR" && apt-get source --download-only -qq "$pkg/$codename" >>"$SRC_DIR/fetch-$pkg.log" 2>&1) ||
      die "could not download $pkg (see $SRC_DIR/fetch-$pkg.log)"
    [ -f "$SRC_DIR/$rel" ] || die "download of $pkg gave no $rel (see $SRC_DIR/fetch-$pkg.log)"
    printf '%s\n' "$rel" >"$SRC_DIR/resolved-$dsc.tmp" && mv "$SRC_DIR/resolved-$dsc.tmp" "$SRC_DIR/resolved-$dsc"
    DSC[$pkg]="$rel"
  done
}

# The key changes with any source version, this script or the toolchain files it builds with.
cache_key() {
  {
    for pkg in "${PACKAGES[@]}"; do printf '%s %s\n' "$pkg" "${DSC[$pkg]}"; done
    cat "$0" "$REPO_DIR"/cmake/toolchains/*.cmake
  } | sha256sum | cut -c1-16
}

# --- builds -------------------------------------------------------------------------------

ARCH="" HOST="" PREFIX="" WORK="" LOG_DIR=""

unpack() { # unpack PACKAGE -> prints the source folder
  local dsc="${DSC[$1]}" dir="$WORK/src-$1"
  rm -rf "$dir"
  dpkg-source -x "$SRC_DIR/$dsc" "$dir" >"$WORK/unpack-$1.log" 2>&1 || {
    cat "$WORK/unpack-$1.log" >&2
    return 1
  }
  printf '%s\n' "$dir"
}

cmake_build() { # cmake_build NAME SOURCE_DIR [cmake args...]
  local name="$1" src="$2"
  shift 2
  cmake -S "$src" -B "$WORK/build-$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$REPO_DIR/cmake/toolchains/mingw-$ARCH.cmake" \
    -DTELVANE_WINDOWS_DEPS_PREFIX="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF -DCMAKE_CROSSCOMPILING_EMULATOR= \
    -DCMAKE_C_FLAGS="-DBZ_EXPORT -DLZMA_API_STATIC" \
    "$@"
  cmake --build "$WORK/build-$name" -j "$JOBS"
  cmake --install "$WORK/build-$name"
}

write_pc() { # write_pc NAME VERSION LIBS [CFLAGS]
  mkdir -p "$PREFIX/lib/pkgconfig"
  cat >"$PREFIX/lib/pkgconfig/$1.pc" <<EOF
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $1
Description: $1 (static, mingw-w64)
Version: $2
Libs: -L\${libdir} $3
Cflags: -I\${includedir} ${4:-}
EOF
}

build_zlib() {
  local src
  src="$(unpack zlib)"
  # Only the static library; zlib's CMake calls it zlibstatic on Windows, installed as libz.a.
  cmake -S "$src" -B "$WORK/build-zlib" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$REPO_DIR/cmake/toolchains/mingw-$ARCH.cmake" \
    -DTELVANE_WINDOWS_DEPS_PREFIX="$PREFIX" -DCMAKE_BUILD_TYPE=Release
  cmake --build "$WORK/build-zlib" -j "$JOBS" --target zlibstatic
  mkdir -p "$PREFIX/include" "$PREFIX/lib"
  cp "$src/zlib.h" "$WORK/build-zlib/zconf.h" "$PREFIX/include/"
  cp "$WORK/build-zlib/libzlibstatic.a" "$PREFIX/lib/libz.a"
  write_pc zlib "$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$src/zlib.h")" -lz
}

build_xz() {
  local src
  src="$(unpack xz-utils)"
  mkdir -p "$WORK/build-xz"
  (cd "$WORK/build-xz" &&
    "$src/configure" --host="$HOST" --prefix="$PREFIX" CC="$HOST-gcc-posix" \
      --enable-static --disable-shared --disable-xz --disable-xzdec --disable-lzmadec \
      --disable-lzmainfo --disable-lzma-links --disable-scripts --disable-doc --disable-nls &&
    make -C src/liblzma -j "$JOBS" && make -C src/liblzma install)
}

build_bzip2() {
  local src
  src="$(unpack bzip2)"
  # Its own Makefile builds the static library; BZ_EXPORT gives plain (not DLL-loaded) symbols.
  make -C "$src" -j "$JOBS" libbz2.a CC="$HOST-gcc-posix" AR="$HOST-ar" RANLIB="$HOST-ranlib" \
    CFLAGS="-O2 -D_FILE_OFFSET_BITS=64 -DBZ_EXPORT -Wall"
  mkdir -p "$PREFIX/include" "$PREFIX/lib"
  cp "$src/bzlib.h" "$PREFIX/include/"
  cp "$src/libbz2.a" "$PREFIX/lib/"
  write_pc bzip2 1.0.8 -lbz2 -DBZ_EXPORT
}

build_libarchive() {
  local src b
  src="$(unpack libarchive)"
  b="$WORK/build-libarchive"
  # ZLIB_WINAPI is probed by running a program (no emulator here); our zlib is built without it.
  cmake -S "$src" -B "$b" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$REPO_DIR/cmake/toolchains/mingw-$ARCH.cmake" \
    -DTELVANE_WINDOWS_DEPS_PREFIX="$PREFIX" -DCMAKE_CROSSCOMPILING_EMULATOR= \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_C_FLAGS="-DBZ_EXPORT -DLZMA_API_STATIC" \
    -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF -DENABLE_CNG=OFF \
    -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_ZSTD=OFF -DENABLE_LZ4=OFF -DENABLE_LZO=OFF \
    -DENABLE_LIBB2=OFF -DENABLE_ICONV=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF \
    -DENABLE_LZMA=ON -DENABLE_BZip2=ON -DENABLE_ZLIB=ON \
    -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_TEST=OFF \
    -DPOSIX_REGEX_LIB=NONE -DZLIB_WINAPI_EXITCODE=1 -DZLIB_WINAPI_EXITCODE__TRYRUN_OUTPUT=
  # Its CMake always builds the DLL as well; build and install only the static library.
  cmake --build "$b" -j "$JOBS" --target archive_static
  mkdir -p "$PREFIX/include" "$PREFIX/lib/pkgconfig"
  cp "$src/libarchive/archive.h" "$src/libarchive/archive_entry.h" "$PREFIX/include/"
  cp "$b/libarchive/libarchive_static.a" "$PREFIX/lib/"
  sed -e 's/-larchive/-larchive_static/' -e 's/^Cflags: \(.*\)$/Cflags: \1 -DLIBARCHIVE_STATIC/' \
    "$b/build/pkgconfig/libarchive.pc" >"$PREFIX/lib/pkgconfig/libarchive.pc"
}

build_curl() {
  local src
  src="$(unpack curl)"
  cmake_build curl "$src" \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DCURL_DISABLE_LDAP=ON -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_LIBPSL=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DENABLE_UNICODE=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON
}

build_tinyxml2() {
  cmake_build tinyxml2 "$(unpack tinyxml2)" -Dtinyxml2_BUILD_TESTING=OFF -DBUILD_TESTING=OFF
}

build_jsoncpp() {
  cmake_build jsoncpp "$(unpack libjsoncpp)" \
    -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF -DJSONCPP_WITH_EXAMPLE=OFF \
    -DBUILD_STATIC_LIBS=ON -DBUILD_SHARED_LIBS=OFF -DBUILD_OBJECT_LIBS=OFF
}

build_libzip() {
  cmake_build libzip "$(unpack libzip)" \
    -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_BZIP2=ON -DENABLE_LZMA=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
}

build_googletest() {
  cmake_build googletest "$(unpack googletest)" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF
}

LIBS=(zlib xz bzip2 libarchive curl tinyxml2 jsoncpp libzip googletest)

build_arch() { # build_arch ARCH KEY
  ARCH="$1"
  local key="$2" final="$CACHE_ROOT/$2/$1" lib start t0
  HOST="$ARCH-w64-mingw32"
  if [ -d "$final" ]; then
    say "$ARCH: cached, prefix $final"
    return 0
  fi
  mkdir -p "$CACHE_ROOT/$key"
  WORK="$(mktemp -d "$CACHE_ROOT/$key/.work-$ARCH.XXXXXX")"
  PREFIX="$WORK/prefix"
  LOG_DIR="$CACHE_ROOT/logs/$key/$ARCH"
  trap 'rm -rf "$WORK"; say "interrupted"; exit 130' INT TERM
  rm -rf "$LOG_DIR"
  mkdir -p "$PREFIX" "$LOG_DIR"
  start=$SECONDS
  for lib in "${LIBS[@]}"; do
    t0=$SECONDS
    say "$ARCH: building $lib (log: $LOG_DIR/$lib.log)"
    if ! ("build_$lib") >"$LOG_DIR/$lib.log" 2>&1; then
      say "$ARCH: FAILED to build $lib; log: $LOG_DIR/$lib.log (scratch left in $WORK)"
      tail -n 20 "$LOG_DIR/$lib.log" >&2
      exit 1
    fi
    say "$ARCH: $lib done in $((SECONDS - t0)) s"
  done
  # Installed package files name the scratch folder; point them at the final place.
  grep -rlF "$PREFIX" "$PREFIX/lib/pkgconfig" "$PREFIX/lib/cmake" 2>/dev/null |
    while IFS= read -r f; do sed -i "s|$PREFIX|$final|g" "$f"; done
  for pkg in "${PACKAGES[@]}"; do printf '%s\n' "${DSC[$pkg]}"; done >"$PREFIX/telvane-sources.txt"
  sync -f "$PREFIX" 2>/dev/null || true
  if ! mv -T "$PREFIX" "$final" 2>/dev/null; then
    [ -d "$final" ] || die "$ARCH: could not move the finished prefix into $final"
    say "$ARCH: another run finished this prefix first; keeping that one"
  fi
  trap - INT TERM
  rm -rf "$WORK"
  say "$ARCH: built in $((SECONDS - start)) s, prefix $final"
}

# --- main ---------------------------------------------------------------------------------

# Installs missing build tools from Debian, never upgrading what is already there.
check_tools() {
  local t pkgs=()
  declare -A pkg_of=([cmake]=cmake [ninja]=ninja-build [make]=make [dpkg-source]=dpkg-dev
    ["$1-w64-mingw32-gcc-posix"]=mingw-w64 ["$1-w64-mingw32-g++-posix"]=mingw-w64
    ["$1-w64-mingw32-ar"]=mingw-w64 ["$1-w64-mingw32-windres"]=mingw-w64)
  for t in "${!pkg_of[@]}"; do
    command -v "$t" >/dev/null || pkgs+=("${pkg_of[$t]}")
  done
  [ ${#pkgs[@]} -eq 0 ] && return 0
  say "installing build tools: ${pkgs[*]}"
  $SUDO apt-get install -y -qq --no-install-recommends --no-upgrade "${pkgs[@]}" ||
    die "could not install ${pkgs[*]}"
}

arch_list() {
  case "$1" in
    all) echo "x86_64 i686" ;;
    x86_64 | i686) echo "$1" ;;
    *) usage ;;
  esac
}

if [ "${1:-}" = "--print-prefix" ]; then
  [ $# -eq 2 ] || usage
  arch="$(arch_list "$2")"
  [ "$arch" = "$2" ] || usage
  have_deb_src || die "no source entry yet: run scripts/windows-deps.sh $2"
  resolve_sources
  prefix="$CACHE_ROOT/$(cache_key)/$arch"
  [ -d "$prefix" ] || die "no prefix for $arch yet: run scripts/windows-deps.sh $arch"
  printf '%s\n' "$prefix"
  exit 0
fi

[ $# -le 1 ] || usage
ARCHES="$(arch_list "${1:-all}")"
for a in $ARCHES; do check_tools "$a"; done
have_deb_src || enable_deb_src
have_deb_src || die "apt still knows no source packages after adding $DEB_SRC_LIST"
resolve_sources
KEY="$(cache_key)"
say "cache: $CACHE_ROOT/$KEY"
todo=""
for a in $ARCHES; do [ -d "$CACHE_ROOT/$KEY/$a" ] || todo=1; done
if [ -n "$todo" ]; then
  fetch_sources
  KEY="$(cache_key)"
fi
for a in $ARCHES; do build_arch "$a" "$KEY"; done
