#!/usr/bin/env bash
# Times `dibtool convert` against ImageMagick and Pillow on the benchmark's own
# pictures (4096 x 4096, written by dibbench into build-release/bench-files),
# whole processes, in one run: BMP -> PNG (on every core and with -j 1, and of
# noise too), PNG -> BMP, 8-bit BMP -> RLE8 BMP and decoding alone; then, once,
# BMP -> PNG of a 16384 x 16384 24-bit picture made from the photograph, by
# each tool and by the Windows build under Wine. Prints a table of medians,
# ratios, output sizes and each tool's peak memory (/usr/bin/time's maximum
# resident set size, the largest of the runs; scripts/wine-peak.sh for the
# Windows build). scripts/peak-memory.sh measures more conversions of the
# large picture on both targets.
#
#   bash scripts/compare-peers.sh [--runs N] [--no-large]   (default 5 runs of each command)
#
# The runs go round the tools in turn, so that a change in the machine's load
# falls on all of them alike. The pictures' PNG inputs are written once by
# Pillow, so that no tool reads its own output.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
large=1
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --no-large) large=0; shift ;;
    *) echo "usage: $0 [--runs N] [--no-large]" >&2; exit 2 ;;
  esac
done
[[ "$runs" =~ ^[0-9]+$ && "$runs" -ge 1 ]] || { echo "$0: --runs needs a count of 1 or more" >&2; exit 2; }

python=/usr/bin/python3  # Debian's own, the one python3-pil is for
magick=convert-im6.q16
for needed in "$python" "$magick" cmake /usr/bin/time; do
  command -v "$needed" >/dev/null || { echo "$0: $needed is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done
"$python" -c 'import PIL' 2>/dev/null || { echo "$0: Pillow is missing (python3-pil)" >&2; exit 2; }

build="build-release"
cmake --preset linux-i386-release >/dev/null
cmake --build "$build" -j8 >/dev/null
pictures="$build/bench-files"
if [[ ! -f "$pictures/photo-bpp24.bmp" || ! -f "$pictures/screen-bpp8.bmp" ]]; then
  "$build/bench/dibbench" --benchmark_filter=NONE >/dev/null
fi

work="$build/peers"
rm -rf "$work"
mkdir -p "$work"
dibtool="$build/dibtool"
pil() { "$python" -c "import sys; from PIL import Image; $1" "${@:2}"; }

for picture in photo screen; do
  pil 'Image.open(sys.argv[1]).save(sys.argv[2])' "$pictures/$picture-bpp24.bmp" "$work/$picture.png"
done
"$python" scripts/make-large-pictures.py noise 4096 "$work/noise-bpp24.bmp"
if [[ "$large" == 1 ]]; then
  # 16384 x 16384 from the photograph, nothing repeating within deflate's window.
  "$python" scripts/make-large-pictures.py tiled "$pictures/photo-bpp24.bmp" "$work/large-bpp24.bmp"
fi

# One command of one tool for one case: "case|picture|tool|output|command...".
# An output of "-" means the command writes nothing that is meant to be kept.
cases=()
add() { cases+=("$1"); }
for picture in photo screen noise; do
  bmp24="$pictures/$picture-bpp24.bmp"
  [[ "$picture" == noise ]] && bmp24="$work/noise-bpp24.bmp"
  out="$work/$picture"
  add "BMP 24 -> PNG|$picture|dibtool|$out-dib.png|$dibtool convert $bmp24 $out-dib.png"
  add "BMP 24 -> PNG|$picture|ImageMagick|$out-im.png|$magick $bmp24 $out-im.png"
  add "BMP 24 -> PNG|$picture|Pillow|$out-pil.png|pil Image.open(sys.argv[1]).save(sys.argv[2]) $bmp24 $out-pil.png"
  # One core against the peers, which write PNG on one: their rows are the ones above, again.
  add "BMP 24 -> PNG -j 1|$picture|dibtool|$out-dib-j1.png|$dibtool convert -j 1 $bmp24 $out-dib-j1.png"
done
for picture in photo screen; do
  bmp24="$pictures/$picture-bpp24.bmp" bmp8="$pictures/$picture-bpp8.bmp" png="$work/$picture.png"
  out="$work/$picture"
  add "PNG -> BMP 24|$picture|dibtool|$out-dib.bmp|$dibtool convert --format bmp --bits 24 $png $out-dib.bmp"
  add "PNG -> BMP 24|$picture|ImageMagick|$out-im.bmp|$magick $png -type TrueColor BMP3:$out-im.bmp"
  add "PNG -> BMP 24|$picture|Pillow|$out-pil.bmp|pil Image.open(sys.argv[1]).save(sys.argv[2]) $png $out-pil.bmp"
  # Pillow writes no run-length bitmaps.
  add "BMP 8 -> RLE8|$picture|dibtool|$out-dib-rle8.bmp|$dibtool convert --format bmp-rle --bits 8 $bmp8 $out-dib-rle8.bmp"
  add "BMP 8 -> RLE8|$picture|ImageMagick|$out-im-rle8.bmp|$magick $bmp8 -compress RLE BMP3:$out-im-rle8.bmp"
  # Decoding alone: ImageMagick into its pixel cache and out to null:, Pillow
  # into its image memory. dibtool has no command that only loads: its figure is
  # a load into the 32-bit target and a plain 32-bit save of it, an upper bound.
  for kind in bpp24 rle8; do
    in="$pictures/$picture-$kind.bmp" label="decode ${kind/bpp/BMP }"
    label="${label/rle8/RLE8}"
    add "$label|$picture|dibtool|-|$dibtool convert --format bmp --bits 32 $in $out-dib-$kind-decoded.bmp"
    add "$label|$picture|ImageMagick|-|$magick $in null:"
    add "$label|$picture|Pillow|-|pil Image.open(sys.argv[1]).load() $in"
  done
done

# Decoding alone as users meet it, whole processes: `dibtool check` (every page
# decoded, nothing written) against ImageMagick's `identify -regard-warnings`,
# Pillow's Image.load() and gdk-pixbuf's loader (through Python's binding),
# in a table of their own.
gdk() { "$python" -c "import sys, gi; gi.require_version('GdkPixbuf', '2.0'); from gi.repository import GdkPixbuf; $1" "${@:2}"; }
check_tools=(dibtool ImageMagick Pillow)
if gdk 'pass' 2>/dev/null; then check_tools+=(gdk-pixbuf); fi
for picture in photo screen; do
  for kind in bpp24 rle8; do
    in="$pictures/$picture-$kind.bmp" label="check ${kind/bpp/BMP }"
    label="${label/rle8/RLE8}"
    add "$label|$picture|dibtool|-|$dibtool check $in"
    add "$label|$picture|ImageMagick|-|identify-im6.q16 -regard-warnings $in"
    add "$label|$picture|Pillow|-|pil Image.open(sys.argv[1]).load() $in"
    if [[ " ${check_tools[*]} " == *" gdk-pixbuf "* ]]; then
      add "$label|$picture|gdk-pixbuf|-|gdk GdkPixbuf.Pixbuf.new_from_file(sys.argv[1]) $in"
    fi
  done
done

# Runs one command under /usr/bin/time, which leaves its peak memory (KiB) in $work/rss.
run_case() {
  local command="$1"
  if [[ "$command" == gdk\ * ]]; then
    read -r _ code rest <<<"$command"
    # shellcheck disable=SC2086
    /usr/bin/time -f %M -o "$work/rss" "$python" -c "import sys, gi; gi.require_version('GdkPixbuf', '2.0'); \
from gi.repository import GdkPixbuf; $code" $rest
  elif [[ "$command" == pil\ * ]]; then
    # "pil CODE ARGS...": CODE is the first word after pil, without spaces.
    read -r _ code rest <<<"$command"
    # shellcheck disable=SC2086
    /usr/bin/time -f %M -o "$work/rss" "$python" -c \
      "import sys; from PIL import Image; Image.MAX_IMAGE_PIXELS = None; $code" $rest
  elif [[ "$command" == wine\ * ]]; then
    # "wine PROGRAM.exe ARGS...": the Windows build under Wine, its own peak (scripts/wine-peak.sh).
    # shellcheck disable=SC2086
    bash scripts/wine-peak.sh "$work/rss" ${command#wine }
  else
    # shellcheck disable=SC2086
    /usr/bin/time -f %M -o "$work/rss" $command
  fi
}

times="$work/times.tsv"
: >"$times"
echo "compare-peers: $runs runs of ${#cases[@]} commands; load before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
for ((run = 1; run <= runs; ++run)); do
  for entry in "${cases[@]}"; do
    IFS='|' read -r name picture tool output command <<<"$entry"
    start=$(date +%s%N)
    if ! run_case "$command" >/dev/null 2>"$work/stderr"; then
      echo "$0: failed: $command" >&2
      cat "$work/stderr" >&2
      exit 1
    fi
    end=$(date +%s%N)
    size=-
    [[ "$output" != - ]] && size=$(stat -c %s "$output")
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$picture" "$tool" "$((end - start))" "$size" \
      "$(tail -n 1 "$work/rss")" >>"$times"
  done
done
# The large picture once per tool; a peer that gives up (ImageMagick's resource
# limits) is shown as failed. With Wine there, the Windows build's dibtool.exe
# too, in a row of its own (under Wine, and in a Wine prefix of its own).
if [[ "$large" == 1 ]]; then
  big="$work/large-bpp24.bmp"
  entries=("BMP 24 -> PNG 16384 x 16384|dibtool|$work/large-dib.png|$dibtool convert $big $work/large-dib.png"
    "BMP 24 -> PNG 16384 x 16384|ImageMagick|$work/large-im.png|$magick $big $work/large-im.png"
    "BMP 24 -> PNG 16384 x 16384|Pillow|$work/large-pil.png|pil Image.open(sys.argv[1]).save(sys.argv[2]) $big $work/large-pil.png")
  if command -v wine >/dev/null; then
    cmake --preset windows-i686 >/dev/null
    cmake --build build-win -j8 --target dibtool >/dev/null
    export WINEPREFIX="$PWD/build-win/peaks-wineprefix"
    entries+=("BMP 24 -> PNG 16384 x 16384, Windows (Wine)|dibtool|$work/large-win.png|wine build-win/dibtool.exe convert $big $work/large-win.png")
  fi
  for entry in "${entries[@]}"; do
    IFS='|' read -r name tool output command <<<"$entry"
    start=$(date +%s%N)
    if run_case "$command" >/dev/null 2>"$work/stderr"; then
      end=$(date +%s%N)
      printf '%s\tphoto\t%s\t%s\t%s\t%s\n' "$name" "$tool" "$((end - start))" \
        "$(stat -c %s "$output")" "$(tail -n 1 "$work/rss" | cut -d' ' -f1)" >>"$times"
    else
      printf '%s\tphoto\t%s\t-1\t-\t-\n' "$name" "$tool" >>"$times"
    fi
    rm -f "$output"
  done
  rm -f "$big"
fi
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

"$python" - "$times" "$runs" "$load_after" <<'EOF'
import statistics, sys
from collections import OrderedDict

path, runs, load = sys.argv[1], sys.argv[2], sys.argv[3]
tools = ["dibtool", "ImageMagick", "Pillow"]
cases = OrderedDict()
for line in open(path):
    name, picture, tool, nanoseconds, size, rss = line.rstrip("\n").split("\t")
    entry = cases.setdefault((name, picture), {}).setdefault(tool, {"times": [], "size": size, "rss": 0})
    if int(nanoseconds) < 0:
        entry["failed"] = True
        continue
    entry["times"].append(int(nanoseconds) / 1e9)
    entry["size"] = size
    entry["rss"] = max(entry["rss"], int(rss) if rss.isdigit() else 0)
# A -j 1 row is measured against the peers' rows of the same conversion, which run on one core anyway.
for (name, picture), by_tool in cases.items():
    if name.endswith(" -j 1"):
        for tool in tools[1:]:
            if tool in cases.get((name[:-len(" -j 1")], picture), {}):
                by_tool.setdefault(tool, cases[(name[:-len(" -j 1")], picture)][tool])

def seconds(entry):
    if entry and entry.get("failed"):
        return "failed"
    return f"{statistics.median(entry['times']):.3f}" if entry and entry["times"] else "—"

def ratio(ours, theirs):
    if not ours or not theirs or not ours["times"] or not theirs["times"]:
        return "—"
    return f"{statistics.median(ours['times']) / statistics.median(theirs['times']):.2f}"

def peak(entry):
    return f"{entry['rss'] / 1024:.0f}" if entry and entry["rss"] else "—"

def size_ratio(ours, theirs):
    if not ours or not theirs or ours["size"] == "-" or theirs["size"] == "-":
        return "—"
    return f"{int(ours['size']) / int(theirs['size']):.3f}"

def size(entry):
    return f"{int(entry['size']):,}" if entry and entry["size"] != "-" else "—"

print(f"Medians of {runs} runs, seconds for the whole process; ratios are dibtool's time (or size) over the peer's,")
print(f"below 1 is faster (or smaller). Load average at the end: {load}.")
print()
print("| conversion | picture | dibtool s | ImageMagick s | Pillow s | time / IM | time / Pillow"
      " | dibtool bytes | ImageMagick bytes | Pillow bytes | size / IM | size / Pillow"
      " | peak MiB dibtool / IM / Pillow |")
print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
for (name, picture), by_tool in cases.items():
    if name.startswith("check "):
        continue
    ours, im, pil = (by_tool.get(tool) for tool in tools)
    print(f"| {name} | {picture} | {seconds(ours)} | {seconds(im)} | {seconds(pil)} | {ratio(ours, im)}"
          f" | {ratio(ours, pil)} | {size(ours)} | {size(im)} | {size(pil)} | {size_ratio(ours, im)}"
          f" | {size_ratio(ours, pil)} | {peak(ours)} / {peak(im)} / {peak(pil)} |")

# Decoding alone: dibtool check against each peer's decode, and against the faster one.
checks = [(key, by_tool) for key, by_tool in cases.items() if key[0].startswith("check ")]
if checks:
    peers = ["ImageMagick", "Pillow", "gdk-pixbuf"]
    print()
    print("| decode | picture | dibtool check s | ImageMagick identify s | Pillow load s | gdk-pixbuf s"
          " | time / IM | time / Pillow | time / gdk-pixbuf | time / faster peer |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for (name, picture), by_tool in checks:
        ours = by_tool.get("dibtool")
        present = [by_tool[p] for p in peers if p in by_tool]
        faster = min(present, key=lambda e: statistics.median(e["times"])) if present else None
        cells = " | ".join(seconds(by_tool.get(p)) for p in peers)
        ratios = " | ".join(ratio(ours, by_tool.get(p)) for p in peers)
        print(f"| {name[len('check '):]} | {picture} | {seconds(ours)} | {cells} | {ratios} | {ratio(ours, faster)} |")
EOF
