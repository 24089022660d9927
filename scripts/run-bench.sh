#!/usr/bin/env bash
# The full benchmark run: release build (preset linux-i386-release, build-release),
# images of 4096 x 4096 written into build-release/bench-files, then every
# benchmark and the closing table of figures, ratios and targets, which is
# also kept in build-release/bench-files/bench-results.md.
# Extra arguments go to dibbench (e.g. --benchmark_filter=load/ or --dib_side=2048).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset linux-i386-release >/dev/null
cmake --build build-release -j"$(nproc)" --target dibbench
exec ./build-release/bench/dibbench --benchmark_color=false "$@"
