#!/usr/bin/env bash
# Checks that each Windows executable given imports only DLLs that ship with
# Windows, so that a copied folder runs without the compiler's or any
# library's DLLs, and prints what each one imports.
set -euo pipefail

# Every DLL that gridkey's programs may load from the system.
declare -A system_dll
for dll in advapi32.dll bcrypt.dll comdlg32.dll crypt32.dll gdi32.dll iphlpapi.dll kernel32.dll \
  msvcrt.dll mswsock.dll ole32.dll oleaut32.dll shell32.dll user32.dll winspool.drv ws2_32.dll wtsapi32.dll; do
  system_dll[$dll]=1
done

status=0
for exe in "$@"; do
  mapfile -t dlls < <(x86_64-w64-mingw32-objdump -p "$exe" |
    sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u)
  echo "$exe: ${dlls[*]}"
  for dll in "${dlls[@]}"; do
    if [[ -z "${system_dll[$dll]:-}" && "$dll" != api-ms-win-* ]]; then
      echo "$exe: imports $dll, which Windows does not ship" >&2
      status=1
    fi
  done
done
exit $status
