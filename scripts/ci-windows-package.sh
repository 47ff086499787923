#!/usr/bin/env bash
# CI stage for the Windows packages: signs them with a throwaway self-signed
# code-signing certificate made on the spot, builds the zip and the
# installer (scripts/package-windows.sh), checks every signature against
# that certificate with osslsigncode, then installs, uses, upgrades and
# removes the signed installer under Wine (tests/installer/msi_test.sh).
# The packages it signs are removed again: packages to hand out are made by
# scripts/package-windows.sh with the maker's certificate.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages "${PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${ARCHIVE_PACKAGES[@]}" \
  "${SIGNING_CHECK_PACKAGES[@]}"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
HOST_BUILD="${VELTARO_BUILD_DIR:-$ROOT/build}"
WINDOWS_BUILD="${VELTARO_WINDOWS_BUILD_DIR:-$ROOT/build-windows}"

fail() { echo "FAIL: $*" >&2; exit 1; }

work="$(umask 077 && mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "== a throwaway code-signing certificate"
# A random password, passed to openssl through files only.
head -c 24 /dev/urandom | base64 >"$work/password"
openssl req -x509 -newkey rsa:3072 -sha256 -days 2 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
  -subj "/CN=Veltaro Racing CI (throwaway)/O=Veltaro Racing" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/cert.pfx" \
  -passout "file:$work/password"
VELTARO_SIGN_CERT="$work/cert.pfx"
VELTARO_SIGN_PASSWORD="$(cat "$work/password")"
export VELTARO_SIGN_CERT VELTARO_SIGN_PASSWORD
unset VELTARO_SIGN_TIMESTAMP_URL  # no network for a timestamp server here

echo "== the packages, signed"
VELTARO_PACKAGE_DIR="$work/packages" "$ROOT/scripts/package-windows.sh"
unset VELTARO_SIGN_CERT VELTARO_SIGN_PASSWORD
msi="$(ls "$work"/packages/VeltaroPCLink-*-x64.msi)"
zip="$(ls "$work"/packages/VeltaroPCLink-*-win64.zip)"

echo "== the signatures, checked against the certificate"
mkdir "$work/unzipped"
(cd "$work/unzipped" && unzip -q "$zip")
signed=("$msi" "$work"/unzipped/*/VeltaroPCLink.exe "$work"/unzipped/*/VeltaroPCLinkDemo.exe
  "$work"/unzipped/*/veltaro-link.exe)
for file in "${signed[@]}"; do
  osslsigncode verify -CAfile "$work/cert.pem" -in "$file" >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log"; fail "the signature of $(basename "$file") does not verify"; }
  grep -q "Signature verification: ok" "$work/verify.log" ||
    { cat "$work/verify.log"; fail "no verified signature on $(basename "$file")"; }
  grep -q "Veltaro Racing CI (throwaway)" "$work/verify.log" ||
    { cat "$work/verify.log"; fail "$(basename "$file") is signed by someone else"; }
  echo "$(basename "$file"): signature verifies against the throwaway certificate"
done
# The installer holds the signed programs, not unsigned copies.
mkdir "$work/extracted"
(cd "$work/extracted" && msiextract "$msi" >/dev/null)
for program in VeltaroPCLink.exe VeltaroPCLinkDemo.exe veltaro-link.exe; do
  cmp -s "$work/extracted/Veltaro Racing/PC Link/$program" "$(ls "$work"/unzipped/*/"$program")" ||
    fail "the installer's $program is not the signed one of the zip"
done
echo "the installer's programs are the signed ones"

echo "== the signed installer under Wine"
"$ROOT/tests/installer/msi_test.sh" "$WINDOWS_BUILD" "$HOST_BUILD" "$msi"

# Packages signed with a throwaway certificate are for this check only;
# they are removed with the rest of the work folder.
echo "== Windows package stage passed: $(basename "$msi") ($(stat -c %s "$msi") bytes)," \
  "$(basename "$zip") ($(stat -c %s "$zip") bytes)"
