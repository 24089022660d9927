#!/usr/bin/env bash
# Runs a Windows program under Wine, quietly, in a prefix of its own (by
# default beside the program). The prefix is made once, without the Mono and
# Gecko installers, whose dialogs would wait for a click that never comes;
# DIBFLT_WINE_TEMPLATE names a made prefix to copy instead, which is faster.
#
# The Wine server is started first, detached from the caller's streams: the
# first Wine program of a server starts helper processes (services.exe,
# explorer.exe, ...) that outlive it, and had they inherited the output pipe
# of CTest, CTest would wait for them to end, seconds after the program.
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
mkdir -p "$WINEPREFIX"
# Several tests start at once: one makes the prefix, and the server is
# started by one at a time (a second server for a prefix would refuse to run).
(
  flock 9
  if [ ! -f "$ready" ]; then
    template="${DIBFLT_WINE_TEMPLATE:-}"
    if [ -n "$template" ] && [ -f "$template/.dibflt-ready" ] && [ "$template" != "$WINEPREFIX" ]; then
      cp -a "$template/." "$WINEPREFIX/"
    else
      timeout 300 wineboot --init </dev/null >/dev/null 2>&1 9>&- || true
      timeout 120 wineserver --wait </dev/null >/dev/null 2>&1 9>&- || true
      touch "$ready"
    fi
  fi
  # A server kept alive for a while after its last program, so that the next
  # test finds it (and its helpers) running; it answers 2 when one runs already.
  # A new one gets its helpers here, from a first program whose streams are
  # not the caller's.
  if wineserver -p15 </dev/null >/dev/null 2>&1 9>&-; then
    timeout 120 wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$WINEPREFIX/.lock"
exec timeout 300 wine "$@"
