#!/usr/bin/env bash
# Makes the release packages from the two built trees:
#   dibflt-V-win32.zip             Windows: stripped DLLs and dibtool.exe, headers, the
#                                  MinGW import libraries (.dll.a) and the MSVC ones (.lib,
#                                  made by llvm-dlltool from the .def files shipped beside them)
#   dibflt-V-linux-i386.tar.gz     Linux: stripped libraries and dibtool, headers
#   dibflt_V_i386.deb              the same under /usr, its dependencies the Debian
#                                  libraries the binaries link (dpkg-shlibdeps)
#   dibflt-V-win32-debug.zip       the debug symbols of each binary, as BINARY.debug
#   dibflt-V-linux-i386-debug.tar.gz   (the binaries name them with a debug link)
#   dibflt-V-source.tar.gz         the project's source (git HEAD) with the Debian source
#                                  packages the Windows build is made from (third_party/sources)
# Each binary package also holds the CMake package, the pkg-config file, the
# docs and the example host, and LICENSE, THIRD-PARTY-NOTICES and QUICKSTART.md
# at its top.
#
# Usage: scripts/make-packages.sh [--linux-build DIR] [--windows-build DIR] [--output DIR]
#   (defaults: build, build-win, packages; both trees built beforehand, e.g. by
#   cmake --build --preset linux-i386 and --preset windows-i686)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
linux_build="$root/build" windows_build="$root/build-win" output="$root/packages"
while [ $# -gt 0 ]; do
  case "$1" in
    --linux-build) linux_build="$2"; shift 2 ;;
    --windows-build) windows_build="$2"; shift 2 ;;
    --output) output="$2"; shift 2 ;;
    *) echo "usage: $0 [--linux-build DIR] [--windows-build DIR] [--output DIR]" >&2; exit 2 ;;
  esac
done
linux_build="$(cd "$linux_build" && pwd)" windows_build="$(cd "$windows_build" && pwd)"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$linux_build/CMakeCache.txt")"
windows_version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$windows_build/CMakeCache.txt")"
if [ -z "$version" ] || [ "$version" != "$windows_version" ]; then
  echo "make-packages.sh: the builds give versions '$version' and '$windows_version'" >&2
  exit 1
fi
mkdir -p "$output"
output="$(cd "$output" && pwd)"
work="$(mktemp -d "$output/.staging.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Keeps each binary's debug information in BINARY.debug under DEBUG_ROOT (same
# relative path), strips the binary and links it to that file.
split_debug() {  # split_debug OBJCOPY STRIP TREE DEBUG_ROOT FILE...
  local objcopy="$1" strip="$2" tree="$3" debug_root="$4" file relative
  shift 4
  for file in "$@"; do
    relative="${file#"$tree"/}"
    mkdir -p "$debug_root/$(dirname "$relative")"
    "$objcopy" --only-keep-debug "$file" "$debug_root/$relative.debug"
    "$strip" --strip-debug --strip-unneeded "$file"
    (cd "$(dirname "$file")" && "$objcopy" --add-gnu-debuglink="$debug_root/$relative.debug" "$(basename "$file")")
  done
}

top_files() {  # top_files TREE: the licences and the quick start at the package's top
  cp "$root/LICENSE" "$root/THIRD-PARTY-NOTICES" "$1/"
  cp "$root/docs/quickstart.md" "$1/QUICKSTART.md"
}

archive() {  # archive zip|tar.gz NAME FOLDER_IN_WORK
  rm -f "$output/$2"
  if [ "$1" = zip ]; then
    (cd "$work" && cmake -E tar cf "$output/$2" --format=zip "$3")
  else
    (cd "$work" && tar --owner=0 --group=0 -czf "$output/$2" "$3")
  fi
}

echo "== Windows"
win_name="dibflt-$version-win32"
win_tree="$work/$win_name"
cmake --install "$windows_build" --prefix "$win_tree" >/dev/null
split_debug i686-w64-mingw32-objcopy i686-w64-mingw32-strip "$win_tree" "$work/$win_name-debug" \
  "$win_tree"/bin/*.dll "$win_tree"/bin/*.exe
# The .def files an MSVC host's import library comes from: the stdcall names the
# compiler emits (fltInfo@4), bound to the DLLs' plain exports at their ordinals.
cp "$windows_build/dibflt-decorated.def" "$win_tree/lib/dibflt.def"
{
  echo "LIBRARY dibkrn.dll"
  echo "EXPORTS"
  grep -E '^[[:space:]]+krn[A-Za-z]+@[0-9]+ @[0-9]+' "$windows_build/dibkrn-decorated.def"
} >"$win_tree/lib/dibkrn.def"
for library in dibflt dibkrn; do
  # -k: each import names the export without its @N, as the DLL exports it.
  llvm-dlltool -m i386 -k -d "$win_tree/lib/$library.def" -l "$win_tree/lib/$library.lib"
done
top_files "$win_tree"
archive zip "$win_name.zip" "$win_name"
archive zip "$win_name-debug.zip" "$win_name-debug"

echo "== Linux"
linux_name="dibflt-$version-linux-i386"
linux_tree="$work/$linux_name"
cmake --install "$linux_build" --prefix "$linux_tree" >/dev/null
split_debug objcopy strip "$linux_tree" "$work/$linux_name-debug" \
  "$linux_tree"/lib/libdibflt.so "$linux_tree"/lib/libdibkrn.so "$linux_tree"/bin/dibtool
top_files "$linux_tree"
archive tar.gz "$linux_name.tar.gz" "$linux_name"
archive tar.gz "$linux_name-debug.tar.gz" "$linux_name-debug"

echo "== Debian package"
deb_tree="$work/deb"
cmake --install "$linux_build" --prefix "$deb_tree/usr" >/dev/null
split_debug objcopy strip "$deb_tree" "$work/deb-debug" \
  "$deb_tree"/usr/lib/libdibflt.so "$deb_tree"/usr/lib/libdibkrn.so "$deb_tree"/usr/bin/dibtool
mkdir -p "$work/shlibdeps/debian" "$deb_tree/DEBIAN"
printf 'Source: dibflt\n\nPackage: dibflt\nArchitecture: i386\n' >"$work/shlibdeps/debian/control"
# The Debian libraries the binaries link, with the versions their symbols need;
# the package's own two libraries are found in it (-l).
depends="$(cd "$work/shlibdeps" && dpkg-shlibdeps -O -l"$deb_tree/usr/lib" \
  "$deb_tree"/usr/lib/libdibflt.so "$deb_tree"/usr/lib/libdibkrn.so "$deb_tree"/usr/bin/dibtool 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')"
if [ -z "$depends" ]; then
  echo "make-packages.sh: dpkg-shlibdeps found no dependencies" >&2
  exit 1
fi
size="$(du -sk "$deb_tree/usr" | cut -f1)"
cat >"$deb_tree/DEBIAN/control" <<EOF
Package: dibflt
Version: $version
Architecture: i386
Maintainer: dibflt developers <dibflt@localhost>
Installed-Size: $size
Depends: $depends
Section: graphics
Priority: optional
Description: filter for Windows and OS/2 bitmaps, icons and cursors
 The dibflt filter library, the stand-in imaging kernel it runs on and the
 dibtool command-line tool, which describes, converts and edits bitmaps,
 bitmap arrays, icons and cursors, and converts them to and from PNG.
EOF
deb_name="dibflt_${version}_i386.deb"
dpkg-deb --root-owner-group -Zxz --build "$deb_tree" "$output/$deb_name" >/dev/null

echo "== source"
source_name="dibflt-$version-source"
git -C "$root" archive --format=tar --prefix="$source_name/" -o "$work/source.tar" HEAD
sources=(libimagequant libpng1.6)
mkdir -p "$work/$source_name/third_party/sources"
for package in "${sources[@]}"; do
  found=("$root/third_party/sources/${package}_"*)
  if [ ! -e "${found[0]}" ]; then
    echo "make-packages.sh: no source package of $package in third_party/sources (scripts/setup.sh)" >&2
    exit 1
  fi
  cp "${found[@]}" "$work/$source_name/third_party/sources/"
done
tar -C "$work" -rf "$work/source.tar" "$source_name/third_party/sources"
gzip -9n <"$work/source.tar" >"$output/$source_name.tar.gz"

for file in "$win_name.zip" "$win_name-debug.zip" "$linux_name.tar.gz" "$linux_name-debug.tar.gz" \
            "$deb_name" "$source_name.tar.gz"; do
  printf '%10d  %s\n' "$(stat -c %s "$output/$file")" "$output/$file"
done
echo "Depends: $depends"
