#!/bin/bash
# Installs what building and testing both platforms needs on Debian 12.
# Quick when everything is already there.
set -euo pipefail

PACKAGES=(cmake ninja-build g++ make perl pkg-config libssl-dev openssl
  libncurses-dev g++-mingw-w64-i686 binutils-mingw-w64-i686
  mingw-w64-i686-dev wine wine32:i386 xvfb xauth gnutls-bin swaks curl
  libnet-ssleay-perl libio-socket-ssl-perl python3 tmux dpkg-dev clang-format stunnel4)

missing() {
  local p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  NEED_UPDATE=1
fi
MISSING=$(missing)
if [ -n "$MISSING" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $MISSING
elif [ -n "${NEED_UPDATE:-}" ]; then
  apt-get update -qq
fi
