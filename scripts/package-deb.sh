#!/usr/bin/env bash
# Builds the Debian package: a tree of its own in build-deb/ with the prefix
# /usr and Debian's compiler and linker flags, stripped programs, and
# dependencies found by dpkg-shlibdeps; then checks it with lintian.
# VELTARO_DEB_BUILD_DIR chooses another tree; arguments go on to cmake.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages "${PACKAGES[@]}" "${DEB_PACKAGES[@]}"

BUILD="${VELTARO_DEB_BUILD_DIR:-$ROOT/build-deb}"
umask 022  # the package's folders and files get Debian's usual modes

# Debian's flags (hardening: stack protector, fortify, relro, bindnow) and
# the build type of the tests' tree (build/, scripts/test.sh), which is
# built with the same: the package's programs are linked from the objects
# that the tests ran, which the compiler cache hands this tree; stripped,
# as CPack makes the package.
package_flags
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
configure_and_build "$BUILD" "${PACKAGE_FLAGS[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DVELTARO_BUILD_TESTS=OFF -DVELTARO_BUILD_BENCHMARKS=OFF "${launcher[@]}" "$@"

cd "$BUILD"
rm -f ./*.deb
cpack -G DEB
deb="$(ls "$BUILD"/*.deb)"

echo "lintian $deb:"
lintian --fail-on error "$deb"
echo "made $deb ($(stat -c %s "$deb") bytes)"
