#!/usr/bin/env bash
# The whole test suite, both targets, in the order CI runs it:
#   0. the C++ files match .clang-format (scripts/check-format.sh), and the
#      filter's sources pass clang-tidy with .clang-tidy (scripts/check-tidy.sh)
#   1. i386 Linux (preset linux-i386): build and every CTest test
#   1b. the release build (preset linux-i386-release) and every CTest test
#   2. 32-bit Windows (preset windows-i686): build, then every CTest test under Wine
#   3. i386 Linux with AddressSanitizer and UndefinedBehaviorSanitizer
#      (preset linux-i386-asan, scripts/run-sanitizers.sh)
#   4. valgrind memcheck of every GoogleTest program of step 1 (scripts/run-memcheck.sh)
#   4b. the filter and the kernel called from many threads at once, under
#      valgrind's Helgrind and DRD race detectors (scripts/run-race-check.sh)
#   5. a short run of each fuzz target (scripts/run-fuzz-smoke.sh, when present)
#   6. a benchmark smoke run (scripts/run-bench-smoke.sh, when present)
# Stops at the first failing step and prints a summary of the steps.
# Environment: JOBS (parallel jobs, default: cores, 2 to 4),
#              SKIP_STEPS (names to leave out, e.g. "valgrind fuzz").
set -uo pipefail
cd "$(dirname "$0")/.."

if [ -z "${JOBS:-}" ]; then
  JOBS="$(nproc 2>/dev/null || echo 2)"
  if [ "$JOBS" -gt 4 ]; then JOBS=4; fi
  if [ "$JOBS" -lt 2 ]; then JOBS=2; fi
fi
export JOBS
SKIP_STEPS="${SKIP_STEPS:-}"
LOG_DIR="$PWD/build-logs"
mkdir -p "$LOG_DIR"

summary=()
tests_passed=0
tests_failed=0
started_all=$SECONDS

print_summary() {
  echo
  echo "==================== test suite summary ===================="
  for line in "${summary[@]}"; do echo "  $line"; done
  echo "  total time: $((SECONDS - started_all)) s"
  echo "============================================================"
}

# ctest's closing line, "N% tests passed, F tests failed out of T", added up.
count_ctest() {
  local line
  line="$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1)"
  if [ -n "$line" ]; then
    local failed total
    failed="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")"
    total="$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")"
    tests_passed=$((tests_passed + total - failed))
    tests_failed=$((tests_failed + failed))
  fi
}

# step NAME COMMAND...: runs one step, its output both shown and logged.
step() {
  local name="$1"
  shift
  if [[ " $SKIP_STEPS " == *" $name "* ]]; then
    summary+=("SKIP  $name (SKIP_STEPS)")
    return 0
  fi
  echo
  echo "=== [$name] $*"
  local start=$SECONDS log="$LOG_DIR/$name.log"
  "$@" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  count_ctest "$log"
  if [ "$status" -ne 0 ]; then
    summary+=("FAIL  $name ($((SECONDS - start)) s, exit status $status, log $log)")
    print_summary
    echo "tests: $tests_passed passed, $((tests_failed > 0 ? tests_failed : 1)) failed"
    exit 1
  fi
  summary+=("ok    $name ($((SECONDS - start)) s)")
}

build_preset() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j"$JOBS"
}

linux() {
  build_preset linux-i386 && ctest --preset linux-i386 -j"$JOBS"
}

release() {
  build_preset linux-i386-release && ctest --test-dir build-release -j"$JOBS" --output-on-failure
}

windows() {
  # Every suite under Wine, in parallel; a failing test's output is shown (the preset).
  build_preset windows-i686 && ctest --preset windows-i686 -j"$JOBS"
}

step format bash scripts/check-format.sh
step tidy bash scripts/check-tidy.sh
step linux linux
step release release
step windows windows
step asan bash scripts/run-sanitizers.sh
step valgrind bash scripts/run-memcheck.sh
step races bash scripts/run-race-check.sh
if [ -f scripts/run-fuzz-smoke.sh ]; then
  step fuzz bash scripts/run-fuzz-smoke.sh
else
  summary+=("SKIP  fuzz (no scripts/run-fuzz-smoke.sh yet)")
fi
if [ -f scripts/run-bench-smoke.sh ]; then
  step bench bash scripts/run-bench-smoke.sh
else
  summary+=("SKIP  bench (no scripts/run-bench-smoke.sh yet)")
fi

print_summary
echo "tests: $tests_passed passed, $tests_failed failed"
