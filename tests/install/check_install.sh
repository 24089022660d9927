#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks what it holds, then builds
# a host in C as C99 and C11, and as C++11 and C++20, against it, found with
# find_package and linked with the libraries by name, and runs them: directly
# on Linux, under Wine with the DLLs beside them on Windows. A C and a C++ host
# are also built with the flags pkg-config gives.
# Usage: check_install.sh BUILD_DIR SOURCE_DIR linux|windows CC CXX
set -euo pipefail
build="$(cd "$1" && pwd)" source="$(cd "$2" && pwd)" target="$3" cc="$4" cxx="$5"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d "$build/install-check.XXXXXX")"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

fail() { echo "FAIL $*"; exit 1; }
expect_file() { test -f "$prefix/$1" || fail "not installed: $1"; }

if [ "$target" = windows ]; then
  exe=.exe toolchain="$source/cmake/mingw-i686.cmake" target_flags=()
  export WINEPREFIX="${WINEPREFIX:-$build/wineprefix}"
  run() { (cd "$(dirname "$1")" && "$source/cmake/wine-run.sh" "./$(basename "$1")" "${@:2}"); }
  # The DLLs, with the import libraries a host links by name.
  installed=(bin/dibflt.dll bin/dibkrn.dll lib/libdibflt.dll.a lib/libdibkrn.dll.a)
  imports() { i686-w64-mingw32-objdump -p "$1" | sed -n 's/^\tDLL Name: //p'; }
  wanted_imports=(dibflt.dll dibkrn.dll)
else
  exe="" toolchain="$source/cmake/linux-i386.cmake" target_flags=(-m32)
  run() { (cd "$(dirname "$1")" && "./$(basename "$1")" "${@:2}"); }
  installed=(lib/libdibflt.so lib/libdibkrn.so)
  imports() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
  wanted_imports=(libdibflt.so libdibkrn.so)
fi

echo "== cmake --install"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }
for file in "${installed[@]}" include/dibflt/interface/{call_convention,dibflt,formats,language,records,result_codes}.h \
            include/dibflt/kernel/services.h include/dibflt/standin/host_services.h lib/cmake/dibflt/dibfltConfig.cmake lib/pkgconfig/dibflt.pc; do
  expect_file "$file"
done
# The filter's private state stays out of the installed headers.
if grep -rq g_serviceTable "$prefix/include"; then fail "installed headers declare the filter's services table"; fi
if [ -f "$build/dibtool$exe" ]; then
  expect_file "bin/dibtool$exe"
  run "$prefix/bin/dibtool$exe" --help >"$work/dibtool-help.log" || { cat "$work/dibtool-help.log"; fail "dibtool --help"; }
  echo "bin/dibtool$exe runs"
fi

echo "== cpack"
# The archive for users holds the installed tree, file for file, in one top folder.
cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" || { cat "$work/cpack.log"; exit 1; }
archive="$(find "$work/package" -maxdepth 1 -type f \( -name '*.zip' -o -name '*.tar.gz' \))"
if [ "$target" = windows ]; then
  case "$archive" in *-win32.zip) ;; *) fail "no ZIP from cpack: $archive" ;; esac
fi
mkdir -p "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$archive")
top="$(basename "${archive%.zip}")" top="${top%.tar.gz}"
diff <(cd "$prefix" && find . -type f | sort) <(cd "$work/unpacked/$top" && find . -type f | sort) ||
  fail "$(basename "$archive") and the installed tree differ"
echo "$(basename "$archive") holds the installed tree"

# Runs a host that must import both libraries by name, and answer 0.
check_host() {  # check_host PROGRAM LABEL
  local wanted
  for wanted in "${wanted_imports[@]}"; do
    imports "$1" | grep -qx "$wanted" || fail "$2 does not import $wanted by name"
  done
  run "$1" "$2" "sample-$2.bmp" || fail "$2"
}

echo "== find_package(dibflt)"
cmake -S "$here/consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$work/cmake-build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
if [ "$target" = windows ]; then cp "$prefix"/bin/*.dll "$work/cmake-build/"; fi
for host in c99 c11 cpp11 cpp20; do
  check_host "$work/cmake-build/host_$host$exe" "cmake-$host"
done

echo "== pkg-config dibflt"
flags="$(PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" pkg-config --cflags --libs dibflt)"
echo "pkg-config --cflags --libs dibflt: $flags"
mkdir -p "$work/pc-build"
if [ "$target" = windows ]; then
  cp "$prefix"/bin/*.dll "$work/pc-build/"
  # The C++ runtime inside the program, as the toolchain does; -static would also refuse the import libraries.
  cxx_runtime=(-static-libgcc -static-libstdc++ -Wl,-Bstatic -lwinpthread -Wl,-Bdynamic)
else
  flags="$flags -Wl,-rpath,$prefix/lib"
  cxx_runtime=()
fi
# shellcheck disable=SC2086
"$cc" "${target_flags[@]}" -std=c11 -Wall -Wextra -pedantic -Werror "$here/consumer/host.c" $flags \
  -o "$work/pc-build/host_c$exe"
# shellcheck disable=SC2086
"$cxx" "${target_flags[@]}" -std=c++17 -Wall -Wextra -pedantic -Werror "$here/consumer/host.cpp" $flags \
  "${cxx_runtime[@]}" -o "$work/pc-build/host_cpp$exe"
check_host "$work/pc-build/host_c$exe" pkg-config-c
check_host "$work/pc-build/host_cpp$exe" pkg-config-cpp

echo "== examples/ (describe, load, save)"
# The example host, built against the installed tree, writes each sample as a
# Windows bitmap of its depth: the same bytes as dibtool's conversion.
cmake -S "$source/examples" -B "$work/example-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release >"$work/example-configure.log" ||
  { cat "$work/example-configure.log"; exit 1; }
cmake --build "$work/example-build" >"$work/example-build.log" 2>&1 || { cat "$work/example-build.log"; exit 1; }
example="$work/example-build/describe_load_save$exe"
if [ "$target" = windows ]; then cp "$prefix"/bin/*.dll "$work/example-build/"; fi
mkdir -p "$work/samples"
/usr/bin/python3 "$source/scripts/make-samples.py" "$work/samples" >/dev/null
if [ "$target" = windows ]; then samples="Z:$work/samples"; else samples="$work/samples"; fi
for sample in sample.bmp sample.ico; do
  run "$example" "$samples/$sample" "$samples/$sample-example.bmp" >"$work/example.log" ||
    { cat "$work/example.log"; fail "describe_load_save $sample"; }
  grep -q "$sample-example.bmp: format 6, " "$work/example.log" || { cat "$work/example.log"; fail "example output"; }
  run "$prefix/bin/dibtool$exe" convert --format bmp "$samples/$sample" "$samples/$sample-tool.bmp" ||
    fail "dibtool convert $sample"
  cmp "$work/samples/$sample-example.bmp" "$work/samples/$sample-tool.bmp" ||
    fail "the example and dibtool wrote $sample differently"
  echo "describe_load_save $sample: $(tail -n 1 "$work/example.log")"
done
echo "installed tree consumed through find_package and pkg-config by C and C++ hosts"
