#!/usr/bin/env bash
# Builds the toolkit-free tests (link, simulator, catalogue, update, core,
# presenter) with ThreadSanitizer in build-tsan/ and runs them. Qt is not
# built with ThreadSanitizer, so the window and its tests stay out of this
# build (VELTARO_TSAN turns VELTARO_BUILD_GUI off): a report from inside an
# uninstrumented library would be noise, not a finding. Extra arguments go
# to cmake.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages
BUILD="${VELTARO_TSAN_BUILD_DIR:-$ROOT/build-tsan}"
configure_and_build "$BUILD" -DVELTARO_TSAN=ON -DVELTARO_BUILD_BENCHMARKS=OFF "$@"
cd "$BUILD"
# halt_on_error: the first race fails its test instead of scrolling past.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  ctest --output-on-failure -j "$(nproc)" --timeout 600
