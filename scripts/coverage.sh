#!/usr/bin/env bash
# Coverage of the filter by the whole Linux test suite: builds everything with
# clang's source-based coverage (i386, build-coverage/), runs every test,
# merges the profiles of every process (the test programs, dibtool and the
# filter library it loads) and reports line and branch coverage for each
# folder of the filter (detect/, load/, save/, pages/, interface/), then lists
# every line no test ran. A measurement, not a gate: it fails only when the
# build or the tools fail, never on a figure (failing tests are reported).
#
# Environment: JOBS (build and test jobs), BUILD_DIR (default build-coverage).
# Output: BUILD_DIR/coverage/summary.txt (the table), uncovered.txt (the lines),
# filter.lcov (everything, for other tools).
set -uo pipefail
cd "$(dirname "$0")/.."

JOBS="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
BUILD_DIR="${BUILD_DIR:-build-coverage}"
FOLDERS="detect load save pages interface"
PROFDATA="$(command -v llvm-profdata || command -v llvm-profdata-14 || true)"
COV="$(command -v llvm-cov || command -v llvm-cov-14 || true)"
if [ -z "$PROFDATA" ] || [ -z "$COV" ]; then
  echo "no llvm-profdata or llvm-cov: install llvm (scripts/setup.sh)"
  exit 1
fi

# The toolchain file's -m32 is part of the flags given here.
flags="-m32 -fprofile-instr-generate -fcoverage-mapping"
cmake -S . -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i386-clang.cmake -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-m32 -fprofile-instr-generate" -DCMAKE_SHARED_LINKER_FLAGS="-m32 -fprofile-instr-generate" \
  >/dev/null || exit 1
cmake --build "$BUILD_DIR" -j"$JOBS" || exit 1

out="$BUILD_DIR/coverage"
rm -rf "$out"
mkdir -p "$out/profiles"
# One profile per process and binary (%p, %m), so that parallel tests never share a file.
export LLVM_PROFILE_FILE="$PWD/$out/profiles/%p-%m.profraw"
ctest --test-dir "$BUILD_DIR" -j"$JOBS" >"$out/ctest.log" 2>&1
tests_status=$?
grep -E 'tests passed|tests failed' "$out/ctest.log"

"$PROFDATA" merge -sparse "$out"/profiles/*.profraw -o "$out/merged.profdata" || exit 1
# Every instrumented binary: the test programs, dibtool and the filter library
# (the tool tests reach the filter through it); llvm-cov joins their counts.
binaries=()
while IFS= read -r binary; do binaries+=("$binary"); done < <(
  find "$BUILD_DIR" -type f \( -perm -u+x -o -name '*.so' \) ! -path '*/CMakeFiles/*' ! -path "$out/*" |
    while read -r f; do readelf -S "$f" 2>/dev/null | grep -q __llvm_covmap && echo "$f"; done | sort)
if [ "${#binaries[@]}" -eq 0 ]; then
  echo "no instrumented binary in $BUILD_DIR"
  exit 1
fi
others=()
for binary in "${binaries[@]:1}"; do others+=(-object "$binary"); done
sources=()
for folder in $FOLDERS; do sources+=("$PWD/$folder"); done
"$COV" export -format=lcov -instr-profile="$out/merged.profdata" "${binaries[0]}" "${others[@]}" \
  "${sources[@]}" >"$out/filter.lcov" 2>"$out/export.log" || { cat "$out/export.log"; exit 1; }

/usr/bin/python3 - "$out/filter.lcov" "$PWD" "$out" $FOLDERS <<'PY'
import collections, os, sys
lcov, root, out, folders = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
lines = collections.defaultdict(dict)      # file -> line -> hits (the highest of any binary)
branches = collections.defaultdict(dict)   # file -> (line, block, branch) -> taken
current = None
with open(lcov) as f:
    for raw in f:
        raw = raw.strip()
        if raw.startswith('SF:'):
            current = os.path.relpath(raw[3:], root)
        elif raw.startswith('DA:') and current:
            n, hits = raw[3:].split(',')[:2]
            lines[current][int(n)] = max(lines[current].get(int(n), 0), int(hits))
        elif raw.startswith('BRDA:') and current:
            n, block, branch, taken = raw[5:].split(',')
            key = (int(n), block, branch)
            count = 0 if taken == '-' else int(taken)
            branches[current][key] = max(branches[current].get(key, 0), count)
rows = []
total = [0, 0, 0, 0]
for folder in folders:
    files = [f for f in lines if f.startswith(folder + '/')]
    lh = sum(1 for f in files for h in lines[f].values() if h > 0)
    lf = sum(len(lines[f]) for f in files)
    bh = sum(1 for f in files for t in branches[f].values() if t > 0)
    bf = sum(len(branches[f]) for f in files)
    rows.append((folder + '/', lh, lf, bh, bf))
    total = [total[0] + lh, total[1] + lf, total[2] + bh, total[3] + bf]
rows.append(('filter', *total))
pct = lambda a, b: f'{100.0 * a / b:6.2f} %' if b else '     - '
summary = [f"{'folder':<12}{'lines':>22}{'branches':>24}"]
for name, lh, lf, bh, bf in rows:
    summary.append(f'{name:<12}{lh:>7}/{lf:<6}{pct(lh, lf)}{bh:>9}/{bf:<6}{pct(bh, bf)}')
open(os.path.join(out, 'summary.txt'), 'w').write('\n'.join(summary) + '\n')
print('\n'.join(summary))
uncovered = []
for f in sorted(lines):
    if not any(f.startswith(folder + '/') for folder in folders):
        continue
    source = open(os.path.join(root, f), errors='replace').read().split('\n')
    for n in sorted(n for n, h in lines[f].items() if h == 0):
        text = source[n - 1].strip() if n - 1 < len(source) else ''
        uncovered.append(f'{f}:{n}: {text}')
    # llvm-cov gives each condition two branches, its true side first.
    conditions = collections.defaultdict(set)
    for (n, block, _) in branches[f]:
        conditions[n].add(block)
    for (n, block, branch), t in sorted(branches[f].items(), key=lambda item: (item[0][0], int(item[0][1]), int(item[0][2]))):
        if t != 0:
            continue
        text = source[n - 1].strip() if n - 1 < len(source) else ''
        blocks = sorted(conditions[n], key=int)
        which = f' (condition {blocks.index(block) + 1} of {len(blocks)})' if len(blocks) > 1 else ''
        side = 'true' if int(branch) % 2 == 0 else 'false'
        uncovered.append(f'{f}:{n}: never {side}{which}: {text}')
open(os.path.join(out, 'uncovered.txt'), 'w').write('\n'.join(uncovered) + '\n')
print()
print(f'{len(uncovered)} uncovered lines and untaken branches (in {out}/uncovered.txt):')
print('\n'.join(uncovered))
PY
status=$?
if [ "$tests_status" -ne 0 ]; then echo "note: some tests failed (see $out/ctest.log); the figures are of the tests that ran"; fi
exit "$status"
