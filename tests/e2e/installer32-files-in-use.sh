#!/usr/bin/env bash
# installer32-files-in-use.sh <av_harness.exe> <32-bit installer.exe> <its payloads> <scenario>
# Runs the scenario with a fresh folder for the quiet run's install log and
# checks that the log names the holding program and ends with its exit code.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
harness=$1 installer=$2 payloads=$3 scenario=$4
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
"$here/../../scripts/wine-run" "$harness" "INSTALLER=$installer" "PAYLOADS=$payloads" "HOST_LOGS=$logs" "$scenario"

log="$logs/in-use32.log"
[ -f "$log" ] || { echo "FAIL: no log at $log"; exit 1; }
status=0
expect() {  # pattern what
  if grep -q -- "$1" "$log"; then echo "ok: $2"; else echo "FAIL: $2 (the log lacks \"$1\")"; status=1; fi
}
expect 'files in use: .*Arventium.exe ( PID: [0-9]* )' "the 32-bit program holding a file, named"
expect 'files in use: the processes are left running' "what was done about it"
last=$(tail -n 1 "$log" | tr -d '\r' | cut -d' ' -f4-)
if [ "$last" = "exit code 1603" ]; then echo "ok: the log ends with exit code 1603"; else echo "FAIL: the log ends with \"$last\""; status=1; fi
exit $status
