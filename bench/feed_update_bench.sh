#!/usr/bin/env bash
# Time of `veltaro-link feed update` for a full set: the build's shipped
# catalogue and every shipped image, made into a feed by tools/make_feed.py
# (a throwaway minisign key) and served by tests/feed/feed_server.py over
# loopback HTTPS. Each run installs into an empty store, so it fetches
# feed.json, its signature and every file, checks the signature, sizes,
# hashes, the catalogue and every image, and writes the set:
#
#   feed_update_bench.sh <native build dir> [runs]
#
# Prints every run's wall time and the median (default 5 runs), with the
# set's size and the rate over the median. The time is the whole program's,
# start and exit included; the server runs on the same machine.
set -euo pipefail

BUILD="$(cd "$1" && pwd)"
RUNS="${2:-5}"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
WORK="$(mktemp -d)"
SERVER_PID=
cleanup() {
  if [ -n "$SERVER_PID" ]; then
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

minisign -G -W -p "$WORK/bench.pub" -s "$WORK/bench.sec" >/dev/null
python3 "$ROOT/tools/make_feed.py" --release "$BUILD/bin" --out "$WORK/feed" --sequence 2 \
  --date 2026-12-01 --minimum-version 1.0 --secret-key "$WORK/bench.sec" >/dev/null

mkfifo "$WORK/port"
python3 "$ROOT/tests/feed/feed_server.py" --workdir "$WORK" serve "$WORK/feed" >"$WORK/port" &
SERVER_PID=$!
read -r _ PORT <"$WORK/port"

FILES=$(find "$WORK/feed" -type f -name '*.eup' -o -type f -name '*.xup' | wc -l)
BYTES=$(find "$WORK/feed" -type f -exec stat -c %s {} + | awk '{ total += $1 } END { print total }')
echo "set: ProductData.db and $FILES images, $BYTES bytes with feed.json and its signature"

export VELTARO_FEED_PUBLIC_KEY="$(sed -n 2p "$WORK/bench.pub")"
export VELTARO_FEED_CA_FILE="$WORK/ca.pem"
times=()
for run in $(seq 1 "$RUNS"); do
  export VELTARO_FEED_STORE="$WORK/store-$run"
  start=$(date +%s%N)
  "$BUILD/bin/veltaro-link" -q feed update --url "https://127.0.0.1:$PORT/feed.json" >/dev/null
  end=$(date +%s%N)
  ms=$(((end - start) / 1000000))
  times+=("$ms")
  echo "run $run: $ms ms"
  rm -rf "$WORK/store-$run"
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }')
echo "median: $median ms over $RUNS runs ($(awk -v b="$BYTES" -v ms="$median" 'BEGIN { printf "%.1f", b / 1024 / 1024 / (ms / 1000) }') MiB/s)"
