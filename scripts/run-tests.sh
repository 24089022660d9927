#!/usr/bin/env bash
# The whole test suite, both targets, in the order CI runs it:
#   1. i386 Linux (preset linux-i386): build and every CTest test
#   2. 32-bit Windows (preset windows-i686): build and the DLL check under Wine
#   3. i386 Linux with AddressSanitizer and UndefinedBehaviorSanitizer (linux-i386-asan)
#   4. valgrind memcheck of every unit-test program of step 1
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

windows() {
  # One test program; its lines are the check, so they are always shown.
  build_preset windows-i686 && ctest --preset windows-i686 --verbose
}

asan() {
  build_preset linux-i386-asan && ctest --preset linux-i386-asan -j"$JOBS"
}

# Each GoogleTest program of the linux-i386 build with cases labelled unit,
# once, whole, under memcheck, in the directory CTest runs it in.
valgrind_unit_tests() {
  local programs
  programs="$(ctest --test-dir build -L unit --show-only=json-v1 | python3 -c '
import json, sys
seen = []
for test in json.load(sys.stdin)["tests"]:
    # GoogleTest programs only: their cases carry a --gtest_filter.
    if not any(arg.startswith("--gtest_filter") for arg in test["command"][1:]):
        continue
    directory = next((p["value"] for p in test.get("properties", []) if p["name"] == "WORKING_DIRECTORY"), ".")
    entry = directory + "\t" + test["command"][0]
    if entry not in seen:
        seen.append(entry)
print("\n".join(seen))')" || return 1
  if [ -z "$programs" ]; then
    echo "no unit-test programs found"
    return 1
  fi
  local directory program failed="" suppressions="$PWD/scripts/valgrind.supp"
  while IFS=$'\t' read -r directory program; do
    echo "--- valgrind $program"
    (cd "$directory" && valgrind --quiet --error-exitcode=99 --leak-check=full --suppressions="$suppressions" \
      --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
      "$program" --gtest_brief=1) || { echo "memcheck failed: $program"; failed+=" $(basename "$program")"; }
  done <<<"$programs"
  if [ -n "$failed" ]; then
    echo "memcheck failed for:$failed"
    return 1
  fi
}

step linux linux
step windows windows
step asan asan
step valgrind valgrind_unit_tests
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
