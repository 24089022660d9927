#!/usr/bin/env bash
# Peak memory of `dibtool convert` on a 16384 x 16384 picture, on both
# targets: the i386 Linux release build and the 32-bit Windows build under
# Wine, at -j 1 and on many cores, for 24-bit BMP -> PNG and PNG -> BMP (of a
# photograph and of noise) and BMP -> BMP. Prints a table of each process's peak
# (MiB), its time and the load average, beside an empty process's peak
# (`dibtool --version`) on each target.
#
#   bash scripts/peak-memory.sh [--jobs N] [--runs N] [--linux-only]
#
# --jobs N: the -j of the many-core rows (default: none given, the tool's own
# default, every core it may use; under taskset, only those). --runs N: the
# largest peak of N runs of each command (default 1).
#
# The peak is the process's maximum resident set size as the Linux kernel
# counts it (/usr/bin/time's %M; for the Windows program scripts/wine-peak.sh,
# which says why that is the program's own peak working set).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=""
runs=1
windows=1
while [[ $# -gt 0 ]]; do
  case "$1" in
    --jobs) jobs="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --linux-only) windows=0; shift ;;
    *) echo "usage: $0 [--jobs N] [--runs N] [--linux-only]" >&2; exit 2 ;;
  esac
done
[[ -z "$jobs" || "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "$0: --jobs needs a count of 1 or more" >&2; exit 2; }
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "$0: --runs needs a count of 1 or more" >&2; exit 2; }

python=/usr/bin/python3
for needed in "$python" cmake /usr/bin/time; do
  command -v "$needed" >/dev/null || { echo "$0: $needed is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done
if [[ "$windows" == 1 ]] && ! command -v wine >/dev/null; then
  echo "$0: wine is missing (scripts/setup.sh installs it); --linux-only measures Linux alone" >&2
  exit 2
fi

build="build-release"
cmake --preset linux-i386-release >/dev/null
cmake --build "$build" -j"${JOBS:-8}" --target dibtool dibbench >/dev/null
if [[ "$windows" == 1 ]]; then
  cmake --preset windows-i686 >/dev/null
  cmake --build build-win -j"${JOBS:-8}" --target dibtool >/dev/null
fi
pictures="$build/bench-files"
[[ -f "$pictures/photo-bpp24.bmp" ]] || "$build/bench/dibbench" --benchmark_filter=NONE >/dev/null

work="$build/peaks"
rm -rf "$work"
mkdir -p "$work"
"$python" scripts/make-large-pictures.py tiled "$pictures/photo-bpp24.bmp" "$work/photo.bmp"
"$python" scripts/make-large-pictures.py noise 16384 "$work/noise.bmp"
# The PNG inputs, written once by the Linux build: what is measured is the read.
"$build/dibtool" convert "$work/photo.bmp" "$work/photo.png"
"$build/dibtool" convert "$work/noise.bmp" "$work/noise.png"

# A Wine prefix of the script's own (made once, or copied from DIBFLT_WINE_TEMPLATE), so that no test's
# server is touched.
export WINEPREFIX="$PWD/build-win/peaks-wineprefix"

# One command on one target, once: its peak (KiB) and seconds in $work/last, or "failed".
measure() {
  local target="$1"
  shift
  local command=(/usr/bin/time -f "%M %e" -o "$work/rss" "$@")
  [[ "$target" == windows ]] && command=(bash scripts/wine-peak.sh "$work/rss" build-win/dibtool.exe "${@:2}")
  if "${command[@]}" >/dev/null 2>"$work/stderr"; then
    tail -n 1 "$work/rss" >"$work/last"
  else
    echo "failed" >"$work/last"
    echo "$0: $target: failed: ${command[*]}" >&2
    tail -n 3 "$work/stderr" >&2
  fi
}

many_label="-j $jobs"
many=(-j "$jobs")
if [[ -z "$jobs" ]]; then
  many_label="default ($(nproc) cores)"
  many=()
fi
targets=(linux)
[[ "$windows" == 1 ]] && targets+=(windows)

results="$work/results.tsv"
: >"$results"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
# "conversion|picture|input|output extension|options"
cases=("BMP 24 -> PNG|photo|photo.bmp|png|"
  "BMP 24 -> PNG|noise|noise.bmp|png|"
  "BMP 24 -> BMP 24|photo|photo.bmp|bmp|--format bmp --bits 24"
  "PNG -> BMP 24|photo|photo.png|bmp|--format bmp --bits 24"
  "PNG -> BMP 24|noise|noise.png|bmp|--format bmp --bits 24")
for target in "${targets[@]}"; do
  for ((run = 1; run <= runs; ++run)); do
    measure "$target" "$build/dibtool" --version
    printf 'empty process (--version)\t-\t-\t%s\t%s\n' "$target" "$(cat "$work/last")" >>"$results"
  done
done
for entry in "${cases[@]}"; do
  IFS='|' read -r name picture input extension options <<<"$entry"
  for cores in one many; do
    label="-j 1"
    jflags=(-j 1)
    if [[ "$cores" == many ]]; then
      label="$many_label"
      jflags=("${many[@]}")
    fi
    for ((run = 1; run <= runs; ++run)); do
      for target in "${targets[@]}"; do
        output="$work/out-$target.$extension"
        # shellcheck disable=SC2086
        measure "$target" "$build/dibtool" convert ${jflags[@]+"${jflags[@]}"} $options "$work/$input" "$output"
        printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$picture" "$label" "$target" "$(cat "$work/last")" >>"$results"
        rm -f "$output"
      done
    done
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
rm -f "$work"/*.bmp "$work"/*.png

"$python" - "$results" "$runs" "$load_before" "$load_after" "${targets[*]}" <<'EOF'
import sys
from collections import OrderedDict

path, runs, before, after, targets = sys.argv[1:6]
targets = targets.split()
rows = OrderedDict()
for line in open(path):
    name, picture, cores, target, *figures = line.rstrip("\n").split("\t")
    figures = figures[0].split()
    cell = rows.setdefault((name, picture, cores), {}).setdefault(target, {"kib": 0, "s": [], "failed": False})
    if figures[0] == "failed":
        cell["failed"] = True
        continue
    cell["kib"] = max(cell["kib"], int(figures[0]))
    cell["s"].append(float(figures[1]))

def peak(cell):
    if cell is None:
        return "—"
    if cell["failed"]:
        return "failed"
    return f"{cell['kib'] / 1024:.1f}"

def seconds(cell):
    if cell is None or cell["failed"] or not cell["s"]:
        return "—"
    return f"{sorted(cell['s'])[len(cell['s']) // 2]:.2f}"

names = {"linux": "Linux", "windows": "Windows (Wine)"}
print(f"Peak memory (maximum resident set size, the largest of {runs} run(s)) of whole processes,"
      " 16384 x 16384 pictures;")
print(f"load average {before} before, {after} after.")
print()
head = " | ".join(f"{names[t]} MiB | {names[t]} s" for t in targets)
print(f"| conversion | picture | cores | {head} |")
print("|---|---|---|" + "---:|---:|" * len(targets))
for (name, picture, cores), by_target in rows.items():
    cells = " | ".join(f"{peak(by_target.get(t))} | {seconds(by_target.get(t))}" for t in targets)
    print(f"| {name} | {picture} | {cores} | {cells} |")
EOF
