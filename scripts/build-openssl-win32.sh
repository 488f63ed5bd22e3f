#!/bin/bash
# Builds a static OpenSSL for i686 Windows from Debian's own source package
# and caches it outside the build tree, keyed by the version and the
# configuration. Prints the install prefix on its last line. A run that
# failed or was interrupted at any point leaves nothing that a rerun trips on.
set -euo pipefail

CACHE_ROOT=${SECLAYER_CACHE:-/var/cache/seclayer}
SCRIPTS=$(cd "$(dirname "$0")" && pwd)
APT_DIR=/etc/apt
SRC_SOURCES=$APT_DIR/sources.list.d/debian-src.sources
SRC_LIST=$APT_DIR/sources.list.d/debian-src.list

# no-pinshared: libcrypto lives inside seclayer.dll, and a pinned module
# could never be unloaded, so a reload would never run shut-down and
# start-up again.
CONFIG="mingw no-shared no-tests no-pinshared"
# The folders compiled into the library, where OpenSSL looks for
# openssl.cnf, engines and providers. Left at their defaults they would name
# this cache's path, a folder on the current drive that any local user may
# create; C:\Program Files is writable by administrators only. Windows takes
# forward slashes, which pass make's recipes and C strings unescaped.
SSL_DIR="C:/Program Files/Common Files/SSL"
DIRS=("OPENSSLDIR=$SSL_DIR" "ENGINESDIR=$SSL_DIR/engines-3" "MODULESDIR=$SSL_DIR/ossl-modules")
DESCRIPTION="$CONFIG ${DIRS[*]}"
KEY=$(printf '%s' "$DESCRIPTION" | sha256sum | cut -c1-8)

complete_build() {
  local done
  for done in "$CACHE_ROOT"/openssl-mingw32-3.0.*-"$KEY"/.complete; do
    if [ -f "$done" ] && [ "$(cat "$done")" = "$DESCRIPTION" ]; then
      dirname "$done"
      return 0
    fi
  done
  return 1
}

complete_build && exit 0
mkdir -p "$CACHE_ROOT"
# One build at a time; a run that waited here finds the other's result.
exec 9>"$CACHE_ROOT/.openssl-mingw32.lock"
flock 9
complete_build && exit 0
# Temporary entries of a run that was killed before it could remove them.
rm -f "$APT_DIR"/.debian-src.sources.?????? "$APT_DIR"/.debian-src.list.??????

WORK=$(mktemp -d)
TMP_SOURCES=
TMP_LIST=
trap 'rm -rf "$WORK" $TMP_SOURCES $TMP_LIST' EXIT

source_known() {
  apt-cache showsrc openssl 2>/dev/null | grep -q '^Version: 3\.0\.'
}

# deb-src twins of every deb entry the machine has. Each file is written
# beside its place and renamed into it only when complete.
add_source_entries() {
  TMP_SOURCES=$(mktemp "$APT_DIR/.debian-src.sources.XXXXXX")
  TMP_LIST=$(mktemp "$APT_DIR/.debian-src.list.XXXXXX")
  bash "$SCRIPTS/deb-src-entries.sh" sources "$APT_DIR" >"$TMP_SOURCES" || return 1
  bash "$SCRIPTS/deb-src-entries.sh" list "$APT_DIR" >"$TMP_LIST" || return 1
  if [ ! -s "$TMP_SOURCES" ] && [ ! -s "$TMP_LIST" ]; then
    echo "build-openssl-win32: apt has no deb entry to take a deb-src entry from" >&2
    return 1
  fi
  chmod 644 "$TMP_SOURCES" "$TMP_LIST"
  rm -f "$SRC_SOURCES" "$SRC_LIST"
  if [ -s "$TMP_SOURCES" ]; then mv "$TMP_SOURCES" "$SRC_SOURCES"; fi
  if [ -s "$TMP_LIST" ]; then mv "$TMP_LIST" "$SRC_LIST"; fi
  ADDED=1
  apt-get update -qq || true
}

remove_source_entries() {
  if [ -n "${ADDED:-}" ]; then
    rm -f "$SRC_SOURCES" "$SRC_LIST"
    apt-get update -qq || true
  fi
}

ADDED=
source_known || add_source_entries

cd "$WORK"
# The archive may lack the .dsc of a version whose upstream tarball it has;
# only the upstream tarball is needed, so try the listed versions in turn.
installed=$(dpkg-query -W -f='${source:Version}' libssl-dev 2>/dev/null || true)
for v in $installed $(apt-cache showsrc openssl 2>/dev/null | sed -n 's/^Version: //p'); do
  apt-get source --download-only -qq "openssl=$v" >/dev/null 2>&1 || true
  ls openssl_3.0.*.orig.tar.gz >/dev/null 2>&1 && break
done
if ! ls openssl_3.0.*.orig.tar.gz >/dev/null 2>&1; then
  echo "build-openssl-win32: could not download the openssl 3.0 source package" >&2
  remove_source_entries
  exit 1
fi
TARBALL=$(ls openssl_3.0.*.orig.tar.gz | head -1)
VERSION=${TARBALL#openssl_}
VERSION=${VERSION%.orig.tar.gz}
PREFIX="$CACHE_ROOT/openssl-mingw32-$VERSION-$KEY"
tar xf "$TARBALL"
cd "openssl-$VERSION"
# Configure runs on Linux, where a drive-letter path counts as relative and
# would be put under --prefix, so the folders are given to make instead.
# shellcheck disable=SC2086
./Configure $CONFIG --cross-compile-prefix=i686-w64-mingw32- \
  --prefix="$PREFIX" --libdir=lib >&2
make -j"${JOBS:-$(nproc)}" "${DIRS[@]}" build_libs >&2
rm -rf "$PREFIX"
make "${DIRS[@]}" install_dev >&2
echo "$DESCRIPTION" >"$PREFIX/.complete"
echo "$PREFIX"
