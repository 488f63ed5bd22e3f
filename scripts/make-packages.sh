#!/bin/bash
# The packages an administrator installs into a host's directory, built
# from release trees without the tests, into build/packages:
#   seclayer-VERSION-linux-ARCH.tar.gz   (POSIX: build/package-posix)
#   seclayer-VERSION-win32.zip           (Win32: build/package-win32)
# Installs what each needs first (the Win32 one: the MinGW cross compiler
# and the cached Win32 OpenSSL).
# usage: make-packages.sh [posix|win32]   (both without an argument)
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
WHICH=${1:-both}
case "$WHICH" in
  posix|win32|both) ;;
  *) echo "usage: $0 [posix|win32]" >&2; exit 2 ;;
esac

package() {
    local tree=build/package-$1
    shift
    cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSECLAYER_BUILD_TESTS=OFF "$@" >/dev/null
    cmake --build "$tree" -j "$JOBS"
    cmake --build "$tree" --target package
    mkdir -p build/packages
    cp "$tree"/package/seclayer-* build/packages/
}

if [ "$WHICH" != win32 ]; then
    bash scripts/install-deps.sh main
    package posix
fi
if [ "$WHICH" != posix ]; then
    bash scripts/install-deps.sh
    OPENSSL_WIN32=$(bash scripts/build-openssl-win32.sh | tail -1)
    package win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw32.cmake \
        -DSECLAYER_OPENSSL_WIN32="$OPENSSL_WIN32"
fi
ls -l build/packages
