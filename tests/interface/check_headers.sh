#!/usr/bin/env bash
# Compiles each public header alone, and all of them together, as C99, C11,
# C++11, C++17 and C++20 with warnings as errors, the way a host of either
# language includes them; checks that a layout check that fails stops the
# build in every mode, and that C++ sees the constants with their C++ types.
# Usage: check_headers.sh SOURCE_DIR WORK_DIR CC CXX [FLAG...]
set -euo pipefail
source="$1" work="$2" cc="$3" cxx="$4"
shift 4
flags=("$@" -Wall -Wextra -Wconversion -Wsign-conversion -Wshadow -pedantic -Werror -fsyntax-only -I"$source")
here="$(cd "$(dirname "$0")" && pwd)"
headers=(interface/call_convention.h interface/language.h interface/result_codes.h interface/formats.h
         interface/records.h interface/dibflt.h kernel/services.h standin/host_services.h)
mkdir -p "$work"
failures=0

compile() {  # compile LANGUAGE STANDARD SOURCE_FILE
  local compiler="$cc"
  [ "$1" = c++ ] && compiler="$cxx"
  "$compiler" -x "$1" -std="$2" "${flags[@]}" "$3"
}

check() {  # check LABEL LANGUAGE STANDARD SOURCE_FILE
  local log="$work/$1.log"
  if compile "$2" "$3" "$4" >"$log" 2>&1; then
    echo "ok   $1"
  else
    echo "FAIL $1"; sed 's/^/     /' "$log"; failures=$((failures + 1))
  fi
}

modes=("c c99" "c c11" "c++ c++11" "c++ c++17" "c++ c++20")
for mode in "${modes[@]}"; do
  read -r language standard <<<"$mode"
  for header in "${headers[@]}"; do
    name="${header//\//_}"
    # The typedef keeps a C unit that includes only macros from being empty.
    printf '#include "%s"\ntypedef int translation_unit_not_empty;\n' "$header" >"$work/$name.src"
    check "$standard-$name" "$language" "$standard" "$work/$name.src"
  done
  # Every header twice over: the include guards, and C99's repeated declarations.
  : >"$work/all.src"
  for header in "${headers[@]}" "${headers[@]}"; do printf '#include "%s"\n' "$header" >>"$work/all.src"; done
  check "$standard-all-headers" "$language" "$standard" "$work/all.src"
  # A layout check that does not hold must stop the build.
  printf '#include "interface/records.h"\nDIB_CHECK_OFFSET(ImageFileInfo, format, 8);\n' >"$work/wrong.src"
  if compile "$language" "$standard" "$work/wrong.src" >"$work/$standard-wrong.log" 2>&1; then
    echo "FAIL $standard-wrong-offset-accepted"; failures=$((failures + 1))
  elif grep -qiE 'static assert|static_assert|is negative' "$work/$standard-wrong.log"; then
    echo "ok   $standard-wrong-offset-refused"
  else
    echo "FAIL $standard-wrong-offset-refused-for-another-reason"; sed 's/^/     /' "$work/$standard-wrong.log"
    failures=$((failures + 1))
  fi
done
for standard in c++11 c++17 c++20; do
  check "$standard-constant-types" c++ "$standard" "$here/constant_types.cpp"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures header check(s) failed"
  exit 1
fi
echo "every public header compiles alone and together as C99, C11, C++11, C++17 and C++20"
