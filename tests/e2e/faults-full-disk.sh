#!/usr/bin/env bash
# faults-full-disk.sh <av_harness.exe> <installer.exe> <big_installer.exe> <big_payloads> <scenario> <64|32> [NAME=VALUE...]
# Runs the scenario in a copy of the test prefix (AV_WINEPREFIX) where two
# folders are small tmpfs volumes: C:\smalltemp (64 KiB, too small for the
# payloads) and the Program Files folder of the installer's bitness (20 MiB: enough for the free-space
# check, too little for the big installer's 24 MiB theme file). The shared
# prefix is never mounted over. NAME=VALUE words after the bitness are
# passed to the harness as further variables. Exit code 77 (skipped) where the machine
# does not allow mounting.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
harness=$1 installer=$2 big_installer=$3 big_payloads=$4 scenario=$5 bits=$6
shift 6
program_files="Program Files"
[ "$bits" = 32 ] && program_files="Program Files (x86)"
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
mkdir -p "$work/smalltemp"
ln -s "$work/smalltemp" "$prefix/dosdevices/t:"
for volume in "64k:$work/smalltemp" "20m:$prefix/drive_c/$program_files"; do
  size=${volume%%:*} dir=${volume#*:}
  if ! mount -t tmpfs -o size=$size av-e2e-full "$dir" 2>"$work/mount.err"; then
    echo "SKIP: cannot mount a tmpfs here: $(cat "$work/mount.err")"; exit 77
  fi
  mounts+=("$dir")
done
AV_WINEPREFIX="$prefix" "$here/../../scripts/wine-run" "$harness" "INSTALLER=$installer" \
  "BIG_INSTALLER=$big_installer" "BIG_PAYLOADS=$big_payloads" "BITS=$bits" "$@" "$scenario"
