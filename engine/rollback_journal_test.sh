#!/usr/bin/env bash
# rollback_journal_test.sh <rollback_journal_test.exe>
# Makes the link that Windows programs under Wine cannot make (a Unix
# symbolic link inside the prefix's drive acts as a link), runs the test,
# removes it.
#   C:\avtest-rollback\install\AvRollback  -> ..\elsewhere (a folder link)
#   C:\avtest-rollback\elsewhere\journal   a journal of ours that would remove
#                                           install\AvBasicLib92.dll
#   C:\avtest-rollback\install\AvBasicLib92.dll
set -euo pipefail
root="${AV_WINEPREFIX:?}/drive_c/avtest-rollback"
rm -rf "$root"
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/install" "$root/elsewhere"
printf 'ARVENTIUM rollback journal 1\nnew\tAvBasicLib92.dll\n' > "$root/elsewhere/journal"
printf 'installed' > "$root/install/AvBasicLib92.dll"
ln -s "$root/elsewhere" "$root/install/AvRollback"
here=$(cd "$(dirname "$0")" && pwd)
"$here/../scripts/wine-run" "$@"
# Nothing the test did reached through the link.
[ -L "$root/install/AvRollback" ] || { echo "FAIL: the link was removed"; exit 1; }
[ "$(cat "$root/elsewhere/journal")" = "$(printf 'ARVENTIUM rollback journal 1\nnew\tAvBasicLib92.dll')" ] ||
  { echo "FAIL: the linked journal changed"; exit 1; }
[ "$(cat "$root/install/AvBasicLib92.dll")" = installed ] || { echo "FAIL: the target changed"; exit 1; }
