#!/usr/bin/env bash
# shortcut-linked-token.sh <av_harness.exe> <installer.exe> <scenario> [NAME=VALUE...]
# The shortcut refresh under a token linked to a stand-in for the user's
# unelevated one (e2e_linked_token_installer). Writes a setup-information
# file with three entries, for the all-users Desktop, the user's Desktop and
# a folder on it, and makes the all-users Desktop and that folder ones the
# user may not write, as Windows has the all-users Desktop: Wine keeps no
# access list of a file but shows one made from its Unix permissions, so the
# owner's write permission is taken away (the installer, run by root here,
# still writes). Runs the scenario and puts everything back. Needs root:
# exit code 77 (skipped) otherwise.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
harness=$1 installer=$2 scenario=$3
shift 3
[ "$(id -u)" = 0 ] || { echo "skipped: the installer writes into folders without write permission only as root"; exit 77; }
. "$here/prefix-user.sh"
info="$home/AppData/LocalLow/QUORBAND/ARVENTIUM/avsetupinfo.xml"
common_desktop="$AV_WINEPREFIX/drive_c/users/Public/Desktop"
not_writable="$desktop/avtest-not-writable"
win_desktop='C:\users\'"$user"'\Desktop'
win_common_desktop='C:\users\Public\Desktop'
[ -d "$common_desktop" ] && [ ! -L "$common_desktop" ] || { echo "$common_desktop is not a plain folder"; exit 1; }
mode=$(stat -c %a "$common_desktop")
restore() {
  chmod "$mode" "$common_desktop"
  rm -f "$common_desktop/Arventium All Users.lnk" "$desktop/Arventium Own.lnk" "$info"
  rm -rf "$not_writable"
}
trap restore EXIT
rm -f "$common_desktop/Arventium All Users.lnk" "$desktop/Arventium Own.lnk"
mkdir -p "$(dirname "$info")" "$not_writable"
chmod a-w "$common_desktop" "$not_writable"

entry() {  # id location
  printf '<shortcut id="%s" location="%s" icon="" target="C:\\old\\Arventium.exe" command="-K one -X two"/>\n' "$1" "$2"
}
{ echo '<?xml version="1.0" encoding="utf-8"?>'; echo '<arventium><shortcuts>'
  entry "Arventium All Users" "$win_common_desktop"
  entry "Arventium Own" "$win_desktop"
  entry "Arventium Not Writable" "$win_desktop"'\avtest-not-writable'
  echo '</shortcuts></arventium>'; } > "$info"

"$here/../../scripts/wine-run" "$harness" "INSTALLER=$installer" "DESKTOP=$win_desktop" \
  "COMMON_DESKTOP=$win_common_desktop" "$@" "$scenario"
