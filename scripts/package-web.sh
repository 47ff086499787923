#!/usr/bin/env bash
# Builds the browser package VeltaroPCLink-<version>-web.zip (the version the
# tree is built as) in the project folder: a static site (index.html, page.js, the program's .js and .wasm,
# ProductData.db, the Firmware folder with its listing, the artwork) that
# any HTTPS static host or localhost serves as it is. Built with Debian's
# emscripten (see scripts/test-web.sh); arguments are passed on to CMake
# for the WebAssembly tree.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages "${PACKAGES[@]}" "${WEB_PACKAGES[@]}" "${ARCHIVE_PACKAGES[@]}"
HOST_BUILD="${VELTARO_BUILD_DIR:-$ROOT/build}"
WEB_BUILD="${VELTARO_WEB_BUILD_DIR:-$ROOT/build-web}"

configure_and_build_web "$WEB_BUILD" "$HOST_BUILD" "$@"

# The version the tree was built as (the project's, or VELTARO_VERSION_OVERRIDE).
# shellcheck source=/dev/null
source "$WEB_BUILD/veltaro-version.env"
name="VeltaroPCLink-$VELTARO_VERSION-web"
bin="$WEB_BUILD/bin"
site=(index.html page.js VeltaroPCLink.js VeltaroPCLink.wasm ProductData.db Firmware artwork)
for file in "${site[@]}"; do
  [ -e "$bin/$file" ] || { echo "No $file in $bin" >&2; exit 1; }
done

stage="$WEB_BUILD/package"
rm -rf "$stage"
mkdir -p "$stage/$name"
cp -r "${site[@]/#/$bin/}" "$stage/$name/"
# Of the artwork the page shows the window's pictures and one icon size
# (the tab's and the about box's); the Windows icon file and the other
# sizes stay out.
find "$stage/$name/artwork" -type f ! -name 'bitmap_*.bmp' ! -name 'icon_128_32.png' -delete
rm -f "$ROOT/$name.zip"
(cd "$stage" && zip -q -r -X "$ROOT/$name.zip" "$name")
echo "Wrote $ROOT/$name.zip:"
unzip -l "$ROOT/$name.zip" | tail -1
