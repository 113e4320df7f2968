#!/usr/bin/env bash
# windows-version.sh <av_harness.exe> <scenario> [NAME=VALUE...]
# Writes two setup-information files for the test prefix's user
# (AV_WINEPREFIX), one below the LocalLow folder ("Arventium LocalLow") and
# one below the local application-data folder ("Arventium Local"), each with
# an entry for the user's Desktop, runs the scenario with DESKTOP and the
# variables given, and removes the files and links it made.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
harness=$1 scenario=$2
shift 2
. "$here/prefix-user.sh"
infos=("$home/AppData/LocalLow/QUORBAND/ARVENTIUM/avsetupinfo.xml"
       "$home/AppData/Local/QUORBAND/ARVENTIUM/avsetupinfo.xml")
trap 'rm -f "${infos[@]}" "$desktop/Arventium LocalLow.lnk" "$desktop/Arventium Local.lnk"' EXIT
for info in "${infos[@]}"; do
  id="Arventium $(basename "$(dirname "$(dirname "$(dirname "$info")")")")"
  mkdir -p "$(dirname "$info")"
  cat > "$info" <<XML
<?xml version="1.0" encoding="utf-8"?>
<arventium><shortcuts>
<shortcut id="$id" location="C:\\users\\$user\\Desktop" icon="" target="C:\\old\\Arventium.exe" command="-K one -X two"/>
</shortcuts></arventium>
XML
done
rm -f "$desktop/Arventium LocalLow.lnk" "$desktop/Arventium Local.lnk"
"$here/../../scripts/wine-run" "$harness" "DESKTOP=$desktop" "$@" "$scenario"
