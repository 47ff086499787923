#!/usr/bin/env bash
# Builds everything and runs every test (GUI tests headless).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages
BUILD="${VELTARO_BUILD_DIR:-$ROOT/build}"
configure_and_build "$BUILD" "$@"
cd "$BUILD"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" --timeout 300
