#!/usr/bin/env bash
# The filter and the stand-in kernel called from many threads at once, under
# race detectors: the threads test program (tests/cross/threads_test.cpp: threads
# that describe, load, save and edit files of their own, every answer compared
# with a run on one thread) under valgrind's Helgrind and DRD. Any race either
# reports, and any failed comparison, fails the run.
# ThreadSanitizer would be the first choice, but clang's ThreadSanitizer has
# no i386 runtime (it supports 64-bit targets only), and the interface is 32-bit.
# Environment: JOBS (build jobs, default: cores), BUILD_DIR (default build).
set -uo pipefail
cd "$(dirname "$0")/.."
JOBS="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
BUILD_DIR="${BUILD_DIR:-build}"

if ! command -v valgrind >/dev/null; then
  echo "valgrind is not installed (scripts/setup.sh)"
  exit 1
fi
cmake --preset linux-i386 -B "$BUILD_DIR" >/dev/null || exit 1
cmake --build "$BUILD_DIR" -j"$JOBS" --target threads_tests || exit 1

program="$BUILD_DIR/tests/threads_tests"
LOG_DIR="$PWD/$BUILD_DIR/race-check"
mkdir -p "$LOG_DIR"
status=0
for tool in helgrind drd; do
  log="$LOG_DIR/$tool.log"
  # The test's scratch files sit where CTest runs it.
  if (cd "$BUILD_DIR/tests" && valgrind --tool="$tool" --error-exitcode=99 -q "$PWD/threads_tests" >"$log" 2>&1); then
    echo "race-check: $tool: no race reported ($(grep -c '^\[       OK' "$log") test passed)"
  else
    echo "race-check: $tool: FAILED (see $log)"
    grep -m 40 -E '^==[0-9]+== (Possible data race|Conflicting|   at|   by)|FAILED|Failure' "$log"
    status=1
  fi
done
exit "$status"
