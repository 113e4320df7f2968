#!/usr/bin/env bash
# faults-full-disk.sh <av_harness.exe> <installer.exe> <big_installer.exe> <big_payloads> <scenario> <64|32> [NAME=VALUE...]
# Runs the scenario in a copy of the test prefix (AV_WINEPREFIX) with two
# small tmpfs volumes: drive T: (64 KiB, too small for the payloads) and
# drive P:, which holds the Program Files folders (20 MiB: enough for the
# free-space check, too little for the big installer's 24 MiB theme file), as
# when Program Files lies on a volume of its own. The shared prefix is never
# mounted over. NAME=VALUE words after the bitness are passed to the harness
# as further variables. Exit code 77 (skipped) where the machine does not
# allow mounting.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
harness=$1 installer=$2 big_installer=$3 big_payloads=$4 scenario=$5 bits=$6
shift 6
if [ "$(id -u)" != 0 ]; then echo "SKIP: mounting a tmpfs needs root"; exit 77; fi
work=$(mktemp -d)
prefix="$work/prefix"
mounts=()
cleanup() {
  WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" /usr/lib/wine/wineserver -w >/dev/null 2>&1 || true
  for m in "${mounts[@]}"; do umount "$m" || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cp -a "$AV_WINEPREFIX" "$prefix"
# The small temporary volume is a drive of its own (T:): a volume mounted
# on a folder is a mount point, which the installer does not take as its
# temporary folder.
mkdir -p "$work/smalltemp" "$work/smallpf"
ln -s "$work/smalltemp" "$prefix/dosdevices/t:"
ln -s "$work/smallpf" "$prefix/dosdevices/p:"
for volume in "64k:$work/smalltemp" "20m:$work/smallpf"; do
  size=${volume%%:*} dir=${volume#*:}
  if ! mount -t tmpfs -o size=$size av-e2e-full "$dir" 2>"$work/mount.err"; then
    echo "SKIP: cannot mount a tmpfs here: $(cat "$work/mount.err")"; exit 77
  fi
  mounts+=("$dir")
done
mkdir "$work/smallpf/Program Files" "$work/smallpf/Program Files (x86)"
# Both builds take their Program Files folder (and the harness its ${DIR})
# from these values.
key='HKLM\Software\Microsoft\Windows\CurrentVersion'
for value in "ProgramFilesDir:P:\Program Files:64" "ProgramFilesDir (x86):P:\Program Files (x86):64" \
             "ProgramFilesDir:P:\Program Files (x86):32"; do
  IFS=: read -r name drive folder view <<<"$value"
  AV_WINEPREFIX="$prefix" "$here/../../scripts/wine-run" reg add "$key" /v "$name" /d "$drive:$folder" \
    /f /reg:"$view" >/dev/null
done
AV_WINEPREFIX="$prefix" "$here/../../scripts/wine-run" "$harness" "INSTALLER=$installer" \
  "BIG_INSTALLER=$big_installer" "BIG_PAYLOADS=$big_payloads" "BITS=$bits" "$@" "$scenario"
