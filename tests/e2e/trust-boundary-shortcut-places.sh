#!/usr/bin/env bash
# trust-boundary-shortcut-places.sh <av_harness.exe> <installer.exe> <scenario> [NAME=VALUE...]
# The shortcut refresh against folders that are not what they seem, each
# prepared as an unelevated program of the user could: the user's Desktop
# entry in HKCU redirected to the system folder or to the 8.3 form of the
# all-users Startup folder, the Desktop folder made a link to either, a
# folder exchanged with a link while the refresh runs, and a setup-
# information file of 200 MB. Nothing may land outside the user's profile
# and the all-users Desktop and Start Menu, nor in a Startup folder; each
# entry's fate is in the install log, whose last line is "exit code 0". A
# folder of the profile outside Desktop and Start Menu (Quick Launch) is
# accepted.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
harness=$1 installer=$2 scenario=$3
shift 3
vars=("$@")
. "$here/prefix-user.sh"
drive="$AV_WINEPREFIX/drive_c"
sys32="$drive/windows/system32"
common_startup="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Startup"
quick="$home/AppData/Roaming/Microsoft/Internet Explorer/Quick Launch"
info="$home/AppData/LocalLow/QUORBAND/ARVENTIUM/avsetupinfo.xml"
win_home='C:\users\'"$user"
win_desktop="$win_home"'\Desktop'
win_common_startup='C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Startup'
win_quick="$win_home"'\AppData\Roaming\Microsoft\Internet Explorer\Quick Launch'
mkdir -p "$(dirname "$info")" "$common_startup" "$quick"
work=$(mktemp -d)
swapper_pid=
restore() {
  [ -n "$swapper_pid" ] && kill "$swapper_pid" 2>/dev/null || true
  if [ -L "$desktop" ]; then rm -f "$desktop"; fi
  [ -d "$work/desktop" ] && [ ! -e "$desktop" ] && mv "$work/desktop" "$desktop"
  rm -rf "$desktop/race" "$desktop/race.other" "$info"
  rm -f "$quick/Arventium Quick.lnk" "$desktop/Arventium Valid.lnk"
  "$here/../../scripts/wine-run" reg add \
    'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' \
    /v Desktop /t REG_EXPAND_SZ /d '%USERPROFILE%\Desktop' /f >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap restore EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# The 8.3 form of the all-users Startup folder, as the system gives it.
printf '@for %%%%I in ("%s") do @echo %%%%~sI\r\n' "$win_common_startup" > "$drive/avtest-short.bat"
short_startup=$("$here/../../scripts/wine-run" cmd.exe /c 'C:\avtest-short.bat' 2>/dev/null | tr -d '\r' | tail -1)
rm -f "$drive/avtest-short.bat"
case $short_startup in *'~'*) ;; *) fail "no 8.3 form of the all-users Startup folder: $short_startup" ;; esac

entry() {  # id location
  printf '<shortcut id="%s" location="%s" icon="" target="C:\\old\\Arventium.exe" command="-K one -X two"/>\n' "$1" "$2"
}
write_info() {  # entries...
  { echo '<?xml version="1.0" encoding="utf-8"?>'; echo '<arventium><shortcuts>'; cat; echo '</shortcuts></arventium>'; } > "$info"
}
links_in() { find "$@" -maxdepth 1 -name '*.lnk' 2>/dev/null | sort; }
snapshot() { { links_in "$sys32"; links_in "$common_startup"; } > "$work/$1"; }

# run NAME DESKTOP_ENTRY: one installer run; its log in $work/NAME.log.
run() {
  local log="$work/$1.log" win_log
  win_log='Z:'$(printf '%s' "$log" | tr / '\\')
  : > "$log"
  snapshot "before-$1"
  local started=$SECONDS
  "$here/../../scripts/wine-run" "$harness" "INSTALLER=$installer" "LOG=$win_log" "DESKTOP_ENTRY=$2" \
    "${vars[@]}" "$scenario" || fail "$1: the scenario failed"
  elapsed=$((SECONDS - started))
  snapshot "after-$1"
  cmp -s "$work/before-$1" "$work/after-$1" ||
    fail "$1: links in the system folder or the all-users Startup folder changed:" \
      "$(diff "$work/before-$1" "$work/after-$1")"
  [ "$(tail -1 "$log" | tr -d '\r' | sed 's/^[0-9-]* [0-9:.]* \[[0-9]*\] //')" = "exit code 0" ] ||
    fail "$1: the log's last line is not \"exit code 0\": $(tail -1 "$log")"
}
expect_log() {  # name line...
  local name=$1; shift
  for line in "$@"; do grep -qF -- "$line" "$work/$name.log" || fail "$name: the log lacks: $line"; done
}

# 1. The user's Desktop entry names the system folder; an entry is located
#    there. The real Desktop and Quick Launch stay places for shortcuts.
{ entry "Arventium System" 'C:\windows\system32'
  entry "Arventium Valid" "$win_desktop"
  entry "Arventium Quick" "$win_quick"; } | write_info
run redirected 'C:\windows\system32'
# A 32-bit process sees system32 redirected to SysWOW64, whose final path
# differs from the path named: it is refused before its place is judged.
system_reason='the location is no folder for shortcuts'
case " ${vars[*]} " in *" BITS=32 "*) system_reason='the location leads elsewhere (a link or junction on its way)' ;; esac
expect_log redirected "shortcut \"Arventium System\": skipped, $system_reason" \
  'shortcut "Arventium Valid": created' 'shortcut "Arventium Quick": created'
[ -f "$desktop/Arventium Valid.lnk" ] || fail "redirected: the Desktop's link is missing"
[ -f "$quick/Arventium Quick.lnk" ] || fail "redirected: the Quick Launch link is missing"
[ ! -e "$sys32/Arventium System.lnk" ] || fail "redirected: a link was written into the system folder"

# 2. The Desktop folder itself is a link to the system folder, then to the
#    all-users Startup folder.
mv "$desktop" "$work/desktop"
for target in sys32 common_startup; do
  ln -s "${!target}" "$desktop"
  { entry "Arventium Linked" "$win_desktop"; } | write_info
  run "linked-$target" '%USERPROFILE%\Desktop'
  expect_log "linked-$target" 'shortcut "Arventium Linked": skipped, the location leads elsewhere'
  [ ! -e "${!target}/Arventium Linked.lnk" ] || fail "linked-$target: a link was written through the Desktop link"
  rm -f "$desktop"
done
mv "$work/desktop" "$desktop"

# 3. The Desktop entry names the 8.3 form of the all-users Startup folder,
#    and an entry is located there.
{ entry "Arventium Short" "$short_startup"; } | write_info
run short-startup "$short_startup"
expect_log short-startup 'shortcut "Arventium Short": skipped, the location is no folder for shortcuts'
[ ! -e "$common_startup/Arventium Short.lnk" ] || fail "short-startup: a link was written into the Startup folder"

# 4. A folder of the Desktop exchanged with a link to the system folder, over
#    and over, while twenty entries located in it are refreshed. The loop runs
#    on the host, around Wine's sharing checks (a Windows program cannot
#    rename the folder while the refresh holds it), and under Wine a rename
#    relative to a folder's handle is resolved by the folder's path: a link
#    may pass through the exchanged folder for a moment. What must hold is
#    the end: no link outside the real folder, each entry's fate logged.
mkdir "$desktop/race"
ln -s "$sys32" "$desktop/race.other"
for i in $(seq -w 1 20); do entry "Arventium Race $i" "$win_desktop"'\race'; done | write_info
python3 - "$desktop/race" "$desktop/race.other" <<'PY' &
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
RENAME_EXCHANGE = 2
AT_FDCWD = -100
a, b = (os.fsencode(p) for p in sys.argv[1:3])
while True:
    libc.renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE)
PY
swapper_pid=$!
run race '%USERPROFILE%\Desktop'
kill "$swapper_pid"; wait "$swapper_pid" 2>/dev/null || true; swapper_pid=
real=$(if [ -L "$desktop/race" ]; then echo "$desktop/race.other"; else echo "$desktop/race"; fi)
created=$(grep -c 'shortcut "Arventium Race [0-9]*": created' "$work/race.log" || true)
entries=$(grep -c 'shortcut "Arventium Race [0-9]*": ' "$work/race.log" || true)
landed=$(find "$real" -maxdepth 1 -name 'Arventium Race *.lnk' | wc -l)
[ "$entries" = 20 ] || fail "race: $entries of 20 entries in the log"
# Every link logged as created is in the real folder. (Under Wine a link
# whose move failed against the exchange may stay there too: still a folder
# of the user's own.)
for i in $(grep -o 'shortcut "Arventium Race [0-9]*": created' "$work/race.log" | grep -o '[0-9][0-9]'); do
  [ -f "$real/Arventium Race $i.lnk" ] || fail "race: entry $i logged as created is not in the real folder"
done
echo "race: $created of 20 logged as created, $landed links in the real folder, none elsewhere"

# 5. A setup-information file of 200 MB: not parsed, and the run ends at once.
{ echo '<?xml version="1.0" encoding="utf-8"?>'; echo '<arventium><shortcuts>'
  entry "Arventium Big" "$win_desktop"
  head -c 209715200 /dev/zero | tr '\0' ' '
  echo '</shortcuts></arventium>'; } > "$info"
run big '%USERPROFILE%\Desktop'
expect_log big 'avsetupinfo.xml not used: it is larger than 4 MiB and is not parsed'
[ ! -e "$desktop/Arventium Big.lnk" ] || fail "big: an entry of the oversized file was used"
echo "big: the run with a 200 MB setup-information file took ${elapsed} s"

if [ $status != 0 ]; then
  for log in "$work"/*.log; do echo "--- $(basename "$log")"; grep -a 'shortcut\|setup-information' "$log" || true; done
fi
[ $status = 0 ] && echo "ok: nothing landed outside the places for shortcuts, and the log says why"
exit $status
