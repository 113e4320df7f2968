#!/usr/bin/env bash
# quiet-mode.sh <av_harness.exe> <installer.exe> <payloads> <scenario> [NAME=VALUE...]
# Runs the quiet-mode scenario with a fresh folder for its logs and the
# variables given (BITS), and checks what the logs say.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
harness=$1 installer=$2 payloads=$3 scenario=$4
shift 4
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# A word longer than the older options' tokenizer holds a whole line of.
long=$(printf 'x%.0s' $(seq 3000))
"$here/../../scripts/wine-run" "$harness" "INSTALLER=$installer" "PAYLOADS=$payloads" "HOST_LOGS=$logs" \
  "LONG=$long" "$@" "$scenario"

status=0
expect() {  # file pattern what
  if grep -q -- "$2" "$1"; then echo "ok: $3"; else echo "FAIL: $3 ($(basename "$1") lacks \"$2\")"; status=1; fi
}
main="$logs/설치 log.txt"
[ -f "$main" ] || { echo "FAIL: no log at $main"; exit 1; }
expect "$main" '^[0-9-]* [0-9:.]* \[[0-9]*\] command line: .*/QUIET' "the command line, timestamped, with the process id"
expect "$main" 'administrator: yes' "the rights check"
expect "$main" 'free space of .*: [0-9]* bytes, needed 15728640' "the free-space check with its figures"
expect "$main" 'payloads extracted and checked in .*AvSetup-' "the private folder"
expect "$main" 'Arventium.exe: installed' "a row installed"
expect "$main" 'gdiplus.dll: skipped, needs Windows 2000' "a row skipped by its condition"
expect "$main" 'ArventiumAX92.dll: registered' "the registration"
expect "$main" 'vcredist_x86.exe: the runtime is present' "the runtime package"
expect "$main" 'product recorded' "the registry records"
expect "$main" 'exit code 0' "the exit code"
expect "$main" 'installed version: 9.2.0.131, this installer.s: 9.2.0.131' "the second run appended, with the versions"
expect "$main" 'Arventium.exe: kept, installed version 9,2,0,131, payload 9,2,0,131' "a row kept by its version"
[ "$(grep -c 'exit code 0' "$main")" = 2 ] || { echo "FAIL: two runs in the appended log"; status=1; }
expect "$logs/in-use.log" 'files in use: .*Arventium.exe ( PID: [0-9]* )' "the process holding a file, named"
expect "$logs/in-use.log" 'the processes are left running' "what was done about it"
expect "$logs/in-use.log" 'exit code 1603' "its exit code"
expect "$logs/newer.log" 'installed version: 9.3.0.0' "the newer version"
expect "$logs/newer.log" 'exit code 1638' "its exit code"
last_line() {  # file code what: the run got to its end and says how it ended
  if [ "$(tail -n 1 "$1" | sed 's/^[0-9-]* [0-9:.]* \[[0-9]*\] //; s/\r$//')" = "exit code $2" ]; then
    echo "ok: $3"
  else
    echo "FAIL: $3 ($(basename "$1") does not end with \"exit code $2\")"; status=1
  fi
}
last_line "$logs/O'Brien/install.log" 0 "the log at the path with an apostrophe"
last_line "$logs/long.log" 0 "a quiet line of more than 2048 characters installs"
last_line "$logs/long-refused.log" 1639 "an older option in such a line is refused"
expect "$logs/long-refused.log" 'command line not read: \* 1639: ' "with the system's text"
# Without a display the window cannot be made: the run ends after its checks,
# before anything is installed, with 1603, and its log says why with the
# window's own error, not one that the checks left behind. Wine names none,
# so the installer's fallback for a window that failed unexplained shows.
(unset DISPLAY; "$here/../../scripts/wine-run" "$installer" /QUIET /LOG "Z:$(printf '%s' "$logs" | tr / '\\')\\no-display.log") ||
  true
last_line "$logs/no-display.log" 1603 "a quiet run without a display"
expect "$logs/no-display.log" "failed: the installer's window could not be created, \\* 1400: " "says why"
exit $status
