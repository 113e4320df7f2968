#!/usr/bin/env bash
# held_folder_test.sh <held_folder_test.exe>
# Makes the links that Windows programs under Wine cannot make (Unix symbolic
# links inside the prefix's drive act as links), runs the test, removes them.
#   C:\avtest-links\real\target.txt     a file that links lead to
#   C:\avtest-links\real\sub\           a folder below the linked one
#   C:\avtest-links\linked              -> real (a folder link)
#   C:\avtest-links\plain\plain.txt     a plain file in a plain folder
#   C:\avtest-links\plain\file-link.txt -> ..\real\target.txt (a file link)
#   C:\avtest-links\plain\dangling.txt  -> ..\real\absent.txt (a dangling link)
#   C:\avtest-links\plain\hard.txt      a second name of real\target.txt
#   C:\avtest-links\plain\replaced-*.txt a file link and a dangling link that
#                                       a move replaces
#   C:\avtest-links\Long Folder Name\   a folder with an 8.3 form
#   C:\avtest-links\stale\               a plain file, a file link, a dangling
#                                       link and a hard link, to be cleaned up
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root="${AV_WINEPREFIX:?}/drive_c/avtest-links"
rm -rf "$root"
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/real/sub" "$root/plain" "$root/Long Folder Name" "$root/stale"
printf 'target' > "$root/real/target.txt"
printf 'plain' > "$root/plain/plain.txt"
ln -s "$root/real" "$root/linked"
ln -s "$root/real/target.txt" "$root/plain/file-link.txt"
ln -s "$root/real/absent.txt" "$root/plain/dangling.txt"
ln "$root/real/target.txt" "$root/plain/hard.txt"
ln -s "$root/real/target.txt" "$root/plain/replaced-file-link.txt"
ln -s "$root/real/absent.txt" "$root/plain/replaced-dangling.txt"
printf 'left' > "$root/stale/left.txt"
ln -s "$root/real/target.txt" "$root/stale/file-link.txt"
ln -s "$root/real/absent.txt" "$root/stale/dangling.txt"
ln "$root/real/target.txt" "$root/stale/hard.txt"
"$here/../scripts/wine-run" "$@"
# Nothing the test did reached through a link.
[ "$(cat "$root/real/target.txt")" = target ] || { echo "FAIL: real/target.txt changed"; exit 1; }
[ ! -e "$root/real/absent.txt" ] || { echo "FAIL: real/absent.txt was created"; exit 1; }
