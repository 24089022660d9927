#!/usr/bin/env bash
# Writes THIRD-PARTY-NOTICES: what the binaries link, under which licence, and
# the licence texts as Debian ships them in /usr/share/doc/<package>/copyright
# on the build machine. Run it again when a linked library changes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
doc=/usr/share/doc
mingw=$doc/mingw-w64-i686-dev/copyright
heading() { printf '\n%s\n%s\n\n' "$1" "$(printf '%*s' "${#1}" '' | tr ' ' -)"; }
{
  cat "$root/scripts/notices-preamble.txt"
  heading "libimagequant (Debian package libimagequant)"
  cat $doc/libimagequant0/copyright
  heading "libpng (Debian package libpng1.6)"
  cat $doc/libpng16-16/copyright
  heading "zlib, the Windows build's (Debian package libz-mingw-w64)"
  cat $doc/libz-mingw-w64/copyright
  heading "zlib, the Linux build's (Debian package zlib)"
  cat $doc/zlib1g/copyright
  heading "MinGW-w64 runtime and winpthreads (Debian package mingw-w64)"
  echo "The parts of Debian's copyright file of mingw-w64 that cover what the Windows"
  echo "binaries link: the runtime (ZPL-2.1; its start-up code, mingw-w64-crt/crt/*,"
  echo "is in the public domain) and winpthreads."
  echo
  # The header paragraph and the catch-all Files: * paragraph.
  awk -v RS= -v ORS='\n\n' 'NR <= 2' $mingw
  awk -v RS= -v ORS='\n\n' '/^Files: mingw-w64-libraries\/winpthreads\//' $mingw
  awk -v RS= -v ORS='\n\n' '/^License: (expat|BSD-3-clause)\n /' $mingw
  heading "GNU General Public License, version 3"
  cat /usr/share/common-licenses/GPL-3
} >"$root/THIRD-PARTY-NOTICES"
