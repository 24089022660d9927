#!/usr/bin/env bash
# Builds the fuzz targets (preset linux-i386-fuzz: clang, i386, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs each for a short
# fixed time from its seeds, with the dictionary of the family's magic values.
# Every input that crashes a target, trips one of its checks, times out or runs
# out of memory is copied to tests/regressions/<target>/, which the test suite
# replays; the script then fails.
#
# Environment: FUZZ_SECONDS (per target, default 25), FUZZ_TARGETS (default
# "info load rle raw edit png"), JOBS (build jobs), BUILD_DIR (default build-fuzz).
set -uo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS="${FUZZ_SECONDS:-25}"
FUZZ_TARGETS="${FUZZ_TARGETS:-info load rle raw edit png}"
BUILD_DIR="${BUILD_DIR:-build-fuzz}"
JOBS="${JOBS:-$(nproc 2>/dev/null || echo 2)}"

if [ ! -f /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-i386.a ] &&
   ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-i386.a" >/dev/null; then
  echo "no i386 libFuzzer runtime: install libclang-rt-14-dev (scripts/setup.sh)"
  exit 1
fi

# Only the fuzzers and what they link: the tests have their own sanitizer run.
cmake --preset linux-i386-fuzz -B "$BUILD_DIR" -DDIBFLT_TESTS=OFF >/dev/null || exit 1
targets=()
for t in $FUZZ_TARGETS; do targets+=("fuzz_$t"); done
cmake --build "$BUILD_DIR" -j"$JOBS" --target "${targets[@]}" fuzz_make_seeds || exit 1
cmake --build "$BUILD_DIR" --target fuzz_seeds || exit 1

# The fuzzers' own ASan defaults (fuzz/fuzz_main.cpp) make the kernel refuse
# absurd allocations: the filter then has to answer -1, which they check.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=0
summary=()
for t in $FUZZ_TARGETS; do
  corpus="$BUILD_DIR/fuzz-corpus/$t"
  artifacts="$BUILD_DIR/fuzz-artifacts/$t"
  log="$BUILD_DIR/fuzz-$t.log"
  mkdir -p "$corpus" "$artifacts"
  rm -f "$artifacts"/*
  echo "=== fuzz_$t for ${FUZZ_SECONDS} s"
  "$BUILD_DIR/fuzz/fuzz_$t" -max_total_time="$FUZZ_SECONDS" -timeout=25 -rss_limit_mb=2560 \
    -print_final_stats=1 -dict=fuzz/dibflt.dict -artifact_prefix="$artifacts/" \
    "$corpus" "$BUILD_DIR/fuzz-seeds/$t" >"$log" 2>&1
  status=$?
  runs="$(grep -Eo 'stat::number_of_executed_units: [0-9]+' "$log" | grep -Eo '[0-9]+$' || true)"
  found=("$artifacts"/*)
  if [ "$status" -ne 0 ] || [ -e "${found[0]}" ]; then
    failed=1
    grep -E 'ERROR|check failed|runtime error|SUMMARY' "$log" | head -n 20
    mkdir -p "tests/regressions/$t"
    for artifact in "${found[@]}"; do
      [ -e "$artifact" ] || continue
      cp "$artifact" "tests/regressions/$t/"
      echo "kept $artifact as tests/regressions/$t/$(basename "$artifact")"
    done
    summary+=("FAIL  fuzz_$t (${runs:-?} runs, exit status $status, log $log)")
  else
    summary+=("ok    fuzz_$t (${runs:-?} runs)")
  fi
done

echo
for line in "${summary[@]}"; do echo "  $line"; done
if [ "$failed" -ne 0 ]; then
  echo "fuzzing found inputs that break the filter: they are in tests/regressions/, replayed by regression_replay"
  exit 1
fi
