#!/usr/bin/env bash
# imported_dlls_test.sh <objdump> <program.exe>...
#
# The shipped Windows programs are linked statically (the MinGW runtime,
# SQLCipher, libsodium): they must import nothing but DLLs that Windows
# itself brings, or they would not start on a machine without the build's
# libraries beside them. Each program's import table (objdump -p, "DLL
# Name") is checked against the system DLLs below; a new one is added here
# only when it is part of Windows.
set -euo pipefail

objdump="$1"
shift
[ $# -gt 0 ] || {
  echo "no programs given" >&2
  exit 1
}

system_dlls=" advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll gdi32.dll kernel32.dll
  msvcrt.dll ole32.dll oleaut32.dll setupapi.dll shell32.dll shlwapi.dll user32.dll uxtheme.dll
  winhttp.dll ws2_32.dll "
system_dlls="$(echo $system_dlls)"

status=0
for program in "$@"; do
  [ -f "$program" ] || {
    echo "$program: missing" >&2
    status=1
    continue
  }
  imports="$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)"
  if [ -z "$imports" ]; then
    echo "$program: no import table found" >&2
    status=1
    continue
  fi
  echo "$(basename "$program"): $(echo $imports)"
  for dll in $imports; do
    if [[ " $system_dlls " != *" $dll "* ]]; then
      echo "$program imports $dll, which is not a DLL that Windows brings" >&2
      status=1
    fi
  done
done
exit $status
