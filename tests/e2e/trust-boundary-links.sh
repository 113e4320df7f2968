#!/usr/bin/env bash
# trust-boundary-links.sh <av_harness.exe> <installer.exe> <payloads> <scenario>
# Makes, as the user's unelevated programs could, links inside the prefix
# (Unix symbolic links act as links for Windows programs under Wine, hard
# links are made with ln), runs the scenario and checks that nothing outside
# the folders the installer names changed:
#   Temp\avtest-links\logs         -> the system folder
#   Temp\avtest-links\win.log      -> win.ini
#   Temp\avtest-links\dangling.log -> system32\avtest-dangling.log (missing)
#   Temp\avtest-links\hard.log        a second name of system.ini
#   C:\temp\vcredist.msi              a second name of system.ini, named like
#                                     the file the runtime package unpacks
#   Temp\AvSetup-0000BEEF-00000000-0000 -> Temp\avtest-links\victim (3 files)
#   Temp\AvSetup-0000BEEF-00000001-0000\ a stale folder with a plain file and
#                                     Arventium.exe -> Temp\avtest-links\victim.txt
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
harness=$1 installer=$2 payloads=$3 scenario=$4
shift 4
. "$here/prefix-user.sh"
temp="$home/Temp"
[ -d "$temp" ] || { echo "no temporary folder at $temp"; exit 1; }
windows="$AV_WINEPREFIX/drive_c/windows"
links="$temp/avtest-links"
scratch="$AV_WINEPREFIX/drive_c/temp"
stale_link="$temp/AvSetup-0000BEEF-00000000-0000"
stale="$temp/AvSetup-0000BEEF-00000001-0000"
cleanup() { rm -rf "$links" "$scratch" "$stale_link" "$stale" "$windows/system32/avtest-dangling.log"; }
cleanup
trap cleanup EXIT
mkdir -p "$links/victim" "$stale"
ln -s "$windows/system32" "$links/logs"
ln -s "$windows/win.ini" "$links/win.log"
ln -s "$windows/system32/avtest-dangling.log" "$links/dangling.log"
ln "$windows/system.ini" "$links/hard.log"
mkdir -p "$scratch"
ln "$windows/system.ini" "$scratch/vcredist.msi"
for name in one two three; do printf '%s' "$name" > "$links/victim/$name.txt"; done
ln -s "$links/victim" "$stale_link"
printf 'victim' > "$links/victim.txt"
printf 'left' > "$stale/left.txt"
ln -s "$links/victim.txt" "$stale/Arventium.exe"
sums() { md5sum "$windows/win.ini" "$windows/system.ini" "$links/victim"/* "$links/victim.txt"; }
before=$(sums)
system32_before=$(ls -A "$windows/system32")

win_links='C:\users\'"$user"'\Temp\avtest-links'
status=0
fail() { echo "FAIL: $*"; status=1; }
# The effects are checked whatever the scenario answered.
"$here/../../scripts/wine-run" "$harness" "INSTALLER=$installer" "PAYLOADS=$payloads" \
  "LINKS=$win_links" "$@" "$scenario" || fail "the scenario failed"
[ "$(sums)" = "$before" ] || { fail "a link's target changed:"; diff <(echo "$before") <(sums) || true; }
[ ! -e "$windows/system32/avtest-dangling.log" ] || fail "the dangling link's target was created"
[ "$(ls -A "$windows/system32")" = "$system32_before" ] || {
  fail "the system folder's entries changed:"; diff <(echo "$system32_before") <(ls -A "$windows/system32") || true; }
[ "$(stat -c %h "$windows/system.ini")" = 3 ] || fail "system.ini lost a name"
[ -L "$stale_link" ] && [ "$(ls "$links/victim" | wc -l)" = 3 ] || fail "the linked stale folder or its target changed"
[ -L "$stale/Arventium.exe" ] || fail "the file link in the stale folder was removed"
[ ! -e "$stale/left.txt" ] || fail "the plain file in the stale folder was left"
[ "$(ls -A "$scratch")" = vcredist.msi ] || fail "C:\\temp changed: $(ls -A "$scratch")"
log="$links/install.log"
if [ -f "$log" ]; then
  last=$(tail -n 1 "$log" | tr -d '\r')
  case $last in *"exit code 0") ;; *) fail "the full run's log ends with: $last" ;; esac
else
  fail "the full run wrote no log"
fi
linked_temp_log="$links/linked-temp.log"
if [ -f "$linked_temp_log" ] && [ "$(tail -n 1 "$linked_temp_log" | tr -d '\r' | sed 's/^[0-9-]* [0-9:.]* \[[0-9]*\] //')" = "exit code 1603" ]; then
  echo "ok: a linked temporary folder stops the run with 1603"
else
  fail "the run with a linked temporary folder did not end with exit code 1603"
fi
# The runtime package was told to unpack inside the run's private folder.
recorded=$("$here/../../scripts/wine-run" reg query 'HKLM\SOFTWARE\QUORBAND\ARVENTIUM\SampleRuntimePackage' \
  /v UnpackFolder /reg:64 | tr -d '\r' | sed -n 's/.*REG_SZ *//p')
case $recorded in
  'C:\users\'"$user"'\Temp\AvSetup-'*'\vcredist') echo "ok: the package unpacked into $recorded" ;;
  *) fail "the package was told to unpack into: '$recorded'" ;;
esac
[ $status = 0 ] && echo "ok: every log link refused with 1622, no link followed, nothing at the drive root used"
exit $status
