#!/usr/bin/env bash
# wine-run.sh <wine prefix> [<program.exe> [arguments...]]
#
# Runs a Windows program under Wine in the given prefix, with Wine's debug
# output off and no offer to install Mono or Gecko. The prefix is made on
# first use (wineboot -i), once, under a lock, so that tests started in
# parallel do not each make it. Without a program it only makes the prefix.
set -euo pipefail

export WINEPREFIX="$1"
shift
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wine wineboot -i >/dev/null 2>&1
      wineserver -w
    fi
  ) 9>"$WINEPREFIX.lock"
fi

[ $# -gt 0 ] || exit 0
exec wine "$@"
