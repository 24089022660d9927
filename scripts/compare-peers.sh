#!/usr/bin/env bash
# Times `dibtool convert` against ImageMagick and Pillow on the benchmark's own
# pictures (4096 x 4096, written by dibbench into build-release/bench-files),
# whole processes, in one run: BMP -> PNG, PNG -> BMP, 8-bit BMP -> RLE8 BMP and
# decoding alone. Prints a table of medians, ratios and output sizes.
#
#   bash scripts/compare-peers.sh [--runs N]     (default 5 runs of each command)
#
# The runs go round the tools in turn, so that a change in the machine's load
# falls on all of them alike. The pictures' PNG inputs are written once by
# Pillow, so that no tool reads its own output.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    *) echo "usage: $0 [--runs N]" >&2; exit 2 ;;
  esac
done
[[ "$runs" =~ ^[0-9]+$ && "$runs" -ge 1 ]] || { echo "$0: --runs needs a count of 1 or more" >&2; exit 2; }

python=/usr/bin/python3  # Debian's own, the one python3-pil is for
magick=convert-im6.q16
for needed in "$python" "$magick" cmake; do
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

# One command of one tool for one case: "case|picture|tool|output|command...".
# An output of "-" means the command writes nothing that is meant to be kept.
cases=()
add() { cases+=("$1"); }
for picture in photo screen; do
  bmp24="$pictures/$picture-bpp24.bmp" bmp8="$pictures/$picture-bpp8.bmp" png="$work/$picture.png"
  out="$work/$picture"
  add "BMP 24 -> PNG|$picture|dibtool|$out-dib.png|$dibtool convert $bmp24 $out-dib.png"
  add "BMP 24 -> PNG|$picture|ImageMagick|$out-im.png|$magick $bmp24 $out-im.png"
  add "BMP 24 -> PNG|$picture|Pillow|$out-pil.png|pil Image.open(sys.argv[1]).save(sys.argv[2]) $bmp24 $out-pil.png"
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

run_case() {
  local command="$1"
  if [[ "$command" == gdk\ * ]]; then
    read -r _ code rest <<<"$command"
    # shellcheck disable=SC2086
    gdk "$code" $rest
  elif [[ "$command" == pil\ * ]]; then
    # "pil CODE ARGS...": CODE is the first word after pil, without spaces.
    read -r _ code rest <<<"$command"
    # shellcheck disable=SC2086
    pil "$code" $rest
  else
    # shellcheck disable=SC2086
    $command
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
    printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$picture" "$tool" "$((end - start))" "$size" >>"$times"
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

"$python" - "$times" "$runs" "$load_after" <<'EOF'
import statistics, sys
from collections import OrderedDict

path, runs, load = sys.argv[1], sys.argv[2], sys.argv[3]
tools = ["dibtool", "ImageMagick", "Pillow"]
cases = OrderedDict()
for line in open(path):
    name, picture, tool, nanoseconds, size = line.rstrip("\n").split("\t")
    entry = cases.setdefault((name, picture), {}).setdefault(tool, {"times": [], "size": size})
    entry["times"].append(int(nanoseconds) / 1e9)
    entry["size"] = size

def seconds(entry):
    return f"{statistics.median(entry['times']):.3f}" if entry else "—"

def ratio(ours, theirs):
    if not ours or not theirs:
        return "—"
    return f"{statistics.median(ours['times']) / statistics.median(theirs['times']):.2f}"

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
      " | dibtool bytes | ImageMagick bytes | Pillow bytes | size / IM | size / Pillow |")
print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
for (name, picture), by_tool in cases.items():
    if name.startswith("check "):
        continue
    ours, im, pil = (by_tool.get(tool) for tool in tools)
    print(f"| {name} | {picture} | {seconds(ours)} | {seconds(im)} | {seconds(pil)} | {ratio(ours, im)}"
          f" | {ratio(ours, pil)} | {size(ours)} | {size(im)} | {size(pil)} | {size_ratio(ours, im)}"
          f" | {size_ratio(ours, pil)} |")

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
