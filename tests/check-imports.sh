#!/bin/sh
# check-imports.sh <objdump> <exe>: fails when the executable imports a DLL
# outside the list of libraries that Windows loads from the system folder.
# comctl32 is resolved through the manifest's side-by-side dependency.
set -eu
allowed="kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll
msvcrt.dll comctl32.dll comdlg32.dll shlwapi.dll rpcrt4.dll"
status=0
for dll in $("$1" -p "$2" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'); do
  case " $(echo $allowed) " in
    *" $dll "*) echo "ok: $dll" ;;
    *) echo "not a system-folder DLL: $dll"; status=1 ;;
  esac
done
exit $status
