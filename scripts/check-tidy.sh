#!/usr/bin/env bash
# clang-tidy over the filter's sources (interface/, detect/, load/, save/, pages/)
# with the repository's .clang-tidy; any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${TIDY_BUILD_DIR:-build-tidy}"
cmake --preset linux-i386 -B "$BUILD_DIR" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DDIBFLT_TESTS=OFF >/dev/null
mapfile -t sources < <(git ls-files 'interface/*.cpp' 'detect/*.cpp' 'load/*.cpp' 'save/*.cpp' 'pages/*.cpp')
printf '%s\n' "${sources[@]}" |
  xargs -P "${JOBS:-4}" -n 4 clang-tidy -p "$BUILD_DIR" --quiet --extra-arg=-Wno-unknown-warning-option
echo "tidy: the filter's ${#sources[@]} sources are clean"
