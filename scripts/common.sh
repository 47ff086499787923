# Shared by run.sh and test.sh: installs what the build needs when it is
# missing, then configures and builds. Sourced, not run.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# What the scripts install, in lists by purpose. Every program that a
# script, a test or a build starts is in the table scripts/commands.txt with
# the Debian package that brings it, and that package is in one of these
# lists (or in SYSTEM_PACKAGES); scripts/check-commands.py checks both, and
# install_missing_packages checks that the commands of what it installed are
# really there and really come from those packages. A new program: a row in
# the table, its package in the list of the script that needs it.

# On every Debian system (Priority: required, the Essential packages among
# them): never installed here, only checked to be there.
SYSTEM_PACKAGES=(
  apt bash coreutils dash debianutils diffutils dpkg findutils grep gzip mawk sed tar util-linux
)

# The native build and its tests: compiler and build tools (dpkg-dev for
# Debian's build flags, which the native tree is built with), Qt 6 Widgets and
# Qt Test, SQLCipher (library and command-line tool), GoogleTest, Google
# Benchmark, the Arial-compatible and CJK fonts, a virtual X display for
# screenshots and desktops without one, help2man for the command-line
# tools' manual pages and desktop-file-utils for the installed layout test's
# check of the launcher, and for the test command's check of the install
# steps git, Python with its standard library (python3; the interpreter
# itself comes with python3-minimal) and shfmt (a shell parser); libsodium
# for the release feed's signature check, and minisign, which signs feeds
# (tools/make_feed.py) and the feed tests' throwaway ones; libcurl, the
# feed's HTTPS client on Linux, and openssl for the feed tests' throwaway
# CA; srecord, an Intel-HEX reader of its own, that the ESC image rule is
# compared with.
PACKAGES=(
  g++ cmake ninja-build make pkg-config dpkg-dev
  libcli11-dev nlohmann-json3-dev
  qt6-base-dev
  libsqlcipher-dev sqlcipher
  libsodium-dev minisign
  libgtest-dev libbenchmark-dev
  fonts-liberation2 fonts-wqy-microhei
  xvfb xauth
  ccache help2man desktop-file-utils
  git python3 python3-minimal shfmt
  libcurl4-openssl-dev openssl
  srecord
)

# The Windows cross build adds: MinGW-w64 with POSIX threads, Wine to run the
# Windows tests, tcl and dpkg-dev to make SQLCipher for Windows from Debian's
# sources, GoogleTest's sources, the header-only CLI11 and JSON libraries,
# wixl (the installer's builder) and msitools (msiinfo, msiextract: reading
# installers) for the Windows packages, osslsigncode to sign them, and
# xwininfo (x11-utils) for the installer test to see the window.
WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64
  tcl dpkg-dev
  googletest libcli11-dev nlohmann-json3-dev
  wixl msitools osslsigncode x11-utils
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

# The zip packages (Windows, browser): zip to make them, unzip to list and
# check them.
ARCHIVE_PACKAGES=(zip unzip)

# The Debian package (scripts/package-deb.sh): Debian's build flags and
# shlibdeps, the package's checker, the manual pages.
DEB_PACKAGES=(dpkg-dev fakeroot file lintian help2man gzip)

# CI's check of the installed Debian package (scripts/ci-package.sh): the
# launcher and metadata validators, a virtual display to see the window.
DEB_CHECK_PACKAGES=(desktop-file-utils appstream xvfb xauth x11-utils)

# CI's check of the signed Windows packages (scripts/ci-windows-package.sh):
# openssl for the throwaway certificate.
SIGNING_CHECK_PACKAGES=(openssl)

# The fuzz targets (scripts/fuzz.sh): clang with libFuzzer and the
# sanitizers' runtime.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# install_missing_packages [package...]: the given packages, by default
# PACKAGES; then check_commands for them.
install_missing_packages() {
  local wanted=("$@")
  [ ${#wanted[@]} -eq 0 ] && wanted=("${PACKAGES[@]}")
  local missing=() installed
  installed=" $(dpkg-query -W -f='${Package}=${Status} ' "${wanted[@]}" 2>/dev/null || true) "
  for package in "${wanted[@]}"; do
    [[ $installed == *" $package=install ok installed "* ]] || [[ " ${missing[*]} " == *" $package "* ]] ||
      missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    # Another apt run (an unattended upgrade, another build) may hold the
    # lock for a while: wait for it rather than fail.
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -q
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q "${missing[@]}"
  fi
  check_commands "${SYSTEM_PACKAGES[@]}" "${wanted[@]}"
}

# check_commands <package>...: every command that scripts/commands.txt
# names for these packages is on this machine, in the system's own folders
# (not /usr/local, not a user's), and belongs to that package: dpkg says it
# installed the file, or a link on the way to it. A command that came with
# another package, or was put there by hand, would pass a check that only
# looks for it, and then be missing on a machine that has only the lists.
check_commands() {
  local wanted=" $* " problems=() names=() rows=() paths=() candidates=() package commands command path hop
  local priority
  for package in "${SYSTEM_PACKAGES[@]}"; do
    priority="$(dpkg-query -W -f='${Status} ${Priority}' "$package" 2>/dev/null || true)"
    [ "$priority" = "install ok installed required" ] ||
      problems+=("$package: not installed with Priority: required, as SYSTEM_PACKAGES says (${priority:-not installed})")
  done
  while read -r package commands; do
    package=${package%:}
    [[ $wanted == *" $package "* ]] || continue
    for command in $commands; do
      if ! path="$(PATH=/usr/sbin:/usr/bin:/sbin:/bin command -v "$command")" || [[ $path != /* ]]; then
        problems+=("$command: not found, although $package is installed (scripts/commands.txt names it there)")
        continue
      fi
      # The path and every link on the way to the file, each also under its
      # other name on a merged /usr (dpkg knows /bin/sh, the shell finds /usr/bin/sh).
      local hops=("$path") i
      for ((i = 0; i < 8; i++)); do
        hop="$(readlink "${hops[-1]}")" || break
        [[ $hop == /* ]] || hop="$(dirname "${hops[-1]}")/$hop"
        hops+=("$(realpath -s "$hop")")
      done
      names+=("$command")
      rows+=("$package")
      paths+=("$path")
      candidates+=("$(for hop in "${hops[@]}"; do echo "$hop"; echo "${hop/#\/usr\///}"; echo "/usr$hop"; done | sort -u | tr '\n' ' ')")
    done
  done < <(sed 's/#.*//' "$ROOT/scripts/commands.txt" | grep ':')
  if [ ${#names[@]} -gt 0 ]; then
    # One dpkg-query for all ("package[, package...]: path" for each file it
    # knows), then for each command the packages that own one of its paths.
    local owners found
    # shellcheck disable=SC2046  # one path a word
    owners="$(dpkg-query -S $(printf '%s ' "${candidates[@]}") 2>/dev/null | grep -v '^diversion ' || true)"
    mapfile -t found < <(
      for i in "${!names[@]}"; do echo "$i ${candidates[$i]}"; done |
        awk -v owners="$owners" '
          BEGIN {
            n = split(owners, lines, "\n")
            for (k = 1; k <= n; k++) {
              split(lines[k], pair, ": ")
              gsub(/,/, " ", pair[1])
              owner[pair[2]] = owner[pair[2]] " " pair[1]
            }
          }
          { out = ""; for (k = 2; k <= NF; k++) out = out owner[$k]; print out " " }')
    local from
    for i in "${!names[@]}"; do
      [[ ${found[$i]} == *" ${rows[$i]} "* ]] && continue
      from="$(echo ${found[$i]})"  # one space between the names
      problems+=("${names[$i]}: scripts/commands.txt says ${rows[$i]} brings it, but ${paths[$i]} comes from ${from:-no package}")
    done
  fi
  if [ ${#problems[@]} -gt 0 ]; then
    printf 'Missing install step: %s\n' "${problems[@]}" >&2
    return 1
  fi
}

# ---- stage times ------------------------------------------------------------
# A run's stages, timed: `stage NAME COMMAND...` runs the command and notes
# its start and end in the file VELTARO_STAGE_TIMES names, which the
# outermost script makes (start_stage_times) and prints when it ends,
# whatever the outcome, as a table: each stage's start (seconds into the
# run), its seconds and the processor seconds its programs used (on a busy
# machine the last says more about the stage than its time), a stage that
# did not end (the run failed in it) marked so, and the run's whole time.
# Scripts that it starts add their stages to the same file.

# at_exit COMMAND: runs COMMAND (a string) when the script ends, after the
# ones given before.
AT_EXIT=()
at_exit() {
  AT_EXIT+=("$1")
  trap 'for _command in "${AT_EXIT[@]}"; do eval "$_command" || true; done' EXIT
}

start_stage_times() {
  [ -n "${VELTARO_STAGE_TIMES:-}" ] && return 0
  VELTARO_STAGE_TIMES="$(mktemp)"
  export VELTARO_STAGE_TIMES
  echo "run $(date +%s)" >"$VELTARO_STAGE_TIMES"
  at_exit print_stage_times
}

# children_cpu_seconds: CHILDREN_CPU, the processor seconds (user and
# system) of the shell's finished children. `times` reports them for the
# shell it runs in, so it runs here, not in a pipeline or $(...), which
# would run it in a new shell without children.
children_cpu_seconds() {
  local file
  file="$(mktemp)"
  times >"$file"
  CHILDREN_CPU="$(awk 'NR == 2 {
    total = 0
    for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); total += t[1] * 60 + t[2] }
    print total }' "$file")"
  rm -f "$file"
}

stage() {  # stage <name> <command...>
  local name="$1"
  shift
  echo "===== $name"
  local start=$SECONDS cpu
  children_cpu_seconds
  cpu=$CHILDREN_CPU
  [ -n "${VELTARO_STAGE_TIMES:-}" ] && printf 'begin %s - %s\n' "$(date +%s)" "$name" >>"$VELTARO_STAGE_TIMES"
  "$@"
  children_cpu_seconds
  cpu="$(awk -v a="$cpu" -v b="$CHILDREN_CPU" 'BEGIN { printf "%d", b - a + 0.5 }')"
  [ -n "${VELTARO_STAGE_TIMES:-}" ] && printf 'end %s %s %s\n' "$(date +%s)" "$cpu" "$name" >>"$VELTARO_STAGE_TIMES"
  echo "===== $name: $((SECONDS - start)) s, $cpu processor s"
}

print_stage_times() {
  local file="$VELTARO_STAGE_TIMES"
  [ -f "$file" ] || return 0
  echo "===== stage times"
  awk -v now="$(date +%s)" '
    $1 == "run" { run = $2 }
    $1 == "begin" || $1 == "end" {
      name = $4; for (i = 5; i <= NF; i++) name = name " " $i
      if ($1 == "begin") { order[++n] = name; begin[name] = $2 } else { end[name] = $2; cpu[name] = $3 }
    }
    END {
      printf "%-28s %8s %8s %11s\n", "stage", "from", "time", "processor"
      for (i = 1; i <= n; i++) {
        name = order[i]
        if (name in end)
          printf "%-28s %6d s %6d s %9d s\n", name, begin[name] - run, end[name] - begin[name], cpu[name]
        else
          printf "%-28s %6d s %6d s %11s  did not end\n", name, begin[name] - run, now - begin[name], "-"
      }
      printf "%-28s %6s   %6d s\n", "whole run", "", now - run
    }' "$file"
  rm -f "$file"
}

# ---- lanes ------------------------------------------------------------------
# start_lane <name> <log file> <command...>: runs the command beside the
# stages that follow (its own stages go into the same table), in a process
# group of its own, its output into the log file; stopped with the script.
# finish_lane <name>: waits for it, prints its output, and fails as it did.
declare -A LANE_PIDS LANE_LOGS
start_lane() {
  local name="$1" log="$2"
  shift 2
  mkdir -p "$(dirname "$log")"
  echo "===== $name: runs beside what follows; its output goes to $log"
  setsid "$@" >"$log" 2>&1 </dev/null &
  LANE_PIDS[$name]=$!
  LANE_LOGS[$name]="$log"
  at_exit "kill -TERM -- -${LANE_PIDS[$name]} 2>/dev/null"
}

finish_lane() {
  local name="$1" status=0
  echo "===== $name: waiting for it"
  wait "${LANE_PIDS[$name]}" || status=$?
  echo "===== $name: its output (${LANE_LOGS[$name]})"
  cat "${LANE_LOGS[$name]}"
  if [ "$status" -ne 0 ]; then
    echo "===== $name failed (exit status $status)" >&2
    return "$status"
  fi
}

# A compiler cache for every build tree of every clone on this machine: the
# later trees of the same sources (the build by hand, the sanitizer trees'
# tools, a fresh clone's trees, CI's) then compile little. Paths under the
# clone are hashed relative to it, and the folder a compiler runs in is
# left out of the hash even where debug information is written (there it
# would keep a tree from ever sharing with another), so trees of the same
# flags share their entries.
use_compiler_cache() {
  command -v ccache >/dev/null 2>&1 || return 0
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
  export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}"
  export CMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER:-ccache}"
  # The test programs' precompiled headers (cmake/VeltaroHelpers.cmake):
  # ccache cannot see which macros a file defines before the header or
  # whether the header uses __TIME__, so it is told to trust it (no source
  # of this project uses the time macros).
  local sloppiness="${CCACHE_SLOPPINESS:-}"
  [[ ,$sloppiness, == *,pch_defines,* ]] || sloppiness="${sloppiness:+$sloppiness,}pch_defines"
  [[ ,$sloppiness, == *,time_macros,* ]] || sloppiness="$sloppiness,time_macros"
  export CCACHE_SLOPPINESS="$sloppiness"
}

# package_flags: PACKAGE_FLAGS, the cmake options that give a tree the
# Debian package's compiler and linker flags (Debian's hardening: stack
# protector, fortify, relro, bindnow), as dpkg-buildflags gives them for
# this clone. The native tree (build/: the tests', the demo's, the host
# tools') is built with them, and so is the package's tree
# (scripts/package-deb.sh): the package is then linked from the objects
# that the tests ran, and with the compiler cache its tree compiles
# nothing that the test tree did not.
package_flags() {
  local cxxflags ldflags
  cxxflags="$(cd "$ROOT" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)"
  cxxflags="$cxxflags $(cd "$ROOT" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)"
  ldflags="$(cd "$ROOT" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)"
  PACKAGE_FLAGS=(-DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
    -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags")
}

# configure_and_build <build dir> [cmake options...]
configure_and_build() {
  local dir="$1"
  shift
  use_compiler_cache
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$(nproc)"
}

# build_host_tools <native build dir> <target...>: configures the native
# tree when it has not been, and builds the given build-time tools in it.
# The Windows and the browser stage may want them at the same moment
# (test.sh runs the two side by side), so they take turns on the tree.
build_host_tools() {
  local host="$1"
  shift
  mkdir -p "$host"
  (
    flock 9
    if [ ! -f "$host/CMakeCache.txt" ]; then
      package_flags
      cmake -S "$ROOT" -B "$host" -G Ninja "${PACKAGE_FLAGS[@]}"
    fi
    cmake --build "$host" -j "$(nproc)" --target "$@"
  ) 9>"$host/.host-tools.lock"
}

# configure_and_build_windows <windows build dir> <native build dir> [cmake options...]
# Cross-builds for Windows with MinGW-w64. The build-time tools (catalogue
# and firmware image writers, the artwork tool, the resource script writer)
# run on this machine, so they are built in the native tree first and the
# Windows tree takes them from there; so is the simulator on a
# pseudo-terminal, which the Win32 serial test talks to, and the feed's
# end-to-end test program, which drives veltaro-link.exe under Wine.
configure_and_build_windows() {
  local dir="$1" host="$2"
  shift 2
  use_compiler_cache
  build_host_tools "$host" make_catalog make_firmware make_artwork make_resource_script veltaro-sim-pty \
    feed_cli_tests
  cmake -S "$ROOT" -B "$dir" -G Ninja --toolchain "$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DVELTARO_HOST_BUILD_DIR="$host" "$@"
  # One job more than processors: each test program's cases are listed by
  # running it under Wine once it is linked, about two minutes in all, spent
  # mostly waiting on Wine.
  cmake --build "$dir" -j "$(($(nproc) + 1))"
}

# configure_and_build_web <web build dir> <native build dir> [cmake options...]
# Builds for the browser (WebAssembly) with Debian's emscripten. As for
# Windows, the build-time tools come from the native tree, and so does the
# simulator on a pseudo-terminal that the browser tests talk to.
configure_and_build_web() {
  local dir="$1" host="$2"
  shift 2
  use_compiler_cache
  build_host_tools "$host" make_catalog make_firmware make_artwork veltaro-sim-pty
  # emscripten's compilers are scripts that ccache does not know, so they
  # get no launcher; emcc runs its own compiler through ccache instead
  # (EM_COMPILER_WRAPPER), which does know that one.
  local wrapper=()
  command -v ccache >/dev/null 2>&1 && wrapper=(EM_COMPILER_WRAPPER=ccache)
  env -u CMAKE_CXX_COMPILER_LAUNCHER -u CMAKE_C_COMPILER_LAUNCHER \
    cmake -S "$ROOT" -B "$dir" -G Ninja --toolchain "$ROOT/cmake/emscripten-wasm32.cmake" \
    -DVELTARO_HOST_BUILD_DIR="$host" "$@"
  # VELTARO_WEB_BUILD_NICE: the niceness of the build, which the test
  # command raises so that the Windows build, whose tests take longer,
  # comes first when both build at once.
  env "${wrapper[@]}" nice -n "${VELTARO_WEB_BUILD_NICE:-0}" cmake --build "$dir" -j "$(nproc)"
}
