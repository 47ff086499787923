#!/usr/bin/env bash
# Upload speed of the command-line tool on Linux and on Windows (under Wine),
# side by side, against the same paced simulator (veltaro-sim-pty
# --wire-timing: every byte takes 10 bit times at 19200 baud):
#
#   cli_upload_bench.sh <native build dir> <windows build dir> [runs]
#
# Linux: veltaro-link --port /dev/pts/N. Windows: veltaro-link.exe --port
# COM43, which Wine maps to the same kind of pseudo-terminal. For an ESC and
# a Program Box image it prints, as medians over the runs (default 1):
#   line s   the line's own time for what the timer covers: every packet
#            byte and its acknowledgement after the first packet, at 10
#            bit times per byte (echoes cross while the bytes go out)
#   Linux s, Windows s   the tool's own progress timer, from the first
#            packet's acknowledgement to the last one's
#   ratio    measured / line
#   Win/Linux  the Windows time over the Linux time
# and, from the tool's line trace (--trace, a time stamp per write and per
# completed read), the median per packet in milliseconds:
#   turn ms  from the acknowledgement read to the next packet written: the
#            PC's own time (the program, the port backend, the system's
#            write path); on Windows under Wine including Wine's
#   over ms  a packet's period beyond its bytes and acknowledgement on the
#            line: the turn plus the reads' wake-up after the bytes arrive
# Needs the native veltaro-link and veltaro-sim-pty, the Windows
# veltaro-link.exe, and Wine (the Windows tree's prefix, wineprefix/).
set -euo pipefail

HOST_BUILD="$(cd "$1" && pwd)"
WINDOWS_BUILD="$(cd "$2" && pwd)"
RUNS="${3:-1}"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PORT=COM43
PREFIX="$WINDOWS_BUILD/wineprefix"
WORK="$(mktemp -d)"
SIM_PID=
cleanup() {
  if [ -n "$SIM_PID" ]; then
    kill "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
  fi
  rm -f "$PREFIX/dosdevices/${PORT,,}"
  rm -rf "$WORK"
}
trap cleanup EXIT

serve() {  # serve --esc|--box: a fresh paced device; prints its terminal
  if [ -n "$SIM_PID" ]; then
    kill "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
  fi
  rm -f "$WORK/pty"
  mkfifo "$WORK/pty"
  "$HOST_BUILD/bin/veltaro-sim-pty" "$1" --wire-timing >"$WORK/pty" &
  SIM_PID=$!
  read -r PTY <"$WORK/pty"
}

# seconds <json file>: the timer's reading at the last packet, and the bytes
# and packets that it covers (all but the first packet).
covered() {
  local events=$1 total first last
  total="$(grep '"event":"progress"' "$events" | tail -n 1 | sed 's/.*"total":\([0-9]*\).*/\1/')"
  first="$(grep '"event":"progress"' "$events" | head -n 1 | sed 's/.*"sent":\([0-9]*\).*/\1/')"
  last="$(grep '"event":"progress"' "$events" | tail -n 1 | sed 's/.*"elapsed_ms":\([0-9]*\).*/\1/')"
  grep -q '"status":"updated"' "$events" || { echo "upload failed: $(tail -n 1 "$events")" >&2; return 1; }
  echo "$last $((total - first))"
}

median() { LC_ALL=C sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

# per_packet <trace>: for every packet after the first, "turn over" in ms.
per_packet() {
  tr -d '\r' <"$1" | awk -v byte_ms="$(awk 'BEGIN {print 10 / 19200 * 1000}')" '
    $4 == "packet" && $3 == "PC->device" { w[$5] = $1; n[$5] = NF - 5; if ($5 + 0 > last) last = $5 + 0 }
    $4 == "packet" && $3 == "device->PC" { a[$5] = $1 }
    END {
      for (k = 1; k < last; k++)
        if ((k in a) && ((k + 1) in w))
          printf "%.4f %.4f\n", w[k + 1] - a[k], w[k + 1] - w[k] - (n[k + 1] + 1) * byte_ms
    }'
}

"$ROOT/cmake/wine-run.sh" "$PREFIX"
export WINEPREFIX="$PREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="

printf 'Upload at 19200 baud through the command-line tool, %s run(s); medians\n' "$RUNS"
printf '%-28s %7s %8s %7s %9s %7s %9s %14s %14s\n' image "line s" "Linux s" ratio "Windows s" ratio \
  "Win/Linux" "turn ms L/W" "over ms L/W"
for job in "esc Tempest60A_V1_1 eup" "box ProgramBox_V2_4 xup"; do
  read -r kind image extension <<<"$job"
  check="$("$HOST_BUILD/bin/veltaro-link" --json check "$HOST_BUILD/bin/Firmware/$image.$extension")"
  packets="$(echo "$check" | sed 's/.*"packets":\([0-9]*\).*/\1/')"
  : >"$WORK/linux"
  : >"$WORK/windows"
  : >"$WORK/linux.packets"
  : >"$WORK/windows.packets"
  line=""
  for _ in $(seq "$RUNS"); do
    serve "--$kind"
    "$HOST_BUILD/bin/veltaro-link" --json --trace "$WORK/trace" --port "$PTY" update "$kind" "$image" \
      >"$WORK/events" || true
    read -r ms bytes <<<"$(covered "$WORK/events")"
    echo "$ms" >>"$WORK/linux"
    per_packet "$WORK/trace" >>"$WORK/linux.packets"
    # Every packet but the first: its bytes and one acknowledgement each.
    line="$(awk -v b="$bytes" -v p="$packets" 'BEGIN {printf "%.3f", (b + p - 1) * 10 / 19200}')"

    serve "--$kind"
    ln -sfn "$PTY" "$PREFIX/dosdevices/${PORT,,}"
    wine "$WINDOWS_BUILD/bin/veltaro-link.exe" --json --trace "Z:${WORK//\//\\}\\trace" --port "$PORT" \
      update "$kind" "$image" 2>/dev/null | tr -d '\r' >"$WORK/events" || true
    read -r ms _ <<<"$(covered "$WORK/events")"
    echo "$ms" >>"$WORK/windows"
    per_packet "$WORK/trace" >>"$WORK/windows.packets"
  done
  linux="$(median <"$WORK/linux")"
  windows="$(median <"$WORK/windows")"
  turn="$(cut -d' ' -f1 "$WORK/linux.packets" | median)/$(cut -d' ' -f1 "$WORK/windows.packets" | median)"
  over="$(cut -d' ' -f2 "$WORK/linux.packets" | median)/$(cut -d' ' -f2 "$WORK/windows.packets" | median)"
  awk -v name="$kind $image" -v line="$line" -v l="$linux" -v w="$windows" -v turn="$turn" -v over="$over" '
    function pair(text,   p) { split(text, p, "/"); return sprintf("%.3f/%.3f", p[1], p[2]) }
    BEGIN {
      printf "%-28s %7.3f %8.3f %7.4f %9.3f %7.4f %9.4f %14s %14s\n", name, line, l / 1000, l / 1000 / line,
             w / 1000, w / 1000 / line, w / l, pair(turn), pair(over) }'
done
