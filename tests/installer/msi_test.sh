#!/usr/bin/env bash
# The Windows installer under Wine, in a Wine prefix of its own:
#
#   msi_test.sh <windows build dir> <native build dir> [<package.msi>]
#
#   1. installs the package silently (msiexec /i /qn) and checks every file
#      under Program Files\Veltaro Racing\PC Link, the Start-menu shortcuts
#      of the window and of its demo (read through the shell's own
#      interface: target, working folder, icon) and the uninstall entry
#      (name, version, publisher, icon);
#   2. from the installed folder, made read-only: veltaro-link.exe --version,
#      then identify and update a simulated ESC through a COM port that Wine
#      maps to the native simulator's pseudo-terminal; the window program
#      opens its window when started as the shortcut starts it, and so does
#      the demo, started as its shortcut starts it, which identifies its
#      simulated ESC and follows its hardware window (win32_demo_tests, with
#      an X display); nothing in the folder changed;
#   3. makes a second package of the next version from the first one's
#      files (the upgrade is the installer's work, not the programs'): the
#      next version's number and ProductCode stamped into the package
#      (cmake/VeltaroVersionEnv.cmake), one firmware image fewer, and the
#      programs marked so that they differ from the first package's;
#      installs it over the first: one uninstall entry, the new version,
#      exactly the new package's files; the first package over it is
#      refused with the downgrade message;
#   4. removes it through the uninstall entry's own command, silently:
#      every file, folder, shortcut and registry key of it is gone.
#
# Without a package it makes one from <windows build dir>/bin, unsigned
# (packaging/windows/make-msi.sh). Run as root, the Wine part runs as the
# user "nobody", so that a folder without write permission is one the
# programs really cannot write (root writes anywhere).
set -euo pipefail

WINDOWS_BUILD="$(cd "$1" && pwd)"
HOST_BUILD="$(cd "$2" && pwd)"
FIRST_MSI="${3:-}"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

PRODUCT="Veltaro Racing PC Link"
PUBLISHER="Veltaro Racing"
INSTALL_WIN='C:\Program Files\Veltaro Racing\PC Link'
PORT=COM42
ESC_IMAGE=Tempest60A_V1_1   # the sample ESC runs V1.0

WORK="$WINDOWS_BUILD/installer-test"
PREFIX="$WORK/prefix"
INSTALL="$PREFIX/drive_c/Program Files/Veltaro Racing/PC Link"

step() { printf '\n== %s\n' "$*"; }
fail() {
  printf 'FAILED: %s\n' "$*" >&2
  exit 1
}

# ---- who runs Wine -----------------------------------------------------------
TEST_USER=()
if [ "$(id -u)" -eq 0 ]; then
  TEST_USER=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
as_test_user() { "${TEST_USER[@]}" "$@"; }

SIM_PID=
WINDOW_PID=
cleanup() {
  [ -n "$WINDOW_PID" ] && kill "$WINDOW_PID" 2>/dev/null || true
  if [ -n "$SIM_PID" ]; then
    kill "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
  fi
  if [ -d "$PREFIX" ]; then
    chmod -R u+w "$PREFIX/drive_c" 2>/dev/null || true
    wine_env wineserver -k 2>/dev/null || true
  fi
}
trap cleanup EXIT

rm -rf "$WORK"
mkdir -p "$WORK/home" "$PREFIX"

# ---- the packages ------------------------------------------------------------
version_of() { sed -n "s/^VELTARO_VERSION=//p" "$1"; }
code_of() { sed -n "s/^VELTARO_MSI_PRODUCT_CODE=//p" "$1"; }
OLD_VERSION="$(version_of "$WINDOWS_BUILD/veltaro-version.env")"
OLD_CODE="$(code_of "$WINDOWS_BUILD/veltaro-version.env")"
NEW_VERSION="${OLD_VERSION%%.*}.$(( $(echo "$OLD_VERSION" | cut -d. -f2) + 1 ))"
ICON="$WINDOWS_BUILD/win32/resources/icon_128.ico"

stage_from() {  # stage_from <bin dir> <folder>
  mkdir -p "$2"
  cp -r "$1/VeltaroPCLink.exe" "$1/VeltaroPCLinkDemo.exe" "$1/veltaro-link.exe" "$1/ProductData.db" \
    "$1/Firmware" "$2/"
}

step "Packages: $OLD_VERSION and $NEW_VERSION"
if [ -z "$FIRST_MSI" ]; then
  stage_from "$WINDOWS_BUILD/bin" "$WORK/old"
  FIRST_MSI="$WORK/VeltaroPCLink-$OLD_VERSION-x64.msi"
  "$ROOT/packaging/windows/make-msi.sh" "$WORK/old" "$WINDOWS_BUILD/veltaro-version.env" "$ICON" "$FIRST_MSI"
else
  # The package's own files, as it will install them.
  FIRST_MSI="$(cd "$(dirname "$FIRST_MSI")" && pwd)/$(basename "$FIRST_MSI")"
  mkdir -p "$WORK/old"
  (cd "$WORK/old" && msiextract "$FIRST_MSI" >/dev/null)
  mv "$WORK/old/Veltaro Racing/PC Link" "$WORK/old.files"
  rm -rf "$WORK/old"
  mv "$WORK/old.files" "$WORK/old"
fi
cp "$FIRST_MSI" "$WORK/old.msi"

# The next version's package, from the first one's files: the upgrade and
# the refused downgrade are the installer's work (its version, its
# ProductCode, the UpgradeCode they share), so the programs need not be
# built again. Its number and codes, as a build of that version has them:
cmake -DVELTARO_VERSION="$NEW_VERSION" -DVELTARO_VERSION_ENV="$WORK/new-version.env" \
  -P "$ROOT/cmake/VeltaroVersionEnv.cmake" || fail "no version file for $NEW_VERSION"
[ "$(version_of "$WORK/new-version.env")" = "$NEW_VERSION" ] || fail "the next version file is not $NEW_VERSION"
NEW_CODE="$(code_of "$WORK/new-version.env")"
[ "$NEW_CODE" != "$OLD_CODE" ] || fail "both versions have the ProductCode $OLD_CODE"
cp -r "$WORK/old" "$WORK/new"
# The programs of a newer version differ from the old ones; so do these,
# by a line after the end of the image (where Windows reads nothing, as
# with a signature), so that the upgrade must replace them and the checks
# below see whether it did.
for program in VeltaroPCLink.exe VeltaroPCLinkDemo.exe veltaro-link.exe; do
  printf '%s %s\n' "$PRODUCT" "$NEW_VERSION" >>"$WORK/new/$program"
done
# The newer version no longer ships one image; the upgrade must take it away.
DROPPED="$(cd "$WORK/new" && find Firmware -type f | LC_ALL=C sort | grep -v "$ESC_IMAGE" | head -n 1)"
rm "$WORK/new/$DROPPED"
"$ROOT/packaging/windows/make-msi.sh" "$WORK/new" "$WORK/new-version.env" "$ICON" "$WORK/new.msi"
ls -l "$WORK"/*.msi

# ---- the Wine prefix -----------------------------------------------------------
# Its own HOME, and no menu builder: Wine would otherwise copy the Start-menu
# shortcut into the host's desktop menu.
if [ ${#TEST_USER[@]} -gt 0 ]; then
  chown -R nobody:nogroup "$WORK"
fi
wine_env() {
  as_test_user env HOME="$WORK/home" WINEPREFIX="$PREFIX" WINEARCH=win64 WINEDEBUG=-all \
    WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml=" "$@"
}
wine_run() { wine_env wine "$@"; }
win_path() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }
# Text that Windows programs print, without carriage returns.
wine_out() { wine_run "$@" 2>&1 | tr -d '\r'; }

# Wine's desktop process starts with the first Wine program of the prefix
# and keeps the display as it found it then: the test user must be able to
# reach the display from the start, so the X authority file (xvfb-run's is
# readable by its owner only) is copied where that user can read it.
if [ -n "${XAUTHORITY:-}" ] && [ -f "$XAUTHORITY" ]; then
  cp "$XAUTHORITY" "$WORK/xauthority"
  chmod 644 "$WORK/xauthority"
  export XAUTHORITY="$WORK/xauthority"
fi
step "Wine prefix in $PREFIX (as $(as_test_user id -un))"
wine_env wineboot -i >/dev/null 2>&1
# One server for the whole test; its own messages go to a log.
wine_env wineserver -p 2>"$WORK/wineserver.log" || true

drive_c_files() { (cd "$PREFIX/drive_c" && find . -mindepth 1 | LC_ALL=C sort); }
# The registry as the server holds it, saved to the prefix's files first.
registry_keys() {
  wine_env wineserver -k 2>/dev/null || true
  wine_env wineserver -w 2>/dev/null || true
  cat "$PREFIX/system.reg" "$PREFIX/user.reg" | sed -n 's/^\[\(.*\)\] [0-9]*$/\1/p' | LC_ALL=C sort
  wine_env wineserver -p 2>>"$WORK/wineserver.log" || true
}
drive_c_files >"$WORK/files.before"
registry_keys >"$WORK/keys.before"

# ---- checks of an installed version ------------------------------------------------
UNINSTALL_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

# reg_value <key> <name>: the value's data, or nothing.
reg_value() {
  wine_out reg query "$1" /v "$2" 2>/dev/null |
    sed -n "s/^    $2    REG_[A-Z_]*    //p" | head -n 1
}

# The uninstall entries that name the product, one key a line.
product_entries() {
  wine_out reg query "$UNINSTALL_KEY" 2>/dev/null | grep '^HKEY' | while read -r key; do
    [ "$(reg_value "$key" DisplayName)" = "$PRODUCT" ] && echo "$key"
  done || true
}

# The Start-menu shortcuts (the window's, or the one named $1): in the
# all-users Programs folder, where Windows puts a per-machine package's;
# Wine's installer puts them in the user's.
shortcut_paths() {
  find "$PREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" \
    "$PREFIX"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/"Start Menu"/Programs \
    -maxdepth 1 -name "${1:-$PRODUCT}.lnk" 2>/dev/null || true
}
# Every Start-menu shortcut of the product.
all_shortcut_paths() { shortcut_paths "$PRODUCT*"; }

# check_shortcut <name> <program> <info file>: the one shortcut <name> in
# the Start menu starts <program> in the installed folder, with the
# program's icon; what the shell reads of it goes to <info file>.
check_shortcut() {
  local name=$1 program=$2 info=$3 links icon
  links="$(shortcut_paths "$name")"
  [ "$(printf '%s\n' "$links" | grep -c .)" -eq 1 ] || fail "Start-menu shortcuts \"$name\": [$links]"
  wine_out "$(win_path "$WINDOWS_BUILD/tests/shortcut_info.exe")" "$(win_path "$links")" >"$info"
  sed 's/^/  /' "$info"
  grep -qxF "target: $INSTALL_WIN\\$program" "$info" || fail "the target of \"$name\""
  grep -qxF "working folder: $INSTALL_WIN\\" "$info" || fail "the working folder of \"$name\""
  icon="$(sed -n 's/^icon: \(.*\),0$/\1/p' "$info")"
  [ -n "$icon" ] && cmp -s "$(unix_path "$icon")" "$ICON" || fail "the icon of \"$name\" is not the program's"
  echo "shortcut: ${links#"$PREFIX/drive_c/"}"
}

# drive_c path of a Windows path C:\...
unix_path() { local path=${1#C:\\}; printf '%s/drive_c/%s' "$PREFIX" "${path//\\//}"; }

# check_installed <version> <product code> <package folder>: the package of
# <version> is installed, and its programs run (they report the version
# they were built as, OLD_VERSION for both packages).
check_installed() {
  local version=$1 code=$2 package=$3
  # Exactly the package's files, byte for byte, in the 64-bit Program Files.
  (cd "$package" && find . -type f | LC_ALL=C sort) >"$WORK/expected"
  (cd "$INSTALL" && find . -type f | LC_ALL=C sort) >"$WORK/installed" || fail "$INSTALL_WIN is missing"
  diff -u "$WORK/expected" "$WORK/installed" || fail "the installed files are not the package's"
  while read -r file; do
    cmp -s "$package/$file" "$INSTALL/$file" || fail "$file differs from the package's"
  done <"$WORK/expected"
  [ ! -e "$PREFIX/drive_c/Program Files (x86)/Veltaro Racing" ] || fail "installed into the 32-bit folder"
  echo "files: $(wc -l <"$WORK/expected") under $INSTALL_WIN, as packaged"

  local entries
  entries="$(product_entries)"
  [ "$(printf '%s\n' "$entries" | grep -c .)" -eq 1 ] || fail "uninstall entries of $PRODUCT: [$entries]"
  local key="$UNINSTALL_KEY\\{$code}"
  [ "$entries" = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{$code}" ] ||
    fail "the uninstall entry is $entries, not {$code}"
  [ "$(reg_value "$key" DisplayVersion)" = "$version" ] || fail "DisplayVersion $(reg_value "$key" DisplayVersion)"
  [ "$(reg_value "$key" Publisher)" = "$PUBLISHER" ] || fail "Publisher $(reg_value "$key" Publisher)"
  [ "$(reg_value "$key" UninstallString)" = "MsiExec.exe /X{$code}" ] ||
    fail "UninstallString $(reg_value "$key" UninstallString)"
  # The entry's icon: Windows Installer keeps it with the product's
  # registration (ARPPRODUCTICON), where the Apps list reads it.
  local packed icon
  packed="$(packed_code "$code")"
  icon="$(reg_value "HKLM\\Software\\Classes\\Installer\\Products\\$packed" ProductIcon)"
  [ -n "$icon" ] && cmp -s "$(unix_path "$icon")" "$ICON" || fail "the entry's icon ($icon) is not the program's"
  echo "uninstall entry {$code}: $PRODUCT $version by $PUBLISHER, icon $icon"

  check_shortcut "$PRODUCT" VeltaroPCLink.exe "$WORK/shortcut"
  check_shortcut "$PRODUCT Demo" VeltaroPCLinkDemo.exe "$WORK/demo-shortcut"
  [ "$(all_shortcut_paths | grep -c .)" -eq 2 ] || fail "Start-menu shortcuts: [$(all_shortcut_paths)]"

  wine_out "$INSTALL_WIN\\veltaro-link.exe" --version | tee "$WORK/version"
  grep -q "^veltaro-link $OLD_VERSION (" "$WORK/version" || fail "the installed program does not run as $OLD_VERSION"
}

# Windows Installer's packed form of a GUID, as its registry keys name it.
packed_code() {
  local hex=${1//-/}
  local out="" part
  for part in "${hex:0:8}" "${hex:8:4}" "${hex:12:4}"; do out+="$(echo "$part" | rev)"; done
  local i
  for ((i = 16; i < 32; i += 2)); do out+="${hex:i+1:1}${hex:i:1}"; done
  echo "$out"
}

msiexec() {  # msiexec <log name> <arguments...>: the exit status of msiexec
  local log=$1
  shift
  local status=0
  wine_run msiexec "$@" /qn /l*v "$(win_path "$WORK/$log.log")" || status=$?
  return $status
}

# ---- 1. install ----------------------------------------------------------------------
step "Install $OLD_VERSION: msiexec /i /qn"
msiexec install /i "$(win_path "$WORK/old.msi")" || fail "msiexec /i exited with $?"
check_installed "$OLD_VERSION" "$OLD_CODE" "$WORK/old"

# ---- 2. use, from a read-only folder ----------------------------------------------------
step "Use from the installed folder, read-only"
chmod -R a-w "$INSTALL"
snapshot() { (cd "$INSTALL" && find . -printf '%p %s %T@ %m\n' | LC_ALL=C sort && find . -type f -exec sha256sum {} + | LC_ALL=C sort); }
snapshot >"$WORK/folder.before"
if as_test_user touch "$INSTALL/probe" 2>/dev/null; then
  rm -f "$INSTALL/probe"
  echo "NOTE: $(as_test_user id -un) can write a folder without write permission; the folder's contents are compared instead"
else
  echo "$(as_test_user id -un) cannot write $INSTALL_WIN"
fi

mkfifo "$WORK/pty"
# exec: $! is then the simulator itself, not a shell around it.
(exec "${TEST_USER[@]}" "$HOST_BUILD/bin/veltaro-sim-pty" --esc >"$WORK/pty") &
SIM_PID=$!
read -r pty <"$WORK/pty" || fail "veltaro-sim-pty did not start"
ln -sfn "$pty" "$PREFIX/dosdevices/${PORT,,}"
echo "$PORT -> $pty"
wine_out "$INSTALL_WIN\\veltaro-link.exe" --port "$PORT" identify esc | tee "$WORK/identify"
grep -q '^Model: *Tempest 60A' "$WORK/identify" || fail "the installed veltaro-link.exe did not identify the ESC"
wine_out "$INSTALL_WIN\\veltaro-link.exe" --port "$PORT" update esc "$ESC_IMAGE" | tee "$WORK/update"
grep -q "updated: now runs V1.1" "$WORK/update" || fail "the installed veltaro-link.exe did not update the ESC"
kill "$SIM_PID"
wait "$SIM_PID" 2>/dev/null || true
SIM_PID=
rm -f "$PREFIX/dosdevices/${PORT,,}"

# The window, started as the shortcut starts it: its target, in its working
# folder. It shows its main window once it has opened the catalogue.
if [ -n "${DISPLAY:-}" ] && command -v xwininfo >/dev/null; then
  target="$(sed -n 's/^target: //p' "$WORK/shortcut")"
  (cd "$INSTALL" && exec "${TEST_USER[@]}" env HOME="$WORK/home" WINEPREFIX="$PREFIX" WINEDEBUG=-all \
     WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml=" wine "$target" >/dev/null 2>&1) &
  WINDOW_PID=$!
  shown=""
  for _ in $(seq 150); do
    windows="$(xwininfo -root -tree 2>/dev/null || true)"
    if echo "$windows" | grep -q "\"$PRODUCT\""; then shown=window; break; fi
    if echo "$windows" | grep -q '"Error"'; then shown=error; break; fi
    sleep 0.2
  done
  kill "$WINDOW_PID" 2>/dev/null || true
  wait "$WINDOW_PID" 2>/dev/null || true
  WINDOW_PID=
  [ "$shown" = window ] || fail "the installed window program showed ${shown:-nothing} instead of its window"
  echo "the shortcut's target opened the window \"$PRODUCT\""

  # The demo, as its shortcut starts it: the test program starts the
  # shortcut's target in its working folder, finds its two windows and
  # drives them from outside.
  demo="$(sed -n 's/^target: //p' "$WORK/demo-shortcut")"
  wine_env VELTARO_DEMO_PROGRAM="$demo" wine "$(win_path "$WINDOWS_BUILD/tests/win32_demo_tests.exe")" \
    --gtest_filter='DemoProgram.*' 2>&1 | tr -d '\r' | tee "$WORK/demo" |
    grep -E '^\[ *(OK|FAILED|PASSED) *\]' || true
  grep -q '^\[  PASSED  \] 1 test' "$WORK/demo" || { cat "$WORK/demo"; fail "the installed demo"; }
  echo "the demo's shortcut target identified its simulated ESC and followed its hardware window"
else
  echo "NOTE: no X display: the window programs are not started"
fi

snapshot >"$WORK/folder.after"
diff -u "$WORK/folder.before" "$WORK/folder.after" || fail "something changed in $INSTALL_WIN"
echo "nothing in $INSTALL_WIN changed"
# An administrator may change the folder again (the upgrade and removal do).
chmod -R u+w "$INSTALL"

# ---- 3. upgrade, and no downgrade ----------------------------------------------------------
step "Upgrade to $NEW_VERSION over $OLD_VERSION, without $DROPPED"
msiexec upgrade /i "$(win_path "$WORK/new.msi")" || fail "msiexec /i of $NEW_VERSION exited with $?"
check_installed "$NEW_VERSION" "$NEW_CODE" "$WORK/new"
[ ! -e "$INSTALL/$DROPPED" ] || fail "$DROPPED of $OLD_VERSION was left behind"
[ -z "$(reg_value "$UNINSTALL_KEY\\{$OLD_CODE}" DisplayName)" ] || fail "the $OLD_VERSION entry is still there"

step "Install $OLD_VERSION over $NEW_VERSION: refused"
status=0
msiexec downgrade /i "$(win_path "$WORK/old.msi")" || status=$?
# 1603, ERROR_INSTALL_FAILURE, as Windows returns it; Wine's exit status
# keeps its low 8 bits.
[ "$status" -eq $((1603 % 256)) ] || fail "msiexec exited with $status, not 1603 (mod 256)"
grep -q "^Found application: {$NEW_CODE}" "$WORK/downgrade.log" ||
  fail "the older package did not find the newer one installed"
# The refusal is the package's launch condition; its text is what Windows
# shows (and logs). Wine's log leaves the text out, so it is read from the
# package itself.
message="A newer version of $PRODUCT is already installed."
msiinfo export "$WORK/old.msi" LaunchCondition | tr -d '\r' |
  grep -F "NOT WIX_DOWNGRADE_DETECTED" | grep -qF "$message" || fail "the package does not say: $message"
echo "refused with 1603; the package's message: $message ..."
check_installed "$NEW_VERSION" "$NEW_CODE" "$WORK/new" >/dev/null
echo "$NEW_VERSION still installed, unchanged"

# ---- 4. remove ----------------------------------------------------------------------------
step "Remove through the uninstall entry's command, silently"
uninstall="$(reg_value "$UNINSTALL_KEY\\{$NEW_CODE}" UninstallString)"
read -r program arguments <<<"$uninstall"
[ "${program,,}" = msiexec.exe ] || fail "the uninstall command is $uninstall"
# shellcheck disable=SC2086  # the entry's arguments, as Windows splits them
msiexec remove $arguments || fail "$uninstall /qn exited with $?"
[ -z "$(product_entries)" ] || fail "an uninstall entry is left"
[ -z "$(all_shortcut_paths)" ] || fail "a shortcut is left"
drive_c_files >"$WORK/files.after"
registry_keys >"$WORK/keys.after"
# What the removal left that was not there before the install; Windows
# Installer's own folder may stay behind, empty.
comm -13 "$WORK/files.before" "$WORK/files.after" | grep -v '^\./windows/Installer$' >"$WORK/files.left" || true
comm -13 "$WORK/keys.before" "$WORK/keys.after" >"$WORK/keys.left" || true
if [ -s "$WORK/files.left" ]; then cat "$WORK/files.left"; fail "files or folders are left"; fi
# Wine's installer leaves its own registries' keys, empty; a key named after
# a product, package, component or upgrade code (a GUID, or its packed
# form) or after the product is one of ours.
if grep -iE '\{[0-9a-f-]{36}\}|\\[0-9a-f]{32}(\\|$)|veltaro' "$WORK/keys.left"; then
  fail "registry keys are left"
fi
echo "no file, folder, shortcut or registry key of the package is left"
echo "(new since before the install, and empty: C:\\windows\\Installer, and the keys:"
sed 's/\\\\/\\/g; s/^/  /' "$WORK/keys.left"
echo ")"

echo
echo "All installer checks passed."
