#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the fuzzers and the
# benchmarks need: the i386 architecture, multilib, the i386 -dev packages,
# mingw-w64, Wine, clang and the peer tools used as oracles.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake ninja-build pkg-config git \
  gcc-multilib g++-multilib \
  libc6-dev:i386 libc6-dbg:i386 \
  libpng-dev:i386 zlib1g-dev:i386 libimagequant-dev:i386 libbenchmark-dev:i386 \
  libstb-dev googletest \
  g++-mingw-w64-i686 binutils-mingw-w64-i686 \
  wine wine32:i386 \
  clang clang-format clang-tidy libclang-rt-14-dev llvm \
  valgrind \
  python3 python3-pil imagemagick icoutils
