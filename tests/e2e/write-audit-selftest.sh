#!/usr/bin/env bash
# write-audit-selftest.sh <write_probe.exe>
# The write audit's own test, in the test prefix (AV_WINEPREFIX). A probe
# that changes files only inside its allowed folder passes, while the
# script, a helper program (cmd.exe) and the harness's kind of preparation
# change files elsewhere; a probe that creates, renames into, deletes,
# hard-links and makes folders outside, writes through a linked folder, and
# starts a child that writes outside fails, with each change named.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
probe=$1
run="$here/../../scripts/wine-run"
drive="$AV_WINEPREFIX/drive_c"
allow=$(mktemp) out=$(mktemp)
trap 'rm -rf "$allow" "$out" "$drive/avaudit-inside" "$drive/avaudit-outside" "$drive/windows/avaudit-"*' EXIT
rm -rf "$drive/avaudit-inside" "$drive/avaudit-outside" "$drive/windows/avaudit-"*
printf '%s\n' 'program av_write_probe.exe' 'allow C:\avaudit-inside' 'allow C:\avaudit-inside\**' > "$allow"
fail=0

# Inside: every change of the probe is allowed; the others' are not judged.
mkdir -p "$drive/avaudit-inside"
"$here/write-audit.sh" "$allow" -- bash -c '
  "$0" cmd.exe /c "echo helper> C:\windows\avaudit-helper.txt" &&
  "$0" "$1" mkdir C:\\avaudit-inside\\d create C:\\avaudit-inside\\d\\a.txt \
    rename C:\\avaudit-inside\\d\\a.txt C:\\avaudit-inside\\b.txt \
    hardlink C:\\avaudit-inside\\b.txt C:\\avaudit-inside\\c.txt \
    delete C:\\avaudit-inside\\b.txt child-create C:\\avaudit-inside\\child.txt' \
  "$run" "$probe" >"$out" 2>&1
status=$?
if [ $status = 0 ] && grep -q ' 0 outside' "$out" && [ -e "$drive/windows/avaudit-helper.txt" ]; then
  echo "ok: changes inside the allowed folder pass; a helper's change elsewhere is not the probe's"
else
  echo "FAIL: the run inside the allowed folder ended with $status:"; cat "$out"; fail=1
fi

# Outside: each change is reported with its call, its Windows path and the program.
mkdir -p "$drive/avaudit-outside"
: > "$drive/windows/avaudit-victim.txt"
ln -s ../windows "$drive/avaudit-inside/linked"
"$here/write-audit.sh" "$allow" -- "$run" "$probe" \
  create 'C:\windows\avaudit-created.txt' \
  mkdir 'C:\avaudit-outside\made' \
  create 'C:\avaudit-inside\moved.txt' rename 'C:\avaudit-inside\moved.txt' 'C:\windows\avaudit-moved.txt' \
  delete 'C:\windows\avaudit-victim.txt' \
  create 'C:\avaudit-inside\linkme.txt' hardlink 'C:\avaudit-inside\linkme.txt' 'C:\avaudit-outside\second.txt' \
  create 'C:\avaudit-inside\linked\avaudit-through-link.txt' \
  child-create 'C:\windows\avaudit-child.txt' >"$out" 2>&1
status=$?
[ $status = 1 ] || { echo "FAIL: the run outside ended with $status, expected 1"; fail=1; }
while IFS='|' read -r what; do
  if grep -qF "OUTSIDE $what" "$out"; then echo "ok: reported: $what"; else echo "FAIL: not reported: $what"; fail=1; fi
done <<'ROWS'
openat(O_RDWR|O_CREAT|O_NONBLOCK) C:\windows\avaudit-created.txt (by av_write_probe.exe
mkdir C:\avaudit-outside\made (by av_write_probe.exe
rename to C:\windows\avaudit-moved.txt (by av_write_probe.exe
unlink C:\windows\avaudit-victim.txt (by av_write_probe.exe
link C:\avaudit-outside\second.txt (by av_write_probe.exe
openat(O_RDWR|O_CREAT|O_NONBLOCK) C:\windows\avaudit-through-link.txt (by av_write_probe.exe
openat(O_RDWR|O_CREAT|O_NONBLOCK) C:\windows\avaudit-child.txt (by av_write_probe.exe
ROWS
if grep -q 'OUTSIDE .*avaudit-inside' "$out"; then echo "FAIL: a change inside was reported"; fail=1; fi
[ $fail = 0 ] || { echo "--- the audit's report:"; cat "$out"; }
exit $fail
