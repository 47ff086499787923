#!/usr/bin/env bash
# CI stage for the Debian package: builds it (scripts/package-deb.sh, lintian
# included), installs it with apt-get, drives the installed programs through
# /usr/bin, validates the launcher and the AppStream metadata, then purges
# the package and checks that every file it brought is gone and that no other
# package was left installed or removed.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages "${DEB_CHECK_PACKAGES[@]}"

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
apt_get() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get -y -q "$@"; }

if dpkg-query -W -f='${Status}' veltaro-pclink 2>/dev/null | grep -q "installed"; then
  echo "veltaro-pclink is installed already; this stage installs and removes it itself." >&2
  exit 1
fi

"$ROOT/scripts/package-deb.sh"
deb="$(ls "${VELTARO_DEB_BUILD_DIR:-$ROOT/build-deb}"/veltaro-pclink_*.deb)"
echo "== package: $deb ($(stat -c %s "$deb") bytes)"

work="$(mktemp -d)"
sim_pid=""
window_pid=""
installed=0
cleanup() {
  [ -n "$window_pid" ] && kill "$window_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  if [ "$installed" -eq 1 ]; then apt_get purge veltaro-pclink >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

packages_now() { dpkg-query -W -f='${Package}:${Architecture} ${db:Status-Abbrev}\n' | sort; }
packages_now >"$work/packages.before"

echo "== install"
installed=1
apt_get install "$deb"
dpkg -L veltaro-pclink | sort >"$work/files"

fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== the command-line tool against the simulated ESC, both through /usr/bin"
[ -L /usr/bin/veltaro-link ] || fail "/usr/bin/veltaro-link is not a link"
/usr/bin/veltaro-sim-pty --esc >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
pts="$(head -n 1 "$work/sim.out")"
[ -c "$pts" ] || fail "veltaro-sim-pty printed no pseudo-terminal: $(cat "$work/sim.err")"
/usr/bin/veltaro-link --port "$pts" identify esc | tee "$work/identify.out"
grep -q "^Model:" "$work/identify.out" || fail "no model identified"
grep -q "^Firmware:" "$work/identify.out" || fail "no firmware named"
# The command-line document's example: the sample ESC runs V1.0 and takes V1.1.
image=Tempest60A_V1_1
/usr/bin/veltaro-link firmware "Tempest 60A" | cut -d" " -f1 | grep -qx "$image" ||
  fail "the catalogue does not list $image"
# The tool verifies the firmware the ESC reports afterwards (exit 0 only
# then); the identification after it must name the new image too.
/usr/bin/veltaro-link --port "$pts" update esc "$image" >"$work/update.out" ||
  fail "the update failed: $(cat "$work/update.out")"
cat "$work/update.out"
grep -q "updated: now runs V1.1" "$work/update.out" || fail "the update was not verified"
/usr/bin/veltaro-link --port "$pts" identify esc >"$work/after.out"
[ "$(sed -n 's/^File: *//p' "$work/after.out")" = "$image" ] ||
  fail "the ESC does not report $image after the update"
kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true; sim_pid=""

echo "== launcher and AppStream metadata"
desktop=/usr/share/applications/veltaro-pclink.desktop
desktop-file-validate "$desktop"
metainfo="$(grep '^/usr/share/metainfo/.*\.metainfo\.xml$' "$work/files")"
appstreamcli validate --no-net "$metainfo"

# The window program, started by a command line, shows its main window (it
# found and opened its catalogue) rather than the catalogue error box.
window_starts() {
  local how="$1"
  shift
  xvfb-run -a sh -c '
    "$@" &
    pid=$!
    for _ in $(seq 100); do
      windows="$(xwininfo -root -tree 2>/dev/null)"
      if echo "$windows" | grep -q "\"Veltaro Racing PC Link\""; then kill $pid; exit 0; fi
      if echo "$windows" | grep -q "\"Error\""; then kill $pid; exit 2; fi
      kill -0 $pid 2>/dev/null || exit 3
      sleep 0.2
    done
    kill $pid; exit 4' window "$@" || fail "the window did not open when started $how (code $?)"
  echo "window opened when started $how"
}
echo "== the window program"
exec_line="$(sed -n 's/^Exec=//p' "$desktop")"
# shellcheck disable=SC2086  # the Exec line is a command line
window_starts "from the launcher's Exec line ($exec_line)" $exec_line
window_starts "from /usr/bin" /usr/bin/VeltaroPCLink

echo "== purge"
apt_get purge veltaro-pclink
installed=0
left=0
while read -r path; do
  [ "$path" = "/." ] && continue
  if [ -e "$path" ] || [ -L "$path" ]; then
    # Folders the package shares with the system (/usr, /usr/share/...) stay.
    if [ -d "$path" ] && [ ! -L "$path" ] && dpkg -S "$path" >/dev/null 2>&1; then continue; fi
    echo "left behind: $path" >&2
    left=1
  fi
done <"$work/files"
[ "$left" -eq 0 ] || fail "files of the package are left behind"
packages_now >"$work/packages.after"
# Dependencies that the install brought in go again.
brought="$(comm -13 "$work/packages.before" "$work/packages.after" | awk '$2 == "ii" {print $1}')"
if [ -n "$brought" ]; then
  # shellcheck disable=SC2086
  apt_get purge $brought
  packages_now >"$work/packages.after"
fi
diff -u "$work/packages.before" "$work/packages.after" || fail "installing and purging changed other packages"
echo "== package stage passed"
