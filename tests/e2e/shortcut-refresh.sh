#!/usr/bin/env bash
# shortcut-refresh.sh <av_harness.exe> <installer.exe> <scenario> [NAME=VALUE...]
# Writes a setup-information file with two shortcut entries for the Desktop
# of the test prefix's user (AV_WINEPREFIX), runs the scenario, and checks
# that the matching shortcut was rewritten as a shell link to the engine.
# The variables given (BITS) go to the scenario.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
harness=$1 installer=$2 scenario=$3
shift 3
. "$here/prefix-user.sh"
info="$home/AppData/LocalLow/QUORBAND/ARVENTIUM/avsetupinfo.xml"
mkdir -p "$(dirname "$info")"
work=$(mktemp -d)
trap 'rm -rf "$work"; rm -f "$info" "$desktop/Arventium One Two.lnk" "$desktop/Arventium Other.lnk"' EXIT

# The matching entry records another target, so its shortcut is rewritten;
# the other entry's options differ ("-X three"), so it is left alone.
cat > "$info" <<XML
<?xml version="1.0" encoding="utf-8"?>
<arventium><shortcuts>
<shortcut id="Arventium One Two" location="C:\\users\\$user\\Desktop" icon="C:\\Program Files\\QUORBAND\\ARVENTIUM\\9.2\\Arventium.exe" target="C:\\Program Files\\OLD\\Arventium.exe" command="-K one -X two"/>
<shortcut id="Arventium Other" location="C:\\users\\$user\\Desktop" icon="" target="C:\\Program Files\\QUORBAND\\ARVENTIUM\\9.2\\Arventium.exe" command="-K one -X three"/>
</shortcuts></arventium>
XML
printf 'old shortcut\n' > "$work/marker.lnk"
cp "$work/marker.lnk" "$desktop/Arventium One Two.lnk"
rm -f "$desktop/Arventium Other.lnk"

"$here/../../scripts/wine-run" "$harness" "INSTALLER=$installer" "DESKTOP=$desktop" \
  "MARKER=$work/marker.lnk" "$@" "$scenario"

link="$desktop/Arventium One Two.lnk"
# A shell link starts with its header size, 0x4C, and names its target.
if [ "$(head -c 4 "$link" | od -An -tx1 | tr -d ' \n')" != 4c000000 ]; then
  echo "FAIL: $link is not a shell link"; exit 1
fi
if ! grep -aq 'QUORBAND\\ARVENTIUM\\9.2\\Arventium.exe' "$link"; then
  echo "FAIL: $link does not name the installed Arventium.exe"; exit 1
fi
echo "ok: the matching shortcut is a shell link to the installed Arventium.exe"
