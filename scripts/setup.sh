#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the fuzzers and the
# benchmarks need: the i386 architecture, multilib, the i386 -dev packages,
# mingw-w64, Wine, clang and the peer tools used as oracles; then the Debian
# source packages of libpng and libimagequant, which the Windows build
# cross-compiles (cmake/third-party.cmake), into third_party/sources/.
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
  libstb-dev nlohmann-json3-dev googletest \
  g++-mingw-w64-i686 binutils-mingw-w64-i686 libz-mingw-w64-dev \
  wine wine32:i386 \
  clang clang-format clang-tidy libclang-rt-14-dev llvm dpkg-dev \
  valgrind time \
  python3 python3-pil imagemagick icoutils python3-gi gir1.2-gdkpixbuf-2.0

# The release's source packages: a deb-src entry for its main component beside
# the machine's own Debian entry, from the same archive and signed by the same
# archive keyring. (The security archive's sources are not reachable here.)
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  wanted="$(awk -v RS= -v keyring="$keyring" '!/security/ {
      n = split($0, lines, "\n")
      for (i = 1; i <= n; i++) {
        if (lines[i] ~ /^Types:/) print "Types: deb-src"
        else if (lines[i] ~ /^Components:/) print "Components: main"
        else if (lines[i] ~ /^Signed-By:/) print "Signed-By: " keyring
        else if (lines[i] !~ /^#/) print lines[i]
      }
      exit
    }' /etc/apt/sources.list.d/debian.sources)"
  source_list=/etc/apt/sources.list.d/dibflt-sources.sources
else
  wanted="$(grep -v security /etc/apt/sources.list |
    sed -n -E "s|^deb (\[[^]]*\] )?([a-z]+://[^ ]+) ([^ ]+) .*|deb-src [signed-by=$keyring] \\2 \\3 main|p" | head -n 1)"
  source_list=/etc/apt/sources.list.d/dibflt-sources.list
fi
if [ -z "$wanted" ]; then
  echo "setup.sh: no Debian entry in the apt sources to add deb-src entries beside" >&2
  exit 1
fi
if [ "$(cat "$source_list" 2>/dev/null)" != "$wanted" ]; then
  printf '%s\n' "$wanted" | $SUDO tee "$source_list" >/dev/null
  $SUDO apt-get update -qq
fi

# The source packages themselves (the .dsc, the upstream tarball and the
# Debian tarball), downloaded once into a folder outside every build tree; a
# newer Debian revision replaces the one there.
sources_dir="$(cd "$(dirname "$0")/.." && pwd)/third_party/sources"
mkdir -p "$sources_dir"
for package in libpng1.6 libimagequant; do
  version="$(apt-cache showsrc --only-source "$package" | awk '/^Version:/ {print $2}' | sort -V | tail -n 1)"
  if [ -z "$version" ]; then
    echo "setup.sh: apt knows no source package $package" >&2
    exit 1
  fi
  if [ ! -f "$sources_dir/${package}_${version#*:}.dsc" ]; then
    rm -rf "$sources_dir/.download"
    mkdir "$sources_dir/.download"
    (cd "$sources_dir/.download" && apt-get source --download-only -qq "$package=$version")
    rm -f "$sources_dir/${package}_"*
    mv "$sources_dir/.download/"* "$sources_dir/"
    rmdir "$sources_dir/.download"
  fi
done
