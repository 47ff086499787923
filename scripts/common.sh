# Shared by run.sh and test.sh: installs what the build needs when it is
# missing, then configures and builds. Sourced, not run.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Debian 12 packages: compiler and build tools, Qt 6 Widgets and Qt Test,
# SQLCipher (library and command-line tool), GoogleTest, Google Benchmark,
# the Arial-compatible and CJK fonts, and a virtual X display for
# screenshots and desktops without one.
PACKAGES=(
  g++ cmake ninja-build pkg-config
  libcli11-dev nlohmann-json3-dev
  qt6-base-dev
  libsqlcipher-dev sqlcipher
  libgtest-dev libbenchmark-dev
  fonts-liberation2 fonts-wqy-microhei
  xvfb xauth
  ccache
)

# The Windows cross build adds: MinGW-w64 with POSIX threads, Wine to run the
# Windows tests, tcl and dpkg-dev to make SQLCipher for Windows from Debian's
# sources, GoogleTest's sources, the header-only CLI11 and JSON libraries,
# zip and wixl (msitools) for the Windows packages, osslsigncode to sign
# them, and xwininfo (x11-utils) for the installer test to see the window.
WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64
  tcl dpkg-dev
  googletest libcli11-dev nlohmann-json3-dev
  zip wixl osslsigncode x11-utils
)

# The browser build adds: Debian's emscripten (with Node), tcl and dpkg-dev
# to make SQLCipher for WebAssembly from Debian's sources, GoogleTest's
# sources, and for the browser tests Chromium and the WebSocket library of
# the test bridge.
WEB_PACKAGES=(
  emscripten nodejs
  tcl dpkg-dev
  googletest
  chromium python3-websockets
)

# install_missing_packages [package...]: the given packages, by default
# PACKAGES.
install_missing_packages() {
  local wanted=("$@")
  [ ${#wanted[@]} -eq 0 ] && wanted=("${PACKAGES[@]}")
  local missing=()
  for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

# A compiler cache for every build tree of the clone: the later trees of the
# same sources (the build by hand, the Windows tree of the next version, the
# sanitizer trees' tools) then compile little. Paths are hashed relative to
# the clone, so its trees share the entries.
use_compiler_cache() {
  command -v ccache >/dev/null 2>&1 || return 0
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
  export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}"
  export CMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER:-ccache}"
}

# configure_and_build <build dir> [cmake options...]
configure_and_build() {
  local dir="$1"
  shift
  use_compiler_cache
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$(nproc)"
}

# configure_and_build_windows <windows build dir> <native build dir> [cmake options...]
# Cross-builds for Windows with MinGW-w64. The build-time tools (catalogue
# and firmware image writers, the artwork tool, the resource script writer)
# run on this machine, so they are built in the native tree first and the
# Windows tree takes them from there; so is the simulator on a
# pseudo-terminal, which the Win32 serial test talks to.
configure_and_build_windows() {
  local dir="$1" host="$2"
  shift 2
  use_compiler_cache
  if [ ! -f "$host/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$host" -G Ninja
  fi
  cmake --build "$host" -j "$(nproc)" --target make_catalog make_firmware make_artwork make_resource_script veltaro-sim-pty
  cmake -S "$ROOT" -B "$dir" -G Ninja --toolchain "$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DVELTARO_HOST_BUILD_DIR="$host" "$@"
  cmake --build "$dir" -j "$(nproc)"
}

# configure_and_build_web <web build dir> <native build dir> [cmake options...]
# Builds for the browser (WebAssembly) with Debian's emscripten. As for
# Windows, the build-time tools come from the native tree, and so does the
# simulator on a pseudo-terminal that the browser tests talk to.
configure_and_build_web() {
  local dir="$1" host="$2"
  shift 2
  if [ ! -f "$host/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$host" -G Ninja
  fi
  cmake --build "$host" -j "$(nproc)" --target make_catalog make_firmware make_artwork veltaro-sim-pty
  # emscripten's compilers are scripts that ccache does not know: no cache
  # here, even when the native trees use one.
  env -u CMAKE_CXX_COMPILER_LAUNCHER -u CMAKE_C_COMPILER_LAUNCHER \
    cmake -S "$ROOT" -B "$dir" -G Ninja --toolchain "$ROOT/cmake/emscripten-wasm32.cmake" \
    -DVELTARO_HOST_BUILD_DIR="$host" "$@"
  cmake --build "$dir" -j "$(nproc)"
}
