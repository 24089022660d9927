#!/usr/bin/env bash
# CI smoke test of the benchmarks: small images and a batch folder of 82
# pictures, each benchmark run briefly.
# It fails only when dibbench cannot run or an operation it measures fails,
# never on a figure.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BENCH_BUILD_DIR:-build-release}"
if [ "$BUILD_DIR" = build-release ]; then
  cmake --preset linux-i386-release >/dev/null
else
  cmake --preset linux-i386-release -B "$BUILD_DIR" >/dev/null
fi
cmake --build "$BUILD_DIR" -j"$(nproc)" --target dibbench
"./$BUILD_DIR/bench/dibbench" --dib_side=256 --dib_batch_files=80 --dib_dir="$BUILD_DIR/bench-smoke" \
  --benchmark_min_time=0.001 --benchmark_color=false >"$BUILD_DIR/bench-smoke.log" 2>&1 || {
  status=$?
  cat "$BUILD_DIR/bench-smoke.log"
  echo "benchmark smoke test: dibbench failed (exit status $status)" >&2
  exit 1
}
tail -n 40 "$BUILD_DIR/bench-smoke.log"
echo "benchmark smoke test: passed"
