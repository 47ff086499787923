#!/usr/bin/env bash
# The Win32 port backend's real I/O under Wine, end to end.
#
#   win32_serial_test.sh <veltaro-sim-pty> <wine-run.sh> <wine prefix> <bin dir> <port I/O test> [<window test>]
#
# Wine opens \\.\COMn through the link dosdevices/comN in its prefix, which
# may lead to any device node. This script serves a simulated device on a
# pseudo-terminal with the native veltaro-sim-pty, points a COM port of the
# tests' Wine prefix at it, enters a CP210x on that port in the prefix's
# registry as Windows enters one (both are taken away again at the end),
# and then runs through the real Win32 code:
#   1. the port I/O test program (reads, deadlines, purge, discovery);
#   2. veltaro-link.exe --port COMn: identify and upload to the ESC and the
#      Program Box, at the line's speed (wire timing on);
#   3. veltaro-link.exe without --port: `ports` and `identify` find the
#      adapter through the setup services;
#   4. file names outside the ANSI code page (Greek, Chinese, accented):
#      `check` reads the named file and `update --file` writes the named
#      file's bytes into the simulated ESC, next to a file whose name the
#      ANSI code page would turn it into; JSON carries the names as UTF-8;
#   5. a device that is no serial port (NUL) is named as such, and one port
#      named twice in two spellings ("COM41 ", "com41") is refused;
#   6. with a window test program: the Win32 window finds the adapter the
#      same way, identifies the ESC and updates it (needs an X display);
#   7. a CP210x entered without its COM port, as Windows enters one whose
#      driver is missing: `ports` says so beside the working adapter, and
#      with the working one taken away, `identify` names the missing driver.
set -euo pipefail

SIM=$1
WINE_RUN=$2
PREFIX=$3
BIN=$4
IO_TEST=$5
WINDOW_TEST=${6:-}

ESC_IMAGE=Tempest60A_V1_2
BOX_IMAGE=ProgramBox_V2_4
PORT=COM41
ADAPTER_SERIAL=VELTAROTEST1
DRIVERLESS_SERIAL=VELTARONODRIVER

WORK=$(mktemp -d)
SIM_PID=
stop_sim() {
  if [ -n "$SIM_PID" ]; then
    kill "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
    SIM_PID=
  fi
}
REGISTERED=
DRIVERLESS=
cleanup() {
  stop_sim
  rm -f "$PREFIX/dosdevices/${PORT,,}"
  if [ -n "$REGISTERED" ]; then wine_run regedit /S "$(wine_path "$WORK/remove.reg")" || true; fi
  if [ -n "$DRIVERLESS" ]; then wine_run regedit /S "$(wine_path "$WORK/remove-driverless.reg")" || true; fi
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

# Wine hands the Windows programs their command line from this locale's
# bytes: UTF-8, so that names outside ASCII arrive as they are.
wine_run() { LC_ALL=C.UTF-8 "$WINE_RUN" "$PREFIX" "$@"; }
# Wine shows the host's root as drive Z:.
wine_path() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }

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
# The same for a text taken as it is, not as a pattern.
expect_text() {
  tr -d '\r' <"$WORK/out" | grep -qF -- "$1" || fail "expected \"$1\" in the output above"
}

# A CP210x on $PORT as Windows enters it: the device under Enum\USB, and its
# COM-port interface with the lower-case symbolic link that Windows reports
# as the device path. Wine's setup services list it like a plugged-in one.
register_adapter() {
  local class='{86e0d1e0-8089-11d0-9ce4-08003e301f73}'
  local ports='{4d36e978-e325-11ce-bfc1-08002be10318}'
  local device="HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Enum\\USB\\VID_10C4&PID_EA60\\$ADAPTER_SERIAL"
  local interface="HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\DeviceClasses\\$class\\##?#USB#VID_10C4&PID_EA60#$ADAPTER_SERIAL#$class"
  local lower=${ADAPTER_SERIAL,,}
  cat >"$WORK/adapter.reg" <<EOF
Windows Registry Editor Version 5.00

[$device]
"ClassGUID"="$ports"
"FriendlyName"="Silicon Labs CP210x USB to UART Bridge ($PORT)"

[$interface]
"DeviceInstance"="USB\\\\VID_10C4&PID_EA60\\\\$ADAPTER_SERIAL"

[$interface\\#]
"SymbolicLink"="\\\\\\\\?\\\\usb#vid_10c4&pid_ea60#$lower#$class"

[$interface\\#\\Control]
"Linked"=dword:00000001
EOF
  printf 'Windows Registry Editor Version 5.00\n\n[-%s]\n\n[-%s]\n' "$interface" "$device" \
    >"$WORK/remove.reg"
  REGISTERED=1
  wine_run regedit /S "$(wine_path "$WORK/adapter.reg")"
}

# A CP210x whose driver is missing, as Windows enters one: the USB device,
# in the class of devices without a driver ("Other devices"), and no COM-port
# interface.
register_driverless_adapter() {
  local unknown='{4d36e97e-e325-11ce-bfc1-08002be10318}'
  local device="HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Enum\\USB\\VID_10C4&PID_EA60\\$DRIVERLESS_SERIAL"
  cat >"$WORK/driverless.reg" <<EOF
Windows Registry Editor Version 5.00

[$device]
"ClassGUID"="$unknown"
"DeviceDesc"="CP2102 USB to UART Bridge Controller"
EOF
  printf 'Windows Registry Editor Version 5.00\n\n[-%s]\n' "$device" >"$WORK/remove-driverless.reg"
  DRIVERLESS=1
  wine_run regedit /S "$(wine_path "$WORK/driverless.reg")"
}

# The prefix must exist before its dosdevices folder can take links.
wine_run cmd /c exit >/dev/null 2>&1 || true
[ -d "$PREFIX/dosdevices" ] || fail "no Wine prefix at $PREFIX"
register_adapter

step "Port I/O and discovery through the real Win32 code"
serve "$PORT" --esc
VELTARO_TEST_COM_PORT=$PORT wine_run "$IO_TEST" || fail "port I/O test"

step "ESC: identify and upload through --port $PORT at the line's speed"
serve "$PORT" --esc --wire-timing
cli --port "$PORT" identify esc || fail "identify esc"
expect_output "Model: *Tempest 60A"
start=$(date +%s%N)
cli --port "$PORT" update esc "$ESC_IMAGE" || fail "update esc"
echo "upload took $(( ($(date +%s%N) - start) / 1000000 )) ms"
expect_output "updated: now runs V1.2"

step "Program Box: identify and upload through --port \\\\.\\$PORT"
serve "$PORT" --box --wire-timing
cli --port "\\\\.\\$PORT" identify box || fail "identify box"
expect_output "Model: *Program Box"
start=$(date +%s%N)
cli --port "\\\\.\\$PORT" update box "$BOX_IMAGE" || fail "update box"
echo "upload took $(( ($(date +%s%N) - start) / 1000000 )) ms"
expect_output "updated: now runs V2.4"

step "Discovery through the setup services"
serve "$PORT" --esc --wire-timing
cli ports || fail "ports"
expect_output "^\* $PORT  10c4:ea60  Silicon Labs CP210x USB to UART Bridge"
cli identify esc || fail "identify esc through discovery"
expect_output "Model: *Tempest 60A"

step "File names outside the ANSI code page: check and update --file"
# Each name comes with the image its characters must bring, and beside it a
# file named as the ANSI code page would spell it, holding another image.
NAMES=(w/Ωmega.eup w/火花.eup w/Café_Crème.eup)
ANSI_NAMES=(w/Omega.eup w/??.eup w/Cafe_Creme.eup)
IMAGES=(Tempest60A_V1_2 Tempest60A_V1_1 Tempest60A_V1_2)
FIRMWARE=(V1.2 V1.1 V1.2)
mkdir -p "$WORK/w"
for i in "${!NAMES[@]}"; do
  cp "$BIN/Firmware/${IMAGES[$i]}.eup" "$WORK/${NAMES[$i]}"
  # "?" is no character of a Windows file name; that decoy stays away.
  [[ ${ANSI_NAMES[$i]} == *'?'* ]] || cp "$BIN/Firmware/Tempest60A_V1_0.eup" "$WORK/${ANSI_NAMES[$i]}"
done
cli check "$(wine_path "$BIN/Firmware/Tempest60A_V1_0.eup")" >/dev/null || fail "check V1.0"
decoy=$(tr -d '\r' <"$WORK/out" | grep -o '[0-9]* bytes in [0-9]* packets')
for i in "${!NAMES[@]}"; do
  name=${NAMES[$i]}
  cli check "$(wine_path "$BIN/Firmware/${IMAGES[$i]}.eup")" >/dev/null || fail "check ${IMAGES[$i]}"
  expected=$(tr -d '\r' <"$WORK/out" | grep -o '[0-9]* bytes in [0-9]* packets')
  [ "$expected" != "$decoy" ] || fail "the images to tell apart are alike"
  cli check "$(wine_path "$WORK/$name")" || fail "check $name"
  expect_text "${name#w/}: ESC image, $expected"
  cli --json check "$(wine_path "$WORK/$name")" || fail "check --json $name"
  # The name in UTF-8, its backslashes escaped as JSON escapes them.
  file=$(wine_path "$WORK/$name")
  expect_text "\"file\":\"${file//\\/\\\\}\""

  serve "$PORT" --esc
  cli --port "$PORT" update esc --force --file "$(wine_path "$WORK/$name")" || fail "update --file $name"
  expect_text "the device now runs ${FIRMWARE[$i]} ("
done

step "One port named twice, spelt two ways"
for other in "$PORT " "${PORT,,}" "\\\\.\\$PORT."; do
  status=0
  cli --port "$PORT" --port "$other" identify esc || status=$?
  [ "$status" = 2 ] || fail "--port $PORT --port \"$other\" exits $status"
  expect_text "name the same device; give each adapter once"
done

step "A device that is no serial port"
status=0
cli --port NUL identify esc || status=$?
[ "$status" = 5 ] || fail "--port NUL exits $status"
expect_output "NUL is not a serial device"

if [ -n "$WINDOW_TEST" ]; then
  step "The window: discovery, identify and update through the real Win32 code"
  serve "$PORT" --esc
  VELTARO_BIN_DIR="$(wine_path "$BIN")" VELTARO_TEST_COM_PORT=$PORT \
    wine_run "$WINDOW_TEST" --gtest_filter='Win32WindowOverComPort.*' || fail "window over $PORT"
fi

step "A CP210x without its driver"
register_driverless_adapter
cli ports || fail "ports"
expect_output "^\* $PORT  10c4:ea60"
expect_text "Windows gave it no COM port: its driver is missing"
# The working adapter taken away: no adapter can be opened, and why.
wine_run regedit /S "$(wine_path "$WORK/remove.reg")"
REGISTERED=
status=0
cli identify esc || status=$?
[ "$status" = 5 ] || fail "identify without a usable adapter exits $status"
expect_text "No CP210x USB adapter (10c4:ea60) could be opened. A CP210x USB adapter is plugged in, but Windows gave it no COM port"

echo
echo "All Win32 serial checks passed."
