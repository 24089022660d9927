#!/usr/bin/env bash
# The full benchmark run: release build (preset linux-i386-release, build-release),
# images of 4096 x 4096 and a batch folder of 2,050 pictures written into
# build-release/bench-files, then every benchmark (the batch conversions by
# 1, 2, 4, ... workers up to the cores last) and the closing tables of figures,
# ratios and targets, which are also kept in build-release/bench-files/bench-results.md.
# Extra arguments go to dibbench (e.g. --benchmark_filter=load/ or --dib_side=2048).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset linux-i386-release >/dev/null
cmake --build build-release -j"$(nproc)" --target dibbench
# Other work on the machine takes cores from the batch conversions: say how busy it is.
echo "run-bench: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
exec ./build-release/bench/dibbench --benchmark_color=false "$@"
