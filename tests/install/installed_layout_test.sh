#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and checks the layout: the
# program folder, the relative links in bin/, the launcher's Exec line, and
# that a program started through a link (even a link to a link, from another
# directory) reads the catalogue beside its real path.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

dir="$prefix/lib/veltaro-pclink"
for program in VeltaroPCLink VeltaroPCLinkDemo veltaro-link veltaro-sim-pty; do
  [ -x "$dir/$program" ] || fail "$dir/$program missing"
  link="$prefix/bin/$program"
  [ -L "$link" ] || fail "$link is not a link"
  case "$(readlink "$link")" in /*) fail "$link is an absolute link" ;; esac
  [ "$(readlink -f "$link")" = "$(readlink -f "$dir/$program")" ] || fail "$link points elsewhere"
done
[ -s "$dir/ProductData.db" ] || fail "ProductData.db missing"
ls "$dir"/Firmware/*.eup "$dir"/Firmware/*.xup >/dev/null || fail "firmware images missing"

# Through a link to the link, from an unrelated directory.
ln -s "$prefix/bin/veltaro-link" "$prefix/vl"
models="$(cd / && "$prefix/vl" models esc)" || fail "veltaro-link through links: $models"
echo "$models" | grep -qx "Tempest 60A" || fail "the catalogue's ESC models are not listed: $models"
firmware="$(cd / && "$prefix/bin/veltaro-link" firmware "Tempest 60A" | cut -d" " -f1)"
for file in $firmware; do
  [ -f "$dir/Firmware/$file.eup" ] || fail "the catalogue names $file, which is not installed"
done

desktop="$prefix/share/applications/veltaro-pclink.desktop"
grep -qx "Exec=$prefix/bin/VeltaroPCLink" "$desktop" || fail "launcher Exec: $(grep ^Exec "$desktop")"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop"; fi
[ -f "$prefix/share/icons/hicolor/48x48/apps/veltaro-pclink.png" ] || fail "icon missing"

metainfo=("$prefix"/share/metainfo/*.metainfo.xml)
id="$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "${metainfo[0]}")"
[ "${metainfo[0]}" = "$prefix/share/metainfo/$id.metainfo.xml" ] || fail "metainfo not named after its id"
# The metadata's release is the version the programs report.
version="$("$prefix/bin/veltaro-link" --version | sed -n 's/^veltaro-link \([^ ]*\) .*/\1/p')"
[ -n "$version" ] || fail "veltaro-link --version names no version"
grep -q "<release version=\"$version\"" "${metainfo[0]}" || fail "metainfo has no release $version"

doc="$prefix/share/doc/veltaro-pclink"
[ -s "$doc/copyright" ] || fail "copyright missing"
gzip -t "$doc/changelog.Debian.gz" || fail "changelog.Debian.gz missing or damaged"
gzip -t "$prefix/share/man/man1/VeltaroPCLink.1.gz" || fail "the window programs' manual page is missing"

rule="$prefix/lib/udev/rules.d/60-veltaro-pclink.rules"
grep -q 'ATTRS{idVendor}=="10c4", ATTRS{idProduct}=="ea60"' "$rule" || fail "rule does not match the adapter"
grep -q 'TAG+="uaccess"' "$rule" || fail "rule lacks uaccess"
grep -q 'ENV{ID_MM_DEVICE_IGNORE}="1"' "$rule" || fail "rule lacks the ModemManager opt-out"
echo "installed layout ok"
