#!/usr/bin/env bash
# Takes the user's guide's picture of the window, docs/images/window.png,
# from the real Qt window on a virtual X display (Xvfb): the window over the
# demo's simulated hardware, the sample ESC identified and a newer firmware
# picked (tools/window_picture.cpp). Builds the native tree as far as it
# needs; arguments are passed on to CMake.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages "${PACKAGES[@]}"
BUILD="${VELTARO_BUILD_DIR:-$ROOT/build}"

use_compiler_cache
if [ ! -f "$BUILD/CMakeCache.txt" ]; then cmake -S "$ROOT" -B "$BUILD" -G Ninja "$@"; fi
cmake --build "$BUILD" -j "$(nproc)" --target window_picture veltaro_data
mkdir -p "$ROOT/docs/images"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
  "$BUILD/bin/window_picture" "$ROOT/docs/images/window.png"
echo "Wrote $ROOT/docs/images/window.png"
