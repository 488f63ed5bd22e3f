#!/bin/bash
# Builds a static OpenSSL for i686 Windows from Debian's own source package
# and caches it outside the build tree, keyed by the version. Prints the
# install prefix on its last line.
set -euo pipefail

CACHE_ROOT=${SECLAYER_CACHE:-/var/cache/seclayer}
SRC_LIST=/etc/apt/sources.list.d/debian-src.sources

# no-pinshared: libcrypto lives inside seclayer.dll, and a pinned module
# could never be unloaded, so a reload would never run shut-down and
# start-up again.
CONFIG="mingw no-shared no-tests no-pinshared"

# Reuse a complete build of the 3.0 series with this configuration.
for done in "$CACHE_ROOT"/openssl-mingw32-3.0.*/.complete; do
  if [ -f "$done" ] && [ "$(cat "$done")" = "$CONFIG" ]; then
    dirname "$done"
    exit 0
  fi
done

if [ ! -f "$SRC_LIST" ]; then
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$SRC_LIST"
  apt-get update -qq
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
# The archive may lack the .dsc of a version whose upstream tarball it has;
# only the upstream tarball is needed, so try the listed versions in turn.
installed=$(dpkg-query -W -f='${source:Version}' libssl-dev 2>/dev/null || true)
for v in $installed $(apt-cache showsrc openssl | sed -n 's/^Version: //p'); do
  apt-get source --download-only -qq "openssl=$v" >/dev/null 2>&1 || true
  ls openssl_3.0.*.orig.tar.gz >/dev/null 2>&1 && break
done
TARBALL=$(ls openssl_3.0.*.orig.tar.gz | head -1)
VERSION=${TARBALL#openssl_}
VERSION=${VERSION%.orig.tar.gz}
PREFIX="$CACHE_ROOT/openssl-mingw32-$VERSION"
tar xf "$TARBALL"
cd "openssl-$VERSION"
# shellcheck disable=SC2086
./Configure $CONFIG --cross-compile-prefix=i686-w64-mingw32- \
  --prefix="$PREFIX" --libdir=lib >&2
make -j"$(nproc)" build_libs >&2
rm -rf "$PREFIX"
make install_dev >&2
echo "$CONFIG" > "$PREFIX/.complete"
echo "$PREFIX"
