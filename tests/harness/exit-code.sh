#!/usr/bin/env bash
# exit-code.sh PROGRAM [ARG...]
# Runs a Windows program in the test prefix (AV_WINEPREFIX), then prints
# "exit code: N" and exits 0, so that a test's output pattern can match the
# program's exit code together with what it printed.
set -u
here=$(cd "$(dirname "$0")" && pwd)
"$here/../../scripts/wine-run" "$@"
echo "exit code: $?"
