#!/usr/bin/env bash
# A long fuzzing campaign: builds the fuzz targets (preset linux-i386-fuzz),
# then runs each target in turn for CAMPAIGN_SECONDS on WORKERS processes
# (libFuzzer's -jobs/-workers), from its corpus under build-fuzz/corpus/<target>/
# (kept between campaigns, so each one goes on where the last stopped) and its
# seeds. Whatever a run finds (crash-*, timeout-*, oom-*, leak-*) is copied to
# tests/regressions/<target>/, which the test suite replays. At the end it
# prints, per target, the inputs run, the coverage reached (edges and features
# of the filter's code), the corpus size and the findings; it fails when
# anything was found.
#
# Environment: CAMPAIGN_SECONDS (per target, default 600; CAMPAIGN_SECONDS_<target>,
# e.g. CAMPAIGN_SECONDS_info, for one target), WORKERS (default:
# all cores), FUZZ_TARGETS (default: every target), JOBS (build jobs),
# BUILD_DIR (default build-fuzz).
set -uo pipefail
cd "$(dirname "$0")/.."

CAMPAIGN_SECONDS="${CAMPAIGN_SECONDS:-600}"
WORKERS="${WORKERS:-$(nproc 2>/dev/null || echo 2)}"
FUZZ_TARGETS="${FUZZ_TARGETS:-info load rle raw edit png}"
BUILD_DIR="${BUILD_DIR:-build-fuzz}"
JOBS="${JOBS:-$(nproc 2>/dev/null || echo 2)}"

cmake --preset linux-i386-fuzz -B "$BUILD_DIR" -DDIBFLT_TESTS=OFF >/dev/null || exit 1
targets=()
for t in $FUZZ_TARGETS; do targets+=("fuzz_$t"); done
cmake --build "$BUILD_DIR" -j"$JOBS" --target "${targets[@]}" fuzz_make_seeds || exit 1
cmake --build "$BUILD_DIR" --target fuzz_seeds || exit 1

export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# The sum of one field over the workers' final statistics.
sum_stat() {
  grep -ahEo "stat::$1: [0-9]+" "$2"/fuzz-*.log 2>/dev/null | awk '{ s += $2 } END { print s + 0 }'
}
# The highest coverage and feature counts any worker reported.
best_of() {
  grep -ahEo "$1: [0-9]+" "$2"/fuzz-*.log 2>/dev/null | awk '{ if ($2 > m) m = $2 } END { print m + 0 }'
}

failed=0
report=()
for t in $FUZZ_TARGETS; do
  corpus="$BUILD_DIR/corpus/$t"
  artifacts="$BUILD_DIR/campaign-artifacts/$t"
  logs="$BUILD_DIR/campaign-logs/$t"
  mkdir -p "$corpus" "$artifacts" "$logs"
  rm -f "$artifacts"/* "$logs"/*
  seconds_of="CAMPAIGN_SECONDS_$t"
  seconds="${!seconds_of:-$CAMPAIGN_SECONDS}"
  echo "=== fuzz_$t: $seconds s on $WORKERS workers, corpus $corpus ($(ls "$corpus" | wc -l) inputs)"
  # Each worker runs until the time is up; -jobs equal to -workers gives each one job.
  (cd "$logs" &&
    "$OLDPWD/$BUILD_DIR/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 \
      -print_final_stats=1 -dict="$OLDPWD/fuzz/dibflt.dict" -artifact_prefix="$OLDPWD/$artifacts/" \
      -jobs="$WORKERS" -workers="$WORKERS" \
      "$OLDPWD/$corpus" "$OLDPWD/$BUILD_DIR/fuzz-seeds/$t" >"$OLDPWD/$logs/driver.log" 2>&1)
  runs="$(sum_stat number_of_executed_units "$logs")"
  cov="$(best_of cov "$logs")"
  ft="$(best_of ft "$logs")"
  found=("$artifacts"/*)
  findings=0
  if [ -e "${found[0]}" ]; then
    mkdir -p "tests/regressions/$t"
    for artifact in "${found[@]}"; do
      [ -e "$artifact" ] || continue
      cp "$artifact" "tests/regressions/$t/"
      echo "kept $artifact as tests/regressions/$t/$(basename "$artifact")"
      findings=$((findings + 1))
    done
    grep -ahE 'ERROR|check failed|runtime error|SUMMARY' "$logs"/fuzz-*.log | sort | uniq -c | head -n 20
    failed=1
  fi
  report+=("$(printf '%-10s %5s s %12s inputs  %6s edges  %7s features  %7s corpus  %3s findings' \
    "fuzz_$t" "$seconds" "$runs" "$cov" "$ft" "$(ls "$corpus" | wc -l)" "$findings")")
done

echo
echo "campaign on $WORKERS workers"
for line in "${report[@]}"; do echo "  $line"; done
if [ "$failed" -ne 0 ]; then
  echo "the campaign found inputs that break the filter: they are in tests/regressions/, replayed by regression_replay"
  exit 1
fi
