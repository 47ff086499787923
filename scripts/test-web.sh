#!/usr/bin/env bash
# The browser stage: builds the platform-neutral parts and the Web Serial
# backend for WebAssembly with Debian's emscripten into build-web/, runs
# their tests under Node (CTest's emulator), then the browser end-to-end
# test in headless Chromium against the native simulator. The build-time
# tools and the simulator come from the native tree (build/, or
# VELTARO_BUILD_DIR), which is configured and built as far as needed.
# Arguments are passed on to CMake for the WebAssembly tree.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages "${PACKAGES[@]}" "${WEB_PACKAGES[@]}"
start_stage_times
HOST_BUILD="${VELTARO_BUILD_DIR:-$ROOT/build}"
WEB_BUILD="${VELTARO_WEB_BUILD_DIR:-$ROOT/build-web}"

stage "browser build" configure_and_build_web "$WEB_BUILD" "$HOST_BUILD" "$@"
browser_tests() {
  cd "$WEB_BUILD"
  ctest --output-on-failure -j "$(nproc)" --timeout 300 --label-exclude browser
  ctest --output-on-failure --timeout 300 --label-regex browser
}
stage "browser tests" browser_tests
