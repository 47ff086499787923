#!/usr/bin/env bash
# A build by hand as a reader of the documents might make it: CMake's default
# generator (Unix Makefiles), the cheapest configuration that still installs
# the whole program (tests and benchmarks off; the Qt window stays on,
# because the install layout is the whole Linux program, window included),
# built in build-plain/, then `cmake --install` into a scratch prefix whose
# layout tests/install/installed_layout_test.sh checks. The shared compiler
# cache (common.sh) makes it cheap after the test stage's build.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages
BUILD="${VELTARO_PLAIN_BUILD_DIR:-$ROOT/build-plain}"
use_compiler_cache
# No generator named, and none from the environment: CMake's own default.
env -u CMAKE_GENERATOR cmake -S "$ROOT" -B "$BUILD" \
  -DVELTARO_BUILD_TESTS=OFF -DVELTARO_BUILD_BENCHMARKS=OFF -DVELTARO_BUILD_GUI=ON
grep -q '^CMAKE_GENERATOR:INTERNAL=Unix Makefiles$' "$BUILD/CMakeCache.txt" ||
  { echo "build-plain is not a Unix Makefiles tree" >&2; exit 1; }
cmake --build "$BUILD" -j "$(nproc)"
bash "$ROOT/tests/install/installed_layout_test.sh" "$BUILD"
