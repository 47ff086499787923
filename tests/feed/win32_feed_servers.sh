#!/usr/bin/env bash
# The feed fetcher's tests under Wine, against real loopback servers.
#
#   win32_feed_servers.sh <wine-run.sh> <wine prefix> <test program.exe> [arguments...]
#
# A Windows test program cannot start tests/feed/feed_server.py (a Linux
# program), so this script starts one server for each mode the tests use,
# each with its own throwaway CA, before the program runs, and tells the
# program where they are in a file named by VELTARO_TEST_FEED_SERVERS, one
# line each:
#   <mode> <tab> <argument or "@folder"> <tab> <port> <tab> <CA file> <tab> <served folder>
# with Windows paths (drive Z:). The modes that serve a folder serve one of
# their own here; the program copies its files into it
# (tests/feed/win32_feed_server.cpp). The certificates have RSA keys: Wine's
# chain check fails now and then on the ECDSA signature of a certificate
# that Windows and OpenSSL accept. The servers are stopped at the end.
set -euo pipefail

WINE_RUN=$1
PREFIX=$2
PROGRAM=$3
shift 3
SERVER="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/feed_server.py"

WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

wine_path() { echo "Z:$1"; }

# start <mode> <argument>: a server whose argument is "@folder" serves a
# folder of its own.
start() {
  local mode=$1 argument=$2 index=${#PIDS[@]}
  local dir="$WORK/$index" served=""
  mkdir -p "$dir/certs"
  local serverArgument=$argument
  if [ "$argument" = "@folder" ]; then
    served="$dir/served"
    mkdir -p "$served"
    serverArgument=$served
  fi
  mkfifo "$dir/out"
  python3 "$SERVER" --workdir "$dir/certs" --key-type rsa "$mode" $serverArgument >"$dir/out" 2>"$dir/err" &
  PIDS+=($!)
  local line
  if ! read -r -t 60 line <"$dir/out" || [[ $line != "port "* ]]; then
    echo "feed_server.py $mode $argument did not start: ${line:-} $(cat "$dir/err")" >&2
    exit 1
  fi
  printf '%s\t%s\t%s\t%s\t%s\n' "$mode" "$argument" "${line#port }" \
    "$(wine_path "$dir/certs/ca.pem")" "${served:+$(wine_path "$served")}" >>"$WORK/servers"
}

start serve @folder
start serve-unsized @folder
start stall-body @folder
start stall-accept ""
start status 404
start status 500
start redirect-http ""
# Last, so that no server started after it takes the port it found free.
start down ""

VELTARO_TEST_FEED_SERVERS="$(wine_path "$WORK/servers")" "$WINE_RUN" "$PREFIX" "$PROGRAM" "$@"
