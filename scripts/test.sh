#!/usr/bin/env bash
# Builds everything and runs every test (GUI tests headless), then the
# Windows stage: the Windows build's tests under Wine (scripts/test-windows.sh;
# VELTARO_WINDOWS=0 skips it), then the browser stage: the WebAssembly
# build's tests under Node and in headless Chromium (scripts/test-web.sh;
# VELTARO_WEB=0 skips it).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages
BUILD="${VELTARO_BUILD_DIR:-$ROOT/build}"
configure_and_build "$BUILD" "$@"
cd "$BUILD"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" --timeout 300

if [ "${VELTARO_WINDOWS:-1}" != 0 ]; then
  VELTARO_BUILD_DIR="$BUILD" "$ROOT/scripts/test-windows.sh"
fi

if [ "${VELTARO_WEB:-1}" != 0 ]; then
  VELTARO_BUILD_DIR="$BUILD" "$ROOT/scripts/test-web.sh"
fi
