#!/usr/bin/env bash
# The main job: builds the filter, the stand-in kernel and dibtool (preset
# linux-i386, into build/), writes the sample files and describes each with
# `build/dibtool info`, readable and as JSON.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
cmake --preset linux-i386 >/dev/null
cmake --build --preset linux-i386 -j"$JOBS" --target dibtool
python3 scripts/make-samples.py build/samples
for sample in build/samples/sample.bmp build/samples/sample.ico; do
  echo
  echo "\$ build/dibtool info $sample"
  build/dibtool info "$sample"
  echo "\$ build/dibtool info --json $sample"
  build/dibtool info --json "$sample"
done
echo
echo "\$ build/dibtool info --page 2 build/samples/sample.ico"
build/dibtool info --page 2 build/samples/sample.ico
