#!/usr/bin/env bash
# write-audit.sh [--program IMAGE]... [--allow PATTERN]... [--traces DIR] [--verbose]
#                ALLOW_FILE... -- COMMAND [ARG...]
# Runs COMMAND (a scenario, a wrapper script) with every file-system change
# recorded, in the test prefix named by AV_WINEPREFIX, and fails when a
# program under audit changed anything outside the places the allow files
# name. Under Wine most opens, creates, renames and deletes are made by the
# wineserver on a client's behalf, so both are traced: the command's process
# tree from its start and a wineserver of the prefix started for the run
# (strace -f each). A change made by the server is the doing of the client
# whose request it was serving.
# write-audit.py reads the traces; see it for the allow files' form.
# Exit code: the command's when it failed, else 1 when a change lies outside,
# 2 when the audit could not be made, 0 otherwise.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=${AV_WINEPREFIX:?AV_WINEPREFIX names the test prefix}
export WINEPREFIX=$prefix
audit_args=() allow_files=() traces=
while [ $# -gt 0 ]; do
  case $1 in
    --program|--allow) audit_args+=("$1" "$2"); shift 2 ;;
    --verbose) audit_args+=("$1"); shift ;;
    --traces) traces=$2; shift 2 ;;
    --) shift; break ;;
    *) allow_files+=("$1"); shift ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: write-audit.sh [options] ALLOW_FILE... -- COMMAND [ARG...]" >&2; exit 2; }
command -v strace >/dev/null || { echo "write-audit: strace is missing" >&2; exit 2; }
if [ -n "$traces" ]; then
  mkdir -p "$traces"
else
  traces=$(mktemp -d)
  trap 'rm -rf "$traces"' EXIT
fi

file_calls=open,openat,openat2,creat,mkdir,mkdirat,rmdir,unlink,unlinkat,rename,renameat,renameat2
file_calls+=,link,linkat,symlink,symlinkat,truncate,ftruncate,mknod,mknodat,chdir,fchdir

# A wineserver of our own for the prefix, started under strace: the running
# one (and every program of the prefix) is ended first. Attached to a running
# server, strace would stop it at every system call and make the run five
# times slower; started by strace, the server stops only at the traced calls
# (seccomp), and those are its changes and the request pipe each request is
# read from. It is ended after the command, and the next test starts another.
SECONDS=0
/usr/lib/wine/wineserver -k 2>/dev/null
/usr/lib/wine/wineserver -w
# Stopped from outside (a test's time limit), nothing it started outlives
# it: each strace leads a process group of its own, with what it runs.
client_tracer= server_tracer=
stop() {
  /usr/lib/wine/wineserver -k 2>/dev/null
  for group in $client_tracer $server_tracer; do kill -KILL -- "-$group" 2>/dev/null; done
  exit 143
}
trap stop TERM INT
setsid strace -qq -ttt -f -y -s 1024 --seccomp-bpf -o "$traces/server.trace" \
  -e trace="$file_calls,read" /usr/lib/wine/wineserver -f -p </dev/null >/dev/null 2>&1 &
server_tracer=$!
# Ready when its socket exists: its folder is named after the prefix's
# device and inode.
server_id="server-$(stat -c %D "$prefix")-$(printf %x "$(stat -c %i "$prefix")")"
server_dir=
for _ in $(seq 300); do
  for proc in /proc/[0-9]*; do
    case $(cat "$proc/comm" 2>/dev/null) in wineserver*) ;; *) continue ;; esac
    dir=$(readlink "$proc/cwd" 2>/dev/null) || continue
    [ "${dir##*/}" = "$server_id" ] && [ -S "$dir/socket" ] && { server_dir=$dir; break; }
  done
  [ -n "$server_dir" ] && break
  sleep 0.1
done
[ -n "$server_dir" ] || { echo "write-audit: the traced wineserver did not start" >&2; kill "$server_tracer"; exit 2; }

# The command: its changes, its process tree, the programs it runs and the
# pipes each process makes or receives (the server reads its requests from
# them). The command's output reaches the test; strace's own is closed.
set_up=$SECONDS
SECONDS=0
setsid strace -qq -ttt -f -y -s 4096 --seccomp-bpf -o "$traces/clients.trace" \
  -e trace="$file_calls,clone,clone3,fork,vfork,execve,pipe,pipe2,recvmsg" -- \
  bash -c 'exec 1>&3 2>&4 3>&- 4>&-; "$@"; echo $? > "$0/status"' "$traces" "$@" \
  3>&1 4>&2 </dev/null >/dev/null 2>&1 &
client_tracer=$!
# Wine's background programs (the desktop, services) outlive the command;
# ending the server ends them, and with them both traces.
until [ -s "$traces/status" ]; do
  kill -0 $client_tracer 2>/dev/null || break
  sleep 0.2
done
elapsed=$SECONDS
SECONDS=0
/usr/lib/wine/wineserver -k 2>/dev/null
wait $client_tracer $server_tracer
status=$(cat "$traces/status" 2>/dev/null || echo 2)
echo "write-audit: the command took $elapsed s under trace (exit code $status), the server's start $set_up s, its end $SECONDS s"
SECONDS=0

python3 "$here/write-audit.py" --prefix "$prefix" --server-dir "$server_dir" \
  --clients "$traces/clients.trace" --server "$traces/server.trace" "${audit_args[@]}" "${allow_files[@]}"
audit=$?
echo "write-audit: reading the traces took $SECONDS s"
[ "$status" != 0 ] && exit "$status"
exit "$audit"
