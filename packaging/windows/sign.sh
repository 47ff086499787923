#!/usr/bin/env bash
# sign.sh <file>...
#
# Signs Windows programs and installers in place with osslsigncode
# (Authenticode, SHA-256) when the environment names a certificate:
#   VELTARO_SIGN_CERT             the code-signing certificate with its key, a
#                                 PKCS #12 file (.pfx / .p12)
#   VELTARO_SIGN_PASSWORD         its password (may be empty)
#   VELTARO_SIGN_TIMESTAMP_URL    optional: an RFC 3161 timestamp server, so
#                                 that the signature outlives the certificate
# Without VELTARO_SIGN_CERT nothing is signed and this says so. The password
# reaches osslsigncode through a file only this user can read (-readpass),
# never on a command line that other users could see.
set -euo pipefail

if [ -z "${VELTARO_SIGN_CERT:-}" ]; then
  echo "Not signed (VELTARO_SIGN_CERT is not set): $*"
  exit 0
fi
[ -r "$VELTARO_SIGN_CERT" ] || { echo "sign.sh: cannot read VELTARO_SIGN_CERT=$VELTARO_SIGN_CERT" >&2; exit 1; }

secret="$(umask 077 && mktemp -d)"
trap 'rm -rf "$secret"' EXIT
# printf is a shell builtin: the password appears in no process's arguments.
printf '%s' "${VELTARO_SIGN_PASSWORD:-}" >"$secret/password"

timestamp=()
if [ -n "${VELTARO_SIGN_TIMESTAMP_URL:-}" ]; then
  timestamp=(-ts "$VELTARO_SIGN_TIMESTAMP_URL")
fi

for file in "$@"; do
  osslsigncode sign -pkcs12 "$VELTARO_SIGN_CERT" -readpass "$secret/password" -h sha256 \
    -n "Veltaro Racing PC Link" "${timestamp[@]}" -in "$file" -out "$secret/signed" >"$secret/log" 2>&1 || {
    cat "$secret/log" >&2
    echo "sign.sh: signing $file failed" >&2
    exit 1
  }
  # Keep the file's own mode; only its contents change.
  cat "$secret/signed" >"$file"
  rm -f "$secret/signed"
  echo "Signed: $file"
done
