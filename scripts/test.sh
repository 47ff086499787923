#!/usr/bin/env bash
# Builds everything and runs every test (GUI tests headless), then the
# Windows stage: the Windows build's tests under Wine and the installer test
# (scripts/test-windows.sh; VELTARO_WINDOWS=0 skips it), and the browser
# stage: the WebAssembly build's tests under Node and in headless Chromium
# (scripts/test-web.sh; VELTARO_WEB=0 skips it). Prints each stage's time
# at the end.
#
# First it installs what all of that needs and checks that every program
# the scripts, tests and builds start comes from an install list
# (scripts/commands.txt, scripts/check-commands.py): a missing install step
# fails here, before any stage, on any machine.
#
# Once the native build is done, the native tests, the Windows stage and
# the browser stage need nothing of each other (the other two take only the
# native tree's build-time tools and simulator), so they run side by side:
# the tests spend most of their time waiting (on the simulated line's
# speed, on Wine, on the browser), which the builds fill. The native tests
# and the browser stage run as lanes beside the Windows stage; their output
# is shown when it is done.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
start_stage_times

lists=("${PACKAGES[@]}")
[ "${VELTARO_WINDOWS:-1}" != 0 ] && lists+=("${WINDOWS_PACKAGES[@]}")
[ "${VELTARO_WEB:-1}" != 0 ] && lists+=("${WEB_PACKAGES[@]}")
stage "install" install_missing_packages "${lists[@]}"
stage "check of the install steps" /usr/bin/python3 "$ROOT/scripts/check-commands.py"

BUILD="${VELTARO_BUILD_DIR:-$ROOT/build}"
# With the Debian package's flags (package_flags, scripts/common.sh);
# options given here come after them, so a build of other flags (CI's
# sanitizer build) can set its own.
package_flags
stage "native build" configure_and_build "$BUILD" "${PACKAGE_FLAGS[@]}" "$@"

if [ "${VELTARO_WEB:-1}" != 0 ]; then
  WEB_BUILD="${VELTARO_WEB_BUILD_DIR:-$ROOT/build-web}"
  start_lane "browser stage" "$WEB_BUILD/test-web.log" \
    env VELTARO_BUILD_DIR="$BUILD" VELTARO_WEB_BUILD_DIR="$WEB_BUILD" VELTARO_WEB_BUILD_NICE=10 \
    "$ROOT/scripts/test-web.sh"
fi

native_tests=(env -C "$BUILD" QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" --timeout 300)
if [ "${VELTARO_WINDOWS:-1}" != 0 ]; then
  start_lane "native tests" "$BUILD/Testing/native-tests.log" \
    bash -c 'source "$1/scripts/common.sh"; shift; stage "native tests" "$@"' lane "$ROOT" "${native_tests[@]}"
  VELTARO_BUILD_DIR="$BUILD" "$ROOT/scripts/test-windows.sh"
  finish_lane "native tests"
else
  stage "native tests" "${native_tests[@]}"
fi

if [ "${VELTARO_WEB:-1}" != 0 ]; then
  finish_lane "browser stage"
fi
