#!/usr/bin/env bash
# run-fuzz.sh <fuzz_parsers.exe> <corpus folder> <work folder> <seconds> <seed>
# Runs the fuzz program under Wine (AV_WINEPREFIX) and reports an input that
# a crash of the whole process left behind in the work folder.
set -u
exe=$1 corpus=$2 work=$3 seconds=$4 seed=$5
top=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$work"
rm -f "$work"/current-input.*
status=0
# The program's own watchdog ends a hang after a few seconds; this limit
# only catches a program that could not end itself.
timeout -k 10 $((seconds + 120)) "$top/scripts/wine-run" "$exe" --corpus "$corpus" --work "$work" \
  --seconds "$seconds" --seed "$seed" || status=$?
for left in "$work"/current-input.*; do
  [ -e "$left" ] || continue
  kept="$work/crash-$seed-$(date +%Y%m%d%H%M%S).${left##*.}"
  mv "$left" "$kept"
  echo "CRASH: the program ended (exit code $status) while feeding an input"
  echo "  input saved to $kept"
  [ "$status" = 0 ] && status=3
done
if [ "$status" != 0 ]; then
  echo "feed one saved input again, or one iteration of this run:"
  echo "  AV_WINEPREFIX=$AV_WINEPREFIX $top/scripts/wine-run $exe --work $work --replay <saved input>"
  echo "  AV_WINEPREFIX=$AV_WINEPREFIX $top/scripts/wine-run $exe --corpus $corpus --work $work --seed $seed --iteration <n>"
fi
exit "$status"
