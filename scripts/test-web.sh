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
HOST_BUILD="${VELTARO_BUILD_DIR:-$ROOT/build}"
WEB_BUILD="${VELTARO_WEB_BUILD_DIR:-$ROOT/build-web}"
WINDOWS_BUILD="${VELTARO_WINDOWS_BUILD_DIR:-$ROOT/build-windows}"

# SQLCipher for WebAssembly is made from the same Debian sources as for
# Windows: when the Windows tree has fetched them already, they are linked
# over instead of fetched again.
if [ ! -d "$WEB_BUILD/third_party/src" ] && [ -f "$WINDOWS_BUILD/third_party/sqlcipher-amalgamation/sqlite3.c" ]; then
  mkdir -p "$WEB_BUILD/third_party/src"
  for folder in "$WINDOWS_BUILD"/third_party/src/sqlcipher-* "$WINDOWS_BUILD"/third_party/src/libtomcrypt-*; do
    [ -d "$folder" ] && cp -al "$folder" "$WEB_BUILD/third_party/src/"
  done
  cp -al "$WINDOWS_BUILD/third_party/sqlcipher-amalgamation" "$WEB_BUILD/third_party/"
fi

configure_and_build_web "$WEB_BUILD" "$HOST_BUILD" "$@"
cd "$WEB_BUILD"
ctest --output-on-failure -j "$(nproc)" --timeout 300 --label-exclude browser
ctest --output-on-failure --timeout 300 --label-regex browser
