#!/usr/bin/env bash
# Installs the build into a temporary prefix, then builds and runs a small
# host against it twice: found with find_package, and with pkg-config.
# Usage: check_install.sh BUILD_DIR SOURCE_DIR CXX
set -euo pipefail
build="$1" source="$2" cxx="$3"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d "$build/install-check.XXXXXX")"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
for header in interface/call_convention.h interface/dibflt.h interface/formats.h interface/language.h interface/records.h \
              interface/result_codes.h kernel/services.h; do
  test -f "$prefix/include/dibflt/$header" || { echo "not installed: include/dibflt/$header"; exit 1; }
done
test -x "$prefix/bin/dibtool" || { echo "not installed: bin/dibtool"; exit 1; }
"$prefix/bin/dibtool" --help >/dev/null

echo "== find_package(dibflt)"
cmake -S "$here/consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_TOOLCHAIN_FILE="$source/cmake/linux-i386.cmake" -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$work/cmake-build" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
"$work/cmake-build/consumer" "$work/sample-cmake.bmp"

echo "== pkg-config dibflt"
libdir="$(dirname "$(find "$prefix" -name dibflt.pc)")"
flags="$(PKG_CONFIG_LIBDIR="$libdir" pkg-config --cflags --libs dibflt)"
echo "pkg-config --cflags --libs dibflt: $flags"
# shellcheck disable=SC2086
"$cxx" -m32 -std=c++20 "$here/consumer/consumer.cpp" $flags -Wl,-rpath,"$(dirname "$libdir")" -o "$work/consumer-pc"
"$work/consumer-pc" "$work/sample-pc.bmp"
echo "installed tree consumed through find_package and pkg-config"
