#!/bin/bash
# Installs what building and testing both platforms needs on Debian 12; with
# the argument "main", only what the main job (module, sample host,
# certsetup) needs to build and run. Quick when everything is already there.
# usage: install-deps.sh [main]
set -euo pipefail

# The main job: a native release build without the tests.
MAIN_PACKAGES=(
  cmake
  g++
  libncurses-dev
  libssl-dev
  ninja-build
  openssl
  python3
)

# Everything else that the tests, the benchmarks and the Win32 build use.
TEST_PACKAGES=(
  binutils-mingw-w64-i686
  clang
  clang-format
  curl
  dpkg-dev
  fonts-wine
  g++-mingw-w64-i686
  gnutls-bin
  golang-go
  googletest
  imagemagick
  libbenchmark-dev
  libclang-rt-14-dev
  libio-socket-ssl-perl
  libnet-ssleay-perl
  libnss3-tools
  make
  mingw-w64-i686-dev
  perl
  pkg-config
  sslscan
  valgrind
  strace
  stunnel4
  swaks
  testssl.sh
  tmux
  wine
  wine32:i386
  xauth
  xdotool
  xvfb
)

case "${1:-}" in
  main) PACKAGES=("${MAIN_PACKAGES[@]}") ;;
  "") PACKAGES=("${MAIN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) echo "usage: $0 [main]" >&2; exit 2 ;;
esac

missing() {
  local p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

NEED_UPDATE=
# wine32 is an i386 package.
if [ -z "${1:-}" ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  NEED_UPDATE=1
fi
MISSING=$(missing)
if [ -n "$MISSING" ]; then
  export DEBIAN_FRONTEND=noninteractive
  # Finishes what an interrupted earlier install left unconfigured.
  dpkg --configure -a
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $MISSING
elif [ -n "$NEED_UPDATE" ]; then
  apt-get update -qq
fi
