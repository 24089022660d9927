#!/usr/bin/env bash
# Runs a Windows program under Wine and writes its peak memory (KiB) and its
# time (seconds) to a file, as /usr/bin/time -f "%M %e" does for a Linux program:
#
#   bash scripts/wine-peak.sh PEAK_FILE PROGRAM.exe [ARG...]
#
# Wine runs a Windows program as one Linux process and answers its
# GetProcessMemoryInfo from that process's counts (PeakWorkingSetSize is its
# VmHWM), so the maximum resident set size of that process is the program's
# own peak working set (Wine's libraries and per-thread stacks included). The
# Wine server and its helper programs (services.exe, ...) are started first by
# a run of their own (cmake/wine-run.sh, in WINEPREFIX or beside the program),
# so that none of them is counted.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: wine-peak.sh PEAK_FILE PROGRAM.exe [ARG...]" >&2
  exit 2
fi
peak="$1"
shift
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX="$(cd "$(dirname "$1")" && pwd)/wineprefix"
fi
export WINEPREFIX WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}" WINEARCH=win32
# wine-run.sh makes the prefix when needed and leaves a server running for 15 s after this first run.
bash "$here/cmake/wine-run.sh" cmd /c exit </dev/null >/dev/null 2>&1
exec /usr/bin/time -f "%M %e" -o "$peak" wine "$@"
