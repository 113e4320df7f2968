#!/usr/bin/env bash
# shared-descriptors.sh [RUNS]
# Builds shared_descriptors.cpp for i686 and x86_64 and runs each variant
# RUNS times (6 unless given) in the Wine prefix named by AV_WINEPREFIX,
# printing how many runs survived and how many qemu ended with signal 11.
# Not part of CTest: it shows a fault of the emulator, not of the installer.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runs=${1:-6}
: "${AV_WINEPREFIX:?AV_WINEPREFIX names the Wine prefix}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
i686-w64-mingw32-g++ -O2 -static -municode -o "$work/shared32.exe" "$here/shared_descriptors.cpp"
x86_64-w64-mingw32-g++ -O2 -static -municode -o "$work/shared64.exe" "$here/shared_descriptors.cpp"
for exe in shared32 shared64; do
  for variant in "" thread-first "thread-first on-new-thread"; do
    survived=0 crashed=0
    for _ in $(seq "$runs"); do
      # shellcheck disable=SC2086 # the variant is zero to two words
      out=$("$here/../../scripts/wine-run" "$work/$exe.exe" $variant 2>&1 || true)
      case $out in *survived*) survived=$((survived + 1)) ;; esac
      case $out in *"uncaught target signal 11"*) crashed=$((crashed + 1)) ;; esac
    done
    printf '%s %-27s survived %d/%d, qemu signal 11 in %d/%d\n' "$exe" "${variant:-(no thread before)}" \
      "$survived" "$runs" "$crashed" "$runs"
  done
done
