#!/usr/bin/env bash
# first-install.sh <installer.exe> <payload folder> <program files folder name> [wine version [system name]]
# Runs a first installation in the test prefix (AV_WINEPREFIX) and checks that
# it completes with exit code 0 and that every installed file is identical to
# its payload; gdiplus.dll is installed only on Windows 2000. A wine version
# (win2k, win10) makes Wine report that Windows to this installer alone; a
# system name is then the one the install log must give it. The run is
# judged by its exit code and by its install log's last line: Wine reports
# exit code 0 for a 32-bit process that died under qemu.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
installer=$1 payloads=$2 program_files=$3 version=${4:-} system=${5:-}
app_key="HKCU\\Software\\Wine\\AppDefaults\\$(basename "$installer")"
if [ -n "$version" ]; then
  "$here/../../scripts/wine-run" reg add "$app_key" /v Version /d "$version" /f >/dev/null 2>&1
  trap '"$here/../../scripts/wine-run" reg delete "$app_key" /f >/dev/null 2>&1 || true' EXIT
fi
target="$AV_WINEPREFIX/drive_c/$program_files/QUORBAND/ARVENTIUM/9.2"
rm -rf "$target"
# A first installation: no earlier entry in either registry view.
for view in 32 64; do
  "$here/../../scripts/wine-run" reg delete \
    'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{5A7C31D2-4E90-4b17-A6F3-2C81D9E0B46F}' \
    /f /reg:$view >/dev/null 2>&1 || true
  "$here/../../scripts/wine-run" reg delete 'HKLM\SOFTWARE\QUORBAND\ARVENTIUM\SampleControl' \
    /f /reg:$view >/dev/null 2>&1 || true
done
log="$AV_WINEPREFIX/drive_c/av-first-install.log"
rm -f "$log"
status=0
"$here/../../scripts/wine-run" "$installer" /LOG 'C:\av-first-install.log' || status=$?
[ "$status" = 0 ] || { echo "installer exit code $status, expected 0"; exit 1; }
last=$( (tail -n 1 "$log" 2>/dev/null || true) | tr -d '\r' | sed 's/^[0-9-]* [0-9:.]* \[[0-9]*\] //')
[ "$last" = "exit code 0" ] || { echo "the install log ends with \"$last\", expected \"exit code 0\""; exit 1; }
echo "ok: the install log ends with exit code 0"
if [ -n "$system" ]; then
  if grep -qF "system: $system (" "$log"; then
    echo "ok: the log names the system $system"
  else
    echo "the log does not name the system $system:"; grep -F 'system: ' "$log" || true; exit 1
  fi
fi
fail=0
for name in "OpenSource License.txt" AvBasicLib92.dll AvClassLib92.dll AvHttpLib92.dll \
            AvMemPoolLib92.dll Arventium.exe ArventiumLib92.dll npAVLauncherPlugin92.dll \
            npArventiumPlugin92.dll ArventiumAX92.dll AVEngineUninstaller.exe default.avtheme; do
  if cmp -s "$payloads/$name" "$target/$name"; then echo "ok: $name"; else echo "differs or missing: $name"; fail=1; fi
done
if [ -e "$target/plugin.reg" ]; then echo "plugin.reg left in the install folder"; fail=1; fi
if [ -e "$target/vcredist_x86.exe" ]; then echo "vcredist_x86.exe left in the install folder"; fail=1; fi
# The sample control records where DllRegisterServer ran, in its own process's view.
control='C:\'"$program_files"'\QUORBAND\ARVENTIUM\9.2\ArventiumAX92.dll'
recorded=no
for view in 32 64; do
  if "$here/../../scripts/wine-run" reg query 'HKLM\SOFTWARE\QUORBAND\ARVENTIUM\SampleControl' \
       /v RegisteredPath /reg:$view 2>/dev/null | tr -d '\r' | grep -qiF "$control"; then
    recorded=yes
  fi
done
if [ $recorded = yes ]; then
  echo "ok: ArventiumAX92.dll registered"
else
  echo "ArventiumAX92.dll not registered"; fail=1
fi
if [ "$version" = win2k ]; then
  if cmp -s "$payloads/gdiplus.dll" "$target/gdiplus.dll"; then echo "ok: gdiplus.dll on Windows 2000"; else echo "gdiplus.dll not installed on Windows 2000"; fail=1; fi
elif [ -e "$target/gdiplus.dll" ]; then echo "gdiplus.dll installed on a system other than Windows 2000"; fail=1; fi
exit $fail
