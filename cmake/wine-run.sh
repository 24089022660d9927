#!/usr/bin/env bash
# Runs a Windows program under Wine, quietly, in a prefix of its own (by
# default beside the program). The prefix is made once, without the Mono and
# Gecko installers, whose dialogs would wait for a click that never comes.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: wine-run.sh PROGRAM.exe [ARG...]" >&2
  exit 2
fi
if [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX="$(cd "$(dirname "$1")" && pwd)/wineprefix"
fi
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEARCH=win32

ready="$WINEPREFIX/.dibflt-ready"
if [ ! -f "$ready" ]; then
  mkdir -p "$WINEPREFIX"
  # Several tests may start at once; one of them makes the prefix.
  (
    flock 9
    if [ ! -f "$ready" ]; then
      timeout 300 wineboot --init >/dev/null 2>&1 || true
      timeout 120 wineserver --wait >/dev/null 2>&1 || true
      touch "$ready"
    fi
  ) 9>"$WINEPREFIX/.lock"
fi
exec timeout 300 wine "$@"
