#!/usr/bin/env bash
# trust-boundary-setupinfo.sh <av_harness.exe> <installer.exe> <scenario> [NAME=VALUE...]
# A setup-information file, which any low-integrity program of the user can
# write, with entries aimed at the Startup folders (per user and all users),
# at device names, with a UNC icon and with ".." in the id, beside one valid
# entry: only the valid entry's shortcut is written. The variables given
# (BITS) go to the scenario, which checks that the log ends with exit code 0.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
harness=$1 installer=$2 scenario=$3
shift 3
. "$here/prefix-user.sh"
startup="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Startup"
common_startup="$AV_WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Startup"
mkdir -p "$startup" "$common_startup"
info="$home/AppData/LocalLow/QUORBAND/ARVENTIUM/avsetupinfo.xml"
mkdir -p "$(dirname "$info")"
before=$(mktemp)
log=$(mktemp)
trap 'rm -f "$info" "$before" "$log" "$desktop/Arventium Valid.lnk"' EXIT
win_startup='C:\users\'"$user"'\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\Startup'
win_common='C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Startup'
win_desktop='C:\users\'"$user"'\Desktop'
entry() {  # id location icon
  printf '<shortcut id="%s" location="%s" icon="%s" target="C:\\old\\Arventium.exe" command="-K one -X two"/>\n' "$1" "$2" "$3"
}
{
  echo '<?xml version="1.0" encoding="utf-8"?>'
  echo '<arventium><shortcuts>'
  entry "Arventium Startup" "$win_startup" ""
  entry "Arventium Common Startup" "$win_common" ""
  entry "Arventium Below Startup" "$win_startup\\.." ""
  entry "CON" "$win_desktop" ""
  entry "nul.txt" "$win_desktop" ""
  entry "Arventium Dot." "$win_desktop" ""
  entry "Arventium UNC Icon" "$win_desktop" '\\attacker.example\share\icon.ico'
  entry "..\\Arventium Up" "$win_desktop" ""
  entry "Arventium Valid" "$win_desktop" 'C:\Program Files\QUORBAND\ARVENTIUM\9.2\Arventium.exe'
  echo '</shortcuts></arventium>'
} > "$info"
rm -f "$desktop/Arventium Valid.lnk"
(cd "$home" && find . -name '*.lnk' | sort) > "$before"

"$here/../../scripts/wine-run" "$harness" "INSTALLER=$installer" "LOG=$log" "$@" "$scenario"

status=0
new=$(cd "$home" && find . -name '*.lnk' | sort | comm -13 "$before" -)
if [ "$new" != "./Desktop/Arventium Valid.lnk" ]; then
  echo "FAIL: links written by the refresh:"; echo "$new"; status=1
fi
for folder in "$startup" "$common_startup"; do
  if [ -n "$(find "$folder" -type f)" ]; then echo "FAIL: files in $folder"; status=1; fi
done
if [ -e "$desktop/CON.lnk" ] || [ -e "$desktop/nul.txt.lnk" ]; then echo "FAIL: a device name was written"; status=1; fi
# The install log tells each entry's fate.
for line in 'shortcut "Arventium Valid": created' \
            'shortcut "Arventium Startup": skipped, the location is no folder for shortcuts' \
            'shortcut "CON": skipped, the id is no plain file name' \
            'shortcut "Arventium UNC Icon": skipped, the icon is not on a local absolute path'; do
  grep -qF "$line" "$log" || { echo "FAIL: the log lacks: $line"; status=1; }
done
[ $status = 0 ] && echo "ok: only the valid entry's shortcut was written, and the log says why"
exit $status
