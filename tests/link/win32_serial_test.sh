#!/usr/bin/env bash
# The Win32 port backend's real I/O under Wine, end to end.
#
#   win32_serial_test.sh <veltaro-sim-pty> <wine-run.sh> <wine prefix> <bin dir> <port I/O test>
#
# Wine opens \\.\COMn through the link dosdevices/comN in its prefix, which
# may lead to any device node. This script serves a simulated device on a
# pseudo-terminal with the native veltaro-sim-pty, points a COM port of a
# Wine prefix of its own at it, and then runs through the real Win32 code:
#   1. the port I/O test program (reads, deadlines, purge, exclusive open);
#   2. veltaro-link.exe --port COMn: identify and upload to the ESC and the
#      Program Box, at the line's speed (wire timing on);
#   3. discovery through the setup services: an adapter entered in the
#      prefix's registry as Windows enters a CP210x, found by the plain
#      `ports` and `identify` commands without --port.
set -euo pipefail

SIM=$1
WINE_RUN=$2
PREFIX=$3
BIN=$4
IO_TEST=$5

ESC_IMAGE=Tempest60A_V1_1
BOX_IMAGE=ProgramBox_V2_4
PORT=COM41            # the port named on the command line
DISCOVERED_PORT=COM42 # the port of the adapter entered in the registry
ADAPTER_SERIAL=VELTAROTEST1

WORK=$(mktemp -d)
SIM_PID=
stop_sim() {
  if [ -n "$SIM_PID" ]; then
    kill "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
    SIM_PID=
  fi
}
cleanup() {
  stop_sim
  rm -f "$PREFIX/dosdevices/${PORT,,}" "$PREFIX/dosdevices/${DISCOVERED_PORT,,}"
  rm -rf "$WORK"
}
trap cleanup EXIT

step() { printf '\n== %s\n' "$*"; }
fail() {
  printf 'FAILED: %s\n' "$*" >&2
  exit 1
}

# Serves a simulated device and links COM port $1 to its pseudo-terminal.
# The server prints the terminal's path once it is ready; reading it from a
# FIFO waits exactly that long.
serve() {
  local port=$1
  shift
  stop_sim
  rm -f "$WORK/pty"
  mkfifo "$WORK/pty"
  "$SIM" "$@" >"$WORK/pty" &
  SIM_PID=$!
  local pty
  read -r pty <"$WORK/pty" || fail "veltaro-sim-pty did not start"
  ln -sfn "$pty" "$PREFIX/dosdevices/${port,,}"
  echo "$port -> $pty ($*)"
}

wine_run() { "$WINE_RUN" "$PREFIX" "$@"; }

# Runs the Windows CLI, shows its output and keeps it in $WORK/out.
cli() {
  local status=0
  wine_run "$BIN/veltaro-link.exe" "$@" >"$WORK/out" 2>&1 || status=$?
  tr -d '\r' <"$WORK/out"
  return $status
}

expect_output() {
  tr -d '\r' <"$WORK/out" | grep -q -- "$1" || fail "expected \"$1\" in the output above"
}

# The prefix must exist before its dosdevices folder can take links.
wine_run cmd /c exit >/dev/null 2>&1 || true
[ -d "$PREFIX/dosdevices" ] || fail "no Wine prefix at $PREFIX"

step "Port I/O through the real Win32 code"
serve "$PORT" --esc
VELTARO_TEST_COM_PORT=$PORT WINEDEBUG=-all wine_run "$IO_TEST" || fail "port I/O test"

step "ESC: identify and upload through --port $PORT at the line's speed"
serve "$PORT" --esc --wire-timing
cli --port "$PORT" identify esc || fail "identify esc"
expect_output "Model:    Tempest 60A"
start=$(date +%s%N)
cli --port "$PORT" update esc "$ESC_IMAGE" || fail "update esc"
echo "upload took $(( ($(date +%s%N) - start) / 1000000 )) ms"
expect_output "ESC Firmware Save complete"
expect_output "Firmware: V1.1"

step "Program Box: identify and upload through --port \\\\.\\$PORT"
serve "$PORT" --box --wire-timing
cli --port "\\\\.\\$PORT" identify box || fail "identify box"
expect_output "Model:    Program Box"
start=$(date +%s%N)
cli --port "\\\\.\\$PORT" update box "$BOX_IMAGE" || fail "update box"
echo "upload took $(( ($(date +%s%N) - start) / 1000000 )) ms"
expect_output "Firmware: V2.4"

step "A port that another program holds is passed over"
# veltaro-link holds the port while the second one tries it.
serve "$PORT" --esc --wire-timing
wine_run "$BIN/veltaro-link.exe" --port "$PORT" update esc "$ESC_IMAGE" >"$WORK/holder" 2>&1 &
HOLDER=$!
held=1
# The holder has the port once the device was identified; its upload then
# runs for seconds.
for _ in $(seq 100); do
  if tr -d '\r' <"$WORK/holder" | grep -q "ESC Firmware Save"; then held=0; break; fi
  sleep 0.1
done
if [ $held -eq 0 ]; then
  if cli --port "$PORT" identify esc; then fail "a held port was opened a second time"; fi
  expect_output "No CP210x USB adapter"
fi
wait "$HOLDER" || fail "the holder's upload"
[ $held -eq 0 ] || fail "the holder never got the port"

step "Discovery through the setup services"
serve "$DISCOVERED_PORT" --esc --wire-timing
# A CP210x as Windows enters it: the device under Enum\USB, and its COM-port
# interface with the lower-case symbolic link that Windows reports as the
# device path.
class='{86e0d1e0-8089-11d0-9ce4-08003e301f73}'
ports_class='{4d36e978-e325-11ce-bfc1-08002be10318}'
instance="USB\\VID_10C4&PID_EA60\\$ADAPTER_SERIAL"
interface="##?#USB#VID_10C4&PID_EA60#$ADAPTER_SERIAL#$class"
link="\\\\?\\usb#vid_10c4&pid_ea60#${ADAPTER_SERIAL,,}#$class"
esc() { printf '%s' "$1" | sed 's/\\/\\\\/g'; }
cat >"$WORK/adapter.reg" <<EOF
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Enum\\$instance]
"ClassGUID"="$ports_class"
"Class"="Ports"
"FriendlyName"="Silicon Labs CP210x USB to UART Bridge ($DISCOVERED_PORT)"
"HardwareID"=hex(7):55,00,53,00,42,00,5c,00,56,00,49,00,44,00,5f,00,31,00,30,00,43,00,34,00,26,00,50,00,49,00,44,00,5f,00,45,00,41,00,36,00,30,00,00,00,00,00

[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Enum\\$instance\\Device Parameters]
"PortName"="$DISCOVERED_PORT"

[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\DeviceClasses\\$class\\$interface]
"DeviceInstance"="$(esc "$instance")"

[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\DeviceClasses\\$class\\$interface\\#]
"SymbolicLink"="$(esc "$link")"

[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\DeviceClasses\\$class\\$interface\\#\\Control]
"Linked"=dword:00000001
EOF
wine_run regedit /S "$(winepath_of() { WINEPREFIX=$PREFIX WINEDEBUG=-all winepath -w "$1"; }; winepath_of "$WORK/adapter.reg")"
cli ports || fail "ports"
expect_output "\\* Silicon Labs CP210x USB to UART Bridge ($DISCOVERED_PORT)"
expect_output "usb#vid_10c4&pid_ea60#"
cli identify esc || fail "identify esc through discovery"
expect_output "Model:    Tempest 60A"

echo
echo "All Win32 serial checks passed."
