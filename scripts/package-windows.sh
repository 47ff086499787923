#!/usr/bin/env bash
# Builds the Windows packages in the project folder:
#   VeltaroPCLink-<version>-x64.msi    the installer (packaging/windows/)
#   VeltaroPCLink-<version>-win64.zip  the portable folder: the programs (the
#                                      window, its demo over simulated
#                                      hardware, the command-line tool) with
#                                      ProductData.db and Firmware\ beside them
# Cross-built with MinGW-w64 (see scripts/test-windows.sh); arguments are
# passed on to CMake for the Windows tree. The version is the Windows tree's
# (cmake/VeltaroVersion.cmake). When VELTARO_SIGN_CERT names a certificate,
# the programs and the installer are signed (packaging/windows/sign.sh);
# VELTARO_PACKAGE_DIR chooses another folder for the packages.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages "${PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${ARCHIVE_PACKAGES[@]}"
HOST_BUILD="${VELTARO_BUILD_DIR:-$ROOT/build}"
WINDOWS_BUILD="${VELTARO_WINDOWS_BUILD_DIR:-$ROOT/build-windows}"
OUT="${VELTARO_PACKAGE_DIR:-$ROOT}"

configure_and_build_windows "$WINDOWS_BUILD" "$HOST_BUILD" "$@"

# shellcheck source=/dev/null
source "$WINDOWS_BUILD/veltaro-version.env"
bin="$WINDOWS_BUILD/bin"
programs=(VeltaroPCLink.exe VeltaroPCLinkDemo.exe veltaro-link.exe)
for file in "${programs[@]}" ProductData.db Firmware; do
  [ -e "$bin/$file" ] || { echo "No $file in $bin" >&2; exit 1; }
done

stage="$WINDOWS_BUILD/package"
folder="$stage/VeltaroPCLink-$VELTARO_VERSION-win64"
rm -rf "$stage"
mkdir -p "$folder"
cp "${programs[@]/#/$bin/}" "$bin/ProductData.db" "$folder/"
cp -r "$bin/Firmware" "$folder/"
# The build tree keeps the debug information; the packages do without it.
# Signing comes after stripping: stripping would break the signature.
for program in "${programs[@]}"; do
  x86_64-w64-mingw32-strip "$folder/$program"
done
"$ROOT/packaging/windows/sign.sh" "${programs[@]/#/$folder/}"

mkdir -p "$OUT"
zip="$OUT/VeltaroPCLink-$VELTARO_VERSION-win64.zip"
msi="$OUT/VeltaroPCLink-$VELTARO_VERSION-x64.msi"
rm -f "$zip" "$msi"
(cd "$stage" && zip -q -r -X "$zip" "$(basename "$folder")")
"$ROOT/packaging/windows/make-msi.sh" "$folder" "$WINDOWS_BUILD/veltaro-version.env" \
  "$WINDOWS_BUILD/win32/resources/icon_128.ico" "$msi"
"$ROOT/packaging/windows/sign.sh" "$msi"

echo "Wrote $zip ($(stat -c %s "$zip") bytes):"
unzip -l "$zip"
echo "Wrote $msi ($(stat -c %s "$msi") bytes), version $VELTARO_VERSION," \
  "ProductCode {$VELTARO_MSI_PRODUCT_CODE}, UpgradeCode {$VELTARO_MSI_UPGRADE_CODE}"
