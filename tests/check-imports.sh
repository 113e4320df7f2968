#!/bin/sh
# check-imports.sh <objdump> <exe>: fails when the executable's import table
# names any DLL but the kernel and the C runtime. Every other system library
# is delay-loaded, after the entry point has restricted the DLL search to the
# system folder.
set -eu
allowed="kernel32.dll msvcrt.dll"
status=0
for dll in $("$1" -p "$2" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'); do
  case " $allowed " in
    *" $dll "*) echo "ok: $dll" ;;
    *) echo "imported before the DLL search is restricted: $dll"; status=1 ;;
  esac
done
exit $status
