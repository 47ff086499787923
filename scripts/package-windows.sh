#!/usr/bin/env bash
# Builds the Windows package VeltaroPCLink-<version>-win64.zip in the
# project folder: the programs with ProductData.db and the Firmware folder
# beside them, where the programs look for them. Cross-built with MinGW-w64
# (see scripts/test-windows.sh); arguments are passed on to CMake for the
# Windows tree.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages "${PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
HOST_BUILD="${VELTARO_BUILD_DIR:-$ROOT/build}"
WINDOWS_BUILD="${VELTARO_WINDOWS_BUILD_DIR:-$ROOT/build-windows}"

configure_and_build_windows "$WINDOWS_BUILD" "$HOST_BUILD" "$@"

version="$(sed -n 's/^project(VeltaroPCLink VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"
[ -n "$version" ] || { echo "No project version in CMakeLists.txt" >&2; exit 1; }
name="VeltaroPCLink-$version-win64"
bin="$WINDOWS_BUILD/bin"

programs=()
for program in VeltaroPCLink.exe veltaro-link.exe; do
  [ -f "$bin/$program" ] && programs+=("$program")
done
[ ${#programs[@]} -gt 0 ] || { echo "No Windows program was built in $bin" >&2; exit 1; }
for data in ProductData.db Firmware; do
  [ -e "$bin/$data" ] || { echo "No $data in $bin" >&2; exit 1; }
done

stage="$WINDOWS_BUILD/package"
rm -rf "$stage"
mkdir -p "$stage/$name"
cp "${programs[@]/#/$bin/}" "$bin/ProductData.db" "$stage/$name/"
cp -r "$bin/Firmware" "$stage/$name/"
# The build tree keeps the debug information; the package does without it.
for program in "${programs[@]}"; do
  x86_64-w64-mingw32-strip "$stage/$name/$program"
done
rm -f "$ROOT/$name.zip"
(cd "$stage" && zip -q -r -X "$ROOT/$name.zip" "$name")
echo "Wrote $ROOT/$name.zip:"
unzip -l "$ROOT/$name.zip"
