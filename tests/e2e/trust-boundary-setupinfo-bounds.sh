#!/usr/bin/env bash
# trust-boundary-setupinfo-bounds.sh <av_harness.exe> <installer.exe> <scenario> [NAME=VALUE...]
# Setup-information files, as any low-integrity program of the user can
# write them, that kept the elevated refresh busy for hours: one entity of
# 20,000 characters referenced 3,000 times in an attribute (29 KB), and
# 300,000 entries that take their attributes from defaults declared once
# (3.6 MB); then 90,000 matching entries written out, of which the refresh
# handles only the first 256. One installer run each, checked by the
# scenario (exit code 0, the log's line, peak memory); here the log's count
# of entries left and the one link written. The variables given (BITS) go
# to the scenario.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
harness=$1 installer=$2 scenario=$3
shift 3
vars=("$@")
. "$here/prefix-user.sh"
info="$home/AppData/LocalLow/QUORBAND/ARVENTIUM/avsetupinfo.xml"
mkdir -p "$(dirname "$info")"
log=$(mktemp)
trap 'rm -f "$info" "$log" "$desktop/Arventium Bound.lnk"' EXIT
win_log='Z:'$(printf '%s' "$log" | tr / '\\')
win_desktop='C:\users\'"$user"'\Desktop'
status=0
fail() { echo "FAIL: $*"; status=1; }
run() {  # name expected-log-text
  : > "$log"
  echo "== $1: $(stat -c %s "$info") bytes"
  "$here/../../scripts/wine-run" "$harness" "INSTALLER=$installer" "LOG=$win_log" "EXPECTED=$2" "${vars[@]}" \
    "$scenario" || fail "$1: the scenario failed"
}
refused='not used: it is refused, its document type has an internal subset'
declaration='<?xml version="1.0" encoding="utf-8"?>'

{
  echo "$declaration"
  printf '<!DOCTYPE arventium [<!ENTITY e "%s">]>\n' "$(printf 'x%.0s' $(seq 20000))"
  printf '<arventium><shortcuts><shortcut id="Arventium Entity" location="%s" icon="" target="C:\\old\\Arventium.exe" command="-K one -X two ' "$win_desktop"
  printf '&e;%.0s' $(seq 3000)
  echo '"/></shortcuts></arventium>'
} > "$info"
run entity "$refused"

{
  echo "$declaration"
  printf '<!DOCTYPE arventium [<!ATTLIST shortcut id CDATA "Arventium Default" location CDATA "%s" icon CDATA "" target CDATA "C:\\old\\Arventium.exe" command CDATA "-K one -X two">]>\n' "$win_desktop"
  echo '<arventium><shortcuts>'
  printf '<shortcut/>\n%.0s' $(seq 300000)
  echo '</shortcuts></arventium>'
} > "$info"
run defaults "$refused"

# One valid entry, then matching entries that are handled cheaply (an id
# that is a device name is skipped before anything is opened).
entries=90000
{
  echo "$declaration"
  echo '<arventium><shortcuts>'
  printf '<shortcut id="Arventium Bound" location="%s" icon="" target="C:\\old\\Arventium.exe" command="-K one -X two"/>\n' "$win_desktop"
  printf '<shortcut id="CON" command="-K one -X two"/>\n%.0s' $(seq $((entries - 1)))
  echo '</shortcuts></arventium>'
} > "$info"
rm -f "$desktop/Arventium Bound.lnk"
run matching "$((entries - 256)) more matching shortcut entries left alone: at most 256 are handled in one run"
[ "$(grep -c 'shortcut "CON": skipped, the id is no plain file name' "$log")" = 255 ] ||
  fail "matching: the log does not hold 255 lines for the entries handled after the first"
[ -f "$desktop/Arventium Bound.lnk" ] || fail "matching: the valid entry's link was not written"

[ $status = 0 ] && echo "ok: every run ended by itself, and the log says what was refused or left alone"
exit $status
