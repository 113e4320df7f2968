#!/usr/bin/env bash
# free-space.sh <av_harness.exe> <installer.exe> <scenario> <64|32>
# Runs the scenario in a copy of the test prefix (AV_WINEPREFIX) whose
# Program Files folder of the installer's bitness is a tmpfs of 15 MiB less 4 KiB, so that the system
# reports 14 free mebibytes. The shared prefix is never mounted over.
# Exit code 77 (skipped) where the machine does not allow mounting.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
harness=$1 installer=$2 scenario=$3 bits=$4
program_files="Program Files"
[ "$bits" = 32 ] && program_files="Program Files (x86)"
if [ "$(id -u)" != 0 ]; then echo "SKIP: mounting a tmpfs needs root"; exit 77; fi
work=$(mktemp -d)
prefix="$work/prefix"
mounted=
cleanup() {
  WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" /usr/lib/wine/wineserver -w >/dev/null 2>&1 || true
  if [ -n "$mounted" ]; then umount "$prefix/drive_c/$program_files" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
cp -a "$AV_WINEPREFIX" "$prefix"
if ! mount -t tmpfs -o size=15356k av-e2e-small "$prefix/drive_c/$program_files" 2>"$work/mount.err"; then
  echo "SKIP: cannot mount a tmpfs here: $(cat "$work/mount.err")"; exit 77
fi
mounted=1
AV_WINEPREFIX="$prefix" "$here/../../scripts/wine-run" "$harness" "INSTALLER=$installer" "BITS=$bits" "$scenario"
