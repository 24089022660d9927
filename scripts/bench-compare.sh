#!/usr/bin/env bash
# Compares the benchmarks of a base commit with those of this tree: builds BASE
# (a commit, branch or tag) in a work tree of its own (build-compare/base, its
# release build inside it), builds this tree's release build, then runs the two
# dibbench programs in turn, several rounds, on the same picture files, and
# prints per benchmark the median time of each and the ratio of this tree's
# over the base's (above 1 is slower than the base).
#
#   bash scripts/bench-compare.sh BASE [--rounds N] [--filter REGEX] [-- DIBBENCH-ARGS...]
#
# Defaults: 3 rounds, the benchmarks matching '^(load|rows|save)/' (the hot
# paths), --benchmark_min_time=1. Each run writes the pictures of its own
# writer into one folder (build-compare/files); the script checks that both
# writers wrote the same bytes, so that the two programs decode the same files.
# The load average is printed with each run: other work on the machine falls
# on both programs alike only when it is steady, so compare rounds, not runs.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

usage() { echo "usage: $0 BASE [--rounds N] [--filter REGEX] [-- DIBBENCH-ARGS...]" >&2; exit 2; }
[[ $# -ge 1 ]] || usage
base="$1"
shift
rounds=3
filter='^(load|rows|save)/'
extra=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --rounds) rounds="${2:-}"; shift 2 || usage ;;
    --filter) filter="${2:-}"; shift 2 || usage ;;
    --) shift; extra=("$@"); break ;;
    *) usage ;;
  esac
done
[[ "$rounds" =~ ^[0-9]+$ && "$rounds" -ge 1 ]] || { echo "$0: --rounds needs a count of 1 or more" >&2; exit 2; }
python=/usr/bin/python3
command -v "$python" >/dev/null || { echo "$0: $python is missing" >&2; exit 2; }

commit=$(git rev-parse --verify --quiet "$base^{commit}") || { echo "$0: $base is not a commit" >&2; exit 2; }
work="$root/build-compare"
tree="$work/base"
mkdir -p "$work"
if [[ -e "$tree/.git" ]]; then
  git -C "$tree" checkout --quiet --detach "$commit"
else
  rm -rf "$tree"
  git worktree prune  # a work tree removed by hand leaves its registration behind
  git worktree add --quiet --detach "$tree" "$commit"
fi
# The Windows sources are not needed: only the Linux release build is made.
echo "bench-compare: building the base ($(git log -1 --format='%h %s' "$commit" | cut -c1-70))" >&2
cmake --preset linux-i386-release -S "$tree" -DDIBFLT_TESTS=OFF >/dev/null
cmake --build "$tree/build-release" -j4 --target dibbench >/dev/null
echo "bench-compare: building this tree" >&2
cmake --preset linux-i386-release >/dev/null
cmake --build build-release -j4 --target dibbench dibtool >/dev/null

files="$work/files"
results="$work/results"
rm -rf "$results"
mkdir -p "$files" "$results"
fingerprint() { find "$files" -maxdepth 1 -type f \( -name '*.bmp' -o -name '*.ico' \) -print0 | sort -z | xargs -0 md5sum; }

run() {  # side round
  local program="$tree/build-release/bench/dibbench"
  [[ "$1" == new ]] && program="$root/build-release/bench/dibbench"
  echo "bench-compare: round $2, $1, load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  "$program" --dib_dir="$files" --benchmark_filter="$filter" --benchmark_min_time=1 \
    --benchmark_out="$results/$1-$2.json" --benchmark_out_format=json "${extra[@]}" >"$results/$1-$2.log" 2>&1 ||
    { tail -n 20 "$results/$1-$2.log" >&2; echo "$0: the $1 dibbench failed" >&2; exit 1; }
  [[ -s "$results/$1-$2.json" ]] || { echo "$0: no benchmark matches '$filter'" >&2; exit 1; }
  fingerprint >"$results/$1-$2.files"
}

for ((round = 1; round <= rounds; ++round)); do
  run base "$round"
  run new "$round"
  cmp -s "$results/base-$round.files" "$results/new-$round.files" ||
    echo "bench-compare: warning: the base's picture writer writes other bytes; the two runs read different files" >&2
done

"$python" - "$results" "$rounds" <<'EOF'
import json, statistics, sys
folder, rounds = sys.argv[1], int(sys.argv[2])
def times(side):
    found = {}
    for r in range(1, rounds + 1):
        with open(f"{folder}/{side}-{r}.json") as f:
            for b in json.load(f)["benchmarks"]:
                if b.get("run_type") == "aggregate" or b.get("error_occurred"):
                    continue
                scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
                found.setdefault(b["name"].removesuffix("/real_time"), []).append(b["real_time"] * scale)
    return found
base, new = times("base"), times("new")
print("| benchmark | base ms | this tree ms | this / base |")
print("|---|---:|---:|---:|")
for name in new:
    if name not in base:
        print(f"| {name} | — | {statistics.median(new[name]):.3f} | — |")
        continue
    b, n = statistics.median(base[name]), statistics.median(new[name])
    print(f"| {name} | {b:.3f} | {n:.3f} | {n / b:.2f} |")
for name in base:
    if name not in new:
        print(f"| {name} | {statistics.median(base[name]):.3f} | — | — |")
EOF
