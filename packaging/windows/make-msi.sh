#!/usr/bin/env bash
# make-msi.sh <folder> <veltaro-version.env> <icon.ico> <output.msi>
#
# Builds the Windows installer from <folder>, which holds what the installer
# puts into Program Files\Veltaro Racing\PC Link: VeltaroPCLink.exe,
# VeltaroPCLinkDemo.exe, veltaro-link.exe, ProductData.db and Firmware\. The version, ProductCode
# and UpgradeCode come from the Windows build tree's veltaro-version.env
# (cmake/VeltaroVersion.cmake); the icon is the programs' own (the Start-menu
# shortcuts' and the uninstall entry's). Used by scripts/package-windows.sh
# and by the installer test, which makes a second, newer package with it.
set -euo pipefail

folder="$(cd "$1" && pwd)"
versionEnv="$2"
icon="$3"
output="$4"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

for file in VeltaroPCLink.exe VeltaroPCLinkDemo.exe veltaro-link.exe ProductData.db Firmware; do
  [ -e "$folder/$file" ] || { echo "make-msi.sh: no $file in $folder" >&2; exit 1; }
done
# shellcheck source=/dev/null
source "$versionEnv"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# wixl takes sources relative to where it runs.
ln -s "$folder" "$work/files"
cp "$icon" "$work/VeltaroPCLink.ico"
cp "$here/VeltaroPCLink.wxs" "$work/"
# One component per firmware image, named after its path: wixl-heat writes
# them from the folder's files, so the package holds whatever the build made.
(cd "$folder" && find Firmware -type f | LC_ALL=C sort |
  wixl-heat --prefix Firmware/ --directory-ref FirmwareFolder --component-group FirmwareFiles \
            --var var.FirmwareDir --win64) >"$work/firmware.wxs"

# wixl reports elements it does not know on stderr and goes on; a package
# built from elements it left out would install something else, so any
# such report fails the build.
(cd "$work" && wixl --arch x64 \
  -D Version="$VELTARO_VERSION" -D ProductCode="$VELTARO_MSI_PRODUCT_CODE" \
  -D UpgradeCode="$VELTARO_MSI_UPGRADE_CODE" -D SourceDir=files -D FirmwareDir=files/Firmware \
  -D IconFile=VeltaroPCLink.ico -D Win64=yes \
  -o package.msi VeltaroPCLink.wxs firmware.wxs) 2>"$work/wixl.log" || {
  cat "$work/wixl.log" >&2
  exit 1
}
if grep -qi 'unimplemented\|warning\|critical' "$work/wixl.log"; then
  cat "$work/wixl.log" >&2
  echo "make-msi.sh: wixl did not take the whole description" >&2
  exit 1
fi
mv "$work/package.msi" "$output"
