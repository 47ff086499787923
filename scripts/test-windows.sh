#!/usr/bin/env bash
# The Windows stage: cross-builds the platform-neutral parts and the Windows
# ones with MinGW-w64 into build-windows/ and runs their tests under Wine,
# then the installer test.
# The build-time tools come from the native tree (build/, or
# VELTARO_BUILD_DIR), which is configured and built as far as needed.
# Arguments are passed on to CMake for the Windows tree.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages "${PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
# The window tests create the real dialog, and Wine shows windows on an X
# display: without one, the whole stage runs on a virtual one (Wine's
# background programs must see the same display as the tests).
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
start_stage_times
HOST_BUILD="${VELTARO_BUILD_DIR:-$ROOT/build}"
WINDOWS_BUILD="${VELTARO_WINDOWS_BUILD_DIR:-$ROOT/build-windows}"

stage "Windows build" configure_and_build_windows "$WINDOWS_BUILD" "$HOST_BUILD" "$@"

# One Wine server, with Wine's own background programs, for the whole run
# instead of one per test program. They are started here, outside CTest:
# started by a test they would hold its output pipes open and CTest would
# wait for them. All is stopped when the tests end, whatever their outcome.
export WINEPREFIX="$WINDOWS_BUILD/wineprefix"
"$ROOT/cmake/wine-run.sh" "$WINEPREFIX"
# Its own messages go to a log: when the serial test's simulator closes the
# pseudo-terminal that Wine maps to a COM port, the server takes the hang-up
# for a request to dump its objects, thousands of lines.
windows_tests() {
  wineserver -p 2>"$WINDOWS_BUILD/wineserver.log"
  at_exit 'wineserver -k 2>/dev/null'
  "$ROOT/cmake/wine-run.sh" "$WINEPREFIX" wineboot >/dev/null 2>&1
  (cd "$WINDOWS_BUILD" && ctest --output-on-failure -j "$(nproc)" --timeout 300)
}
stage "Windows tests" windows_tests

# The installer, made from this tree, and a second package of the next
# version made from the same programs, installed, used, upgraded and
# removed in a Wine prefix of its own (tests/installer/msi_test.sh).
# VELTARO_INSTALLER_TEST=0 skips it; CI runs it in its package stage on the
# signed package instead.
if [ "${VELTARO_INSTALLER_TEST:-1}" != 0 ]; then
  stage "installer test" "$ROOT/tests/installer/msi_test.sh" "$WINDOWS_BUILD" "$HOST_BUILD"
fi
