#!/usr/bin/env bash
# Makes the release packages (scripts/make-packages.sh) and uses each as a
# user would, from a fresh folder: the Windows ZIP in a fresh Wine prefix, the
# Linux tar.gz, the i386 Debian package installed with apt-get (and removed
# again). For each: the tool runs on the sample files, the example host builds
# against the package and runs, the binaries are stripped and their debug
# files are in the debug package. The MSVC import libraries bind the names an
# MSVC compiler emits to the DLLs' exports (llvm-readobj). The source package
# holds the source and the Debian source packages of the Windows build.
# Usage: check_packages.sh SOURCE_DIR LINUX_BUILD_DIR WINDOWS_BUILD_DIR WORK_DIR
set -euo pipefail
source="$(cd "$1" && pwd)" linux_build="$(cd "$2" && pwd)" windows_build="$(cd "$3" && pwd)"
work="$4"
rm -rf "$work"
mkdir -p "$work"
work="$(cd "$work" && pwd)"

fail() { echo "FAIL $*"; exit 1; }
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$windows_build/CMakeCache.txt")"

echo "== scripts/make-packages.sh"
bash "$source/scripts/make-packages.sh" --linux-build "$linux_build" --windows-build "$windows_build" \
  --output "$work/packages" >"$work/make-packages.log" 2>&1 || { cat "$work/make-packages.log"; exit 1; }
cat "$work/make-packages.log"
packages="$work/packages"
for file in "dibflt-$version-win32.zip" "dibflt-$version-win32-debug.zip" "dibflt-$version-linux-i386.tar.gz" \
            "dibflt-$version-linux-i386-debug.tar.gz" "dibflt_${version}_i386.deb" "dibflt-$version-source.tar.gz"; do
  test -s "$packages/$file" || fail "no package $file"
done

mkdir -p "$work/samples"
/usr/bin/python3 "$source/scripts/make-samples.py" "$work/samples" >/dev/null
unpack() {  # unpack ARCHIVE FOLDER
  mkdir -p "$2"
  (cd "$2" && cmake -E tar xf "$1")
}
# Every package carries the licences and the quick start at its top.
expect_top_files() {
  local file
  for file in LICENSE THIRD-PARTY-NOTICES QUICKSTART.md; do
    cmp -s "$1/$file" "$source/$file" || cmp -s "$1/$file" "$source/docs/quickstart.md" || fail "$1/$file"
  done
}
# The example host, built against an unpacked or installed tree.
build_example() {  # build_example PREFIX TOOLCHAIN BUILD_DIR
  cmake -S "$source/examples" -B "$3" -DCMAKE_PREFIX_PATH="$1" -DCMAKE_TOOLCHAIN_FILE="$2" \
    -DCMAKE_BUILD_TYPE=Release >"$3.log" 2>&1 || { cat "$3.log"; fail "configuring the example against $1"; }
  cmake --build "$3" >>"$3.log" 2>&1 || { cat "$3.log"; fail "building the example against $1"; }
}

echo "== the Windows ZIP, in a fresh Wine prefix"
unpack "$packages/dibflt-$version-win32.zip" "$work/Program Files"
win="$work/Program Files/dibflt-$version-win32"
unpack "$packages/dibflt-$version-win32-debug.zip" "$work/windows-debug"
expect_top_files "$win"
for binary in bin/dibflt.dll bin/dibkrn.dll bin/dibtool.exe; do
  if i686-w64-mingw32-objdump -h "$win/$binary" | grep -q '\.debug_'; then fail "$binary is not stripped"; fi
  i686-w64-mingw32-objdump -h "$work/windows-debug/dibflt-$version-win32-debug/$binary.debug" | grep -q '\.debug_info' ||
    fail "no debug information for $binary"
done
# Created once, with nothing of the build's prefix in it.
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all
wine_run() { (cd "$1" && "$source/cmake/wine-run.sh" "${@:2}"); }
samples="Z:$work/samples"
wine_run "$win/bin" ./dibtool.exe info "$samples/sample.bmp" "$samples/sample.ico" >"$work/win-info.log" ||
  { cat "$work/win-info.log"; fail "dibtool.exe info from the ZIP"; }
wine_run "$win/bin" ./dibtool.exe convert "$samples/sample.ico" "$samples/sample-win.png" ||
  fail "dibtool.exe convert from the ZIP"
grep -q "format       84" "$work/win-info.log" || { cat "$work/win-info.log"; fail "dibtool.exe info output"; }
build_example "$win" "$source/cmake/mingw-i686.cmake" "$work/win-example"
cp "$work/win-example/describe_load_save.exe" "$win/bin/"
wine_run "$win/bin" ./describe_load_save.exe "$samples/sample.bmp" "$samples/sample-win-example.bmp" ||
  fail "the example built against the ZIP"
echo "dibtool.exe and the example host run from the ZIP"

# The MSVC import libraries: for every name in the .def shipped beside them, the
# symbols an MSVC compiler references (_fltInfo@4, __imp__fltInfo@4), imported
# from the DLL by the name without decoration (fltInfo), as the DLL exports it.
for library in dibflt dibkrn; do
  listing="$(llvm-readobj "$win/lib/$library.lib")"
  names="$(sed -n 's/^[[:space:]]\{1,\}\([A-Za-z]\{1,\}@[0-9]\{1,\}\) @[0-9]\{1,\}.*/\1/p' "$win/lib/$library.def")"
  [ -n "$names" ] || fail "$library.def names nothing"
  count=0
  for name in $names; do
    record="$(grep -A4 "^Symbol: __imp__$name\$" <<<"$listing" | head -n 2)"
    grep -qx "Symbol: _$name" <<<"$record" || fail "$library.lib: no _$name beside __imp__$name"
    grep -B3 "^Symbol: __imp__$name\$" <<<"$listing" | grep -q '^Name type: undecorate' ||
      fail "$library.lib imports $name by its decorated name"
    grep -B4 "^Symbol: __imp__$name\$" <<<"$listing" | grep -q "^File: $library.dll" ||
      fail "$library.lib: $name not from $library.dll"
    count=$((count + 1))
  done
  for wanted in fltInfo@4 fltLoad@4 fltSave@4 fltDeletePage@4 krnFileOpen@12 krnBitmapWriteRow@16; do
    case "$wanted" in flt*) [ "$library" = dibflt ] || continue ;; krn*) [ "$library" = dibkrn ] || continue ;; esac
    grep -qx "Symbol: _$wanted" <<<"$listing" || fail "$library.lib lacks _$wanted"
  done
  echo "$library.lib: $count imports by undecorated name"
done

echo "== the Linux tar.gz"
unpack "$packages/dibflt-$version-linux-i386.tar.gz" "$work/linux"
linux="$work/linux/dibflt-$version-linux-i386"
unpack "$packages/dibflt-$version-linux-i386-debug.tar.gz" "$work/linux-debug"
expect_top_files "$linux"
for binary in lib/libdibflt.so lib/libdibkrn.so bin/dibtool; do
  if readelf -S "$linux/$binary" | grep -q '\.debug_info'; then fail "$binary is not stripped"; fi
  readelf -S "$work/linux-debug/dibflt-$version-linux-i386-debug/$binary.debug" | grep -q '\.debug_info' ||
    fail "no debug information for $binary"
  readelf --string-dump=.gnu_debuglink "$linux/$binary" | grep -q "$(basename "$binary").debug" ||
    fail "$binary names no debug file"
done
"$linux/bin/dibtool" info "$work/samples/sample.bmp" >/dev/null || fail "dibtool from the tar.gz"
"$linux/bin/dibtool" convert "$work/samples/sample.bmp" "$work/samples/sample-linux.png" ||
  fail "dibtool convert from the tar.gz"
build_example "$linux" "$source/cmake/linux-i386.cmake" "$work/linux-example"
"$work/linux-example/describe_load_save" "$work/samples/sample.ico" "$work/samples/sample-linux-example.bmp" \
  >/dev/null || fail "the example built against the tar.gz"
echo "dibtool and the example host run from the tar.gz"

echo "== the Debian package"
deb="$packages/dibflt_${version}_i386.deb"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for library in libimagequant0 libpng16-16 libc6 libstdc++6; do
  grep -q "$library" <<<"$depends" || fail "the package does not depend on $library"
done
[ "$(dpkg-deb -f "$deb" Architecture)" = i386 ] || fail "the package is not for i386"
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo -n"; fi
if ! $SUDO true 2>/dev/null; then
  echo "skipped installing the Debian package: neither root nor sudo without a password"
elif dpkg-query -W -f='${Status}' dibflt 2>/dev/null | grep -q 'install ok installed'; then
  fail "a dibflt package is installed already; the test installs and removes its own"
else
  # One installation at a time on this machine; apt waits for the dpkg lock.
  exec 9>/tmp/dibflt-package-test.lock
  flock 9
  apt_options=(-y -qq -o DPkg::Lock::Timeout=120)
  remove() { DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge "${apt_options[@]}" dibflt >/dev/null 2>&1 || true; }
  trap 'remove; rm -rf "$work/debian-example"' EXIT
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install "${apt_options[@]}" --no-install-recommends "$deb" \
    >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install $deb"; }
  /usr/bin/dibtool info "$work/samples/sample.ico" >/dev/null || fail "the installed dibtool"
  build_example /usr "$source/cmake/linux-i386.cmake" "$work/debian-example"
  "$work/debian-example/describe_load_save" "$work/samples/sample.bmp" "$work/samples/sample-deb-example.bmp" \
    >/dev/null || fail "the example built against the installed package"
  remove
  trap - EXIT
  [ ! -e /usr/bin/dibtool ] && [ ! -e /usr/lib/libdibflt.so ] || fail "apt-get purge dibflt left files behind"
  echo "installed with apt-get, used, and removed again"
fi

echo "== the source package"
tar -tzf "$packages/dibflt-$version-source.tar.gz" >"$work/source.list"
for file in CMakeLists.txt LICENSE THIRD-PARTY-NOTICES scripts/make-packages.sh interface/dibflt.h; do
  grep -qx "dibflt-$version-source/$file" "$work/source.list" || fail "the source package lacks $file"
done
for package in libimagequant libpng1.6; do
  for dsc in "$source"/third_party/sources/"${package}"_*; do
    grep -qx "dibflt-$version-source/third_party/sources/$(basename "$dsc")" "$work/source.list" ||
      fail "the source package lacks $(basename "$dsc")"
  done
done
echo "the source package holds the source and the Debian source packages"
echo "every package unpacked and used"
