#!/usr/bin/env bash
# Every GoogleTest program of the plain build (preset linux-i386) under
# valgrind memcheck, each run once, whole, in the directory CTest runs it in:
# any invalid read or write, use of an uninitialised value, or definite or
# indirect leak fails the run. The programs run side by side.
# Environment: JOBS (programs at once, default: cores), BUILD_DIR (default build).
set -uo pipefail
cd "$(dirname "$0")/.."
JOBS="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
BUILD_DIR="${BUILD_DIR:-build}"

if ! command -v valgrind >/dev/null; then
  echo "valgrind is not installed (scripts/setup.sh)"
  exit 1
fi
cmake --preset linux-i386 -B "$BUILD_DIR" >/dev/null || exit 1
cmake --build "$BUILD_DIR" -j"$JOBS" || exit 1

# GoogleTest programs only (their cases carry a --gtest_filter), once each.
programs="$(ctest --test-dir "$BUILD_DIR" --show-only=json-v1 | python3 -c '
import json, sys
seen = []
for test in json.load(sys.stdin)["tests"]:
    if not any(arg.startswith("--gtest_filter") for arg in test["command"][1:]):
        continue
    directory = next((p["value"] for p in test.get("properties", []) if p["name"] == "WORKING_DIRECTORY"), ".")
    entry = directory + "\t" + test["command"][0]
    if entry not in seen:
        seen.append(entry)
print("\n".join(seen))')" || exit 1
if [ -z "$programs" ]; then
  echo "no GoogleTest programs found in $BUILD_DIR/"
  exit 1
fi

LOG_DIR="$PWD/$BUILD_DIR/memcheck"
mkdir -p "$LOG_DIR"
# GoogleTest's byte dump of test parameters reads their padding: not ours to report.
SUPPRESSION_FILE=""
if [ -f scripts/valgrind.supp ]; then SUPPRESSION_FILE="$PWD/scripts/valgrind.supp"; fi
run_one() {
  local directory="$1" program="$2"
  local log="$LOG_DIR/$(basename "$program").log"
  local suppressions=()
  if [ -n "$SUPPRESSION_FILE" ]; then suppressions=(--suppressions="$SUPPRESSION_FILE"); fi
  if (cd "$directory" && valgrind --quiet --error-exitcode=99 --leak-check=full "${suppressions[@]}" \
        --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
        --track-origins=yes "$program" --gtest_brief=1) >"$log" 2>&1; then
    echo "ok    $(basename "$program")"
  else
    echo "FAIL  $(basename "$program") (log $log)"
    tail -n 40 "$log"
    return 1
  fi
}
export -f run_one
export LOG_DIR
export SUPPRESSION_FILE
printf '%s\n' "$programs" | tr '\t' '\n' | xargs -d '\n' -n 2 -P "$JOBS" bash -c 'run_one "$0" "$1"'
