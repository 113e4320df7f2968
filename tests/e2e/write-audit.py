#!/usr/bin/env python3
"""Reads the two system-call traces that write-audit.sh records (the command's
process tree and the prefix's wineserver), finds every file-system change
that the audited programs made, directly or through the wineserver, and
reports each change outside the allowed places.

write-audit.py --prefix DIR --server-dir DIR --clients TRACE --server TRACE
               [--program IMAGE]... [--allow PATTERN]... [--verbose] [ALLOW_FILE...]

An allow file has one entry a line ("#" starts a comment line):
  program IMAGE    audit the processes running IMAGE (a file name, wildcards
                   allowed) and the processes they start
  allow PATTERN    a change at a path that matches is allowed
  deny PATTERN     a change at a path that matches is not, whatever allows it
  include FILE     the entries of FILE (relative to this file's folder)
Patterns are Windows paths compared without letter case: * matches within
one folder level, ** across levels, ? one character; host paths outside the
prefix's drives appear under Z:.

Exit code: 0 every change of the audited programs is allowed, 1 a change lies
outside, 2 the traces or the allow list could not be read, or no audited
program ran.
"""
import argparse
import fnmatch
import os
import re
import sys

# Wine's own background programs: started on demand by whichever process
# needs them first, so they may be children of an audited program, but what
# they write is the prefix's housekeeping, not the audited program's doing.
WINE_BACKGROUND = {
    "explorer.exe", "services.exe", "winedevice.exe", "plugplay.exe", "svchost.exe",
    "rpcss.exe", "wineboot.exe", "conhost.exe", "winemenubuilder.exe", "tabtip.exe",
}

CHANGE_CALLS = {
    "open", "openat", "openat2", "creat", "mkdir", "mkdirat", "rmdir", "unlink", "unlinkat",
    "rename", "renameat", "renameat2", "link", "linkat", "symlink", "symlinkat", "truncate",
    "ftruncate", "mknod", "mknodat",
}
WRITE_FLAGS = ("O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC")

LINE = re.compile(r"^(\d+) +(?:(\d+\.\d+) )?(.*)$")
CALL = re.compile(r"^(\w+)\((.*)$", re.S)
UNFINISHED = " <unfinished ...>"
RESUMED = re.compile(r"^<\.\.\. (\w+) resumed>(.*)$", re.S)
PIPE = re.compile(r"<pipe:\[(\d+)\]>")
ESCAPE = re.compile(rb"\\(x[0-9a-fA-F]{2}|[0-7]{1,3}|.)")


def unescape(text):
    """strace's quoted-string escapes back to the name's bytes, decoded as UTF-8."""
    simple = {b"n": b"\n", b"t": b"\t", b"r": b"\r", b"v": b"\v", b"f": b"\f"}

    def one(match):
        code = match.group(1)
        if code[:1] == b"x":
            return bytes([int(code[1:], 16)])
        if code[:1].isdigit():
            return bytes([int(code, 8) & 0xFF])
        return simple.get(code, code)

    return ESCAPE.sub(one, text.encode("utf-8", "surrogateescape")).decode("utf-8", "replace")


def split_args(text):
    """Top-level arguments of a call, quotes, brackets and <decorations> kept whole."""
    args, depth, quoted, current, i = [], 0, False, [], 0
    while i < len(text):
        c = text[i]
        if quoted:
            current.append(c)
            if c == "\\" and i + 1 < len(text):
                current.append(text[i + 1])
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
            current.append(c)
        elif c in "[{(<":
            depth += 1
            current.append(c)
        elif c in "]})>":
            depth -= 1
            current.append(c)
        elif c == "," and depth == 0:
            args.append("".join(current).strip())
            current = []
        else:
            current.append(c)
        i += 1
    if current:
        args.append("".join(current).strip())
    return args


def string_arg(arg):
    """The text of a quoted argument ("..." possibly followed by ...), or None."""
    if not arg.startswith('"'):
        return None
    end = arg.rfind('"')
    return unescape(arg[1:end])


def decoration(arg):
    """The path strace -y shows after a descriptor (fd<path>), or None."""
    m = re.match(r"^(?:-?\d+|AT_FDCWD)<(.*)>$", arg, re.S)
    return unescape(m.group(1)) if m else None


class Call:
    __slots__ = ("pid", "time", "name", "args", "result", "text")

    def __init__(self, pid, time, name, args, result, text):
        self.pid, self.time, self.name, self.args, self.result, self.text = pid, time, name, args, result, text

    def ok(self):
        return not self.result.startswith("-1") and not self.result.startswith("?")


def read_calls(path, wanted):
    """The completed calls of a trace (unfinished and resumed halves joined),
    and each thread's end as a call named "exit"."""
    pending = {}
    with open(path, encoding="utf-8", errors="surrogateescape") as trace:
        for raw in trace:
            m = LINE.match(raw.rstrip("\n"))
            if not m:
                continue
            pid, time, body = int(m.group(1)), float(m.group(2) or 0), m.group(3)
            if body.startswith("+++ "):
                yield Call(pid, time, "exit", [], "0", body)
                continue
            if body.endswith(UNFINISHED):
                pending[pid] = body[: -len(UNFINISHED)]
                continue
            resumed = RESUMED.match(body)
            if resumed:
                body = pending.pop(pid, resumed.group(1) + "(") + resumed.group(2)
            call = CALL.match(body)
            if not call or call.group(1) not in wanted:
                continue
            head, sep, result = call.group(2).rpartition(") = ")
            if not sep:
                continue
            yield Call(pid, time, call.group(1), split_args(head), result.strip(), body)


class Paths:
    """Turns the Unix paths of a trace into the names a Windows program sees."""

    def __init__(self, prefix, server_dir):
        self.prefix = os.path.realpath(prefix)
        self.server_base = os.path.dirname(os.path.realpath(server_dir)) if server_dir else None
        self.drives = []  # (real target, "C:")
        dosdevices = os.path.join(self.prefix, "dosdevices")
        for name in sorted(os.listdir(dosdevices)) if os.path.isdir(dosdevices) else []:
            if len(name) == 2 and name[1] == ":":
                target = os.path.join(dosdevices, name)
                if os.path.isdir(target):
                    self.drives.append((os.path.realpath(target), name.upper()))
        self.drives.sort(key=lambda d: len(d[0]), reverse=True)
        self.opened = {}  # path as named -> real path, from opens that strace decorated

    def real(self, path, cwd):
        """The real place of a path named in a call: the decoration of an open
        of the same name, else its folder's real path as it stands now."""
        if not path.startswith("/"):
            path = os.path.join(cwd or "/", path)
        path = os.path.normpath(path)
        if path in self.opened:
            return self.opened[path]
        parent, name = os.path.split(path)
        return os.path.join(os.path.realpath(parent), name) if name else os.path.realpath(path)

    def housekeeping(self, real):
        """Wine's own files: the prefix's hive files (saved through a
        temporary file), its update stamp and drive links, the wineserver's
        folder (its lock, socket and mapping files); and devices."""
        if self.server_base and (real == self.server_base or real.startswith(self.server_base + "/")):
            return True
        if os.path.dirname(real) == self.prefix:
            name = os.path.basename(real)
            return (name in ("system.reg", "user.reg", "userdef.reg", ".update-timestamp")
                    or re.fullmatch(r"reg[0-9a-f]+\.tmp", name) is not None)
        if real.startswith(os.path.join(self.prefix, "dosdevices") + "/"):
            return True
        # Devices (a loader's /dev/null) and process files change no file.
        return real.startswith(("/dev/", "/proc/"))

    def windows(self, real):
        for target, drive in self.drives:
            if real == target:
                return drive + "\\"
            if real.startswith(target.rstrip("/") + "/"):
                return drive + "\\" + real[len(target.rstrip("/")) + 1:].replace("/", "\\")
        return real


class Allow:
    """Windows path patterns, without regard to case: * stays within one
    folder level, ** crosses levels, ? is one character."""

    def __init__(self):
        self.patterns, self.denied, self.programs = [], [], []

    @staticmethod
    def compile(pattern):
        regex = ""
        i = 0
        while i < len(pattern):
            if pattern.startswith("**", i):
                regex += ".*"
                i += 2
            elif pattern[i] == "*":
                regex += r"[^\\]*"
                i += 1
            elif pattern[i] == "?":
                regex += r"[^\\]"
                i += 1
            else:
                regex += re.escape(pattern[i])
                i += 1
        return re.compile(regex + r"\Z", re.I | re.S)

    def add_pattern(self, pattern):
        self.patterns.append(self.compile(pattern))

    def read(self, path):
        with open(path, encoding="utf-8") as lines:
            for number, line in enumerate(lines, 1):
                line = line.strip()
                if not line or line.startswith("#"):
                    continue
                word, _, value = line.partition(" ")
                value = value.strip()
                if word == "allow" and value:
                    self.add_pattern(value)
                elif word == "deny" and value:
                    self.denied.append(self.compile(value))
                elif word == "program" and value:
                    self.programs.append(value)
                elif word == "include" and value:
                    self.read(os.path.join(os.path.dirname(path), value))
                else:
                    raise ValueError(f"{path}:{number}: expected 'allow PATTERN', 'deny PATTERN', "
                                     f"'program IMAGE' or 'include FILE', read: {line}")

    def allows(self, name):
        if any(regex.match(name) for regex in self.denied):
            return False
        return any(regex.match(name) for regex in self.patterns)

    def audits(self, image):
        base = re.split(r"[\\/]", image)[-1]
        return any(fnmatch.fnmatch(base.lower(), p.lower()) for p in self.programs)


class Processes:
    """The command's process tree from its trace: which thread belongs to
    which process, who started whom, and which Windows image each runs.
    Linux reuses process ids, so each process gets a key of its own."""

    def __init__(self):
        self.current = {}  # thread id -> key of its process now
        self.keys = 0
        self.pid = {}      # key -> process id
        self.parent = {}   # key -> parent's key
        self.image = {}    # key -> Windows image (or Unix program)
        self.cwd = {}      # key -> current folder
        self.pipes = {}    # pipe inode -> [(time, key)] of the processes that made or received it

    def new(self, pid):
        self.keys += 1
        self.pid[self.keys] = pid
        return self.keys

    def process_of(self, tid):
        if tid not in self.current:
            self.current[tid] = self.new(tid)
        return self.current[tid]

    def note(self, call):
        key = self.process_of(call.pid)
        if call.name == "exit":
            del self.current[call.pid]
        elif call.name in ("clone", "clone3", "fork", "vfork") and call.ok():
            child = int(call.result.split()[0])
            if "CLONE_THREAD" in call.text:
                self.current[child] = key
            else:
                new = self.current[child] = self.new(child)
                self.parent[new] = key
                self.cwd[new] = self.cwd.get(key)
                self.image[new] = self.image.get(key, "?")
        elif call.name == "execve" and call.ok():
            argv = [string_arg(a) for a in split_args(call.args[1].strip("[]"))] if len(call.args) > 1 else []
            argv = [a for a in argv if a is not None]
            program = string_arg(call.args[0]) or ""
            image = program
            # Wine's loader runs the Windows program named after it.
            while argv and re.search(r"/wine(64)?(-preloader)?$", argv[0]):
                argv = argv[1:]
                image = argv[0] if argv else program
            # A new program in the same process: what the process started
            # before (a shell's earlier commands) is not this program's doing.
            new = self.current[call.pid] = self.new(call.pid)
            self.parent[new] = self.parent.get(key)
            self.cwd[new] = self.cwd.get(key)
            self.image[new] = image
            key = new
        elif call.name == "chdir" and call.ok():
            self.cwd[key] = string_arg(call.args[0])
        elif call.name == "fchdir" and call.ok():
            self.cwd[key] = decoration(call.args[0]) or self.cwd.get(key)
        elif call.name in ("pipe", "pipe2", "recvmsg") and call.ok():
            for inode in PIPE.findall(call.text):
                self.pipes.setdefault(inode, []).append((call.time, key))
        return key

    def pipe_owner(self, inode, time):
        """The process that held the pipe at that time (inodes are reused)."""
        owner = None
        for since, key in self.pipes.get(inode, []):
            if since <= time:
                owner = key
        return owner

    def name(self, key):
        return re.split(r"[\\/]", self.image.get(key, "?"))[-1]

    def audited(self, allow):
        """Processes that run an audited image, and their descendants other
        than Wine's background programs."""
        children = {}
        for child, parent in self.parent.items():
            children.setdefault(parent, []).append(child)
        roots = [k for k, image in self.image.items() if allow.audits(image)]
        audited, todo = set(), list(roots)
        while todo:
            key = todo.pop()
            if key in audited or self.name(key).lower() in WINE_BACKGROUND:
                continue
            audited.add(key)
            todo.extend(children.get(key, []))
        return audited


def changes_of(call, cwd, paths):
    """(what, Unix path) of each change a successful call made."""
    name, args = call.name, call.args

    def at(dir_arg, path_arg):
        path = string_arg(path_arg) or ""
        base = decoration(dir_arg) if not path.startswith("/") else None
        return paths.real(path, base or cwd)

    if name in ("open", "openat", "openat2", "creat"):
        flags = args[2] if name in ("openat", "openat2") and len(args) > 2 else (args[1] if len(args) > 1 else "")
        if name != "creat" and not any(f in flags for f in WRITE_FLAGS):
            return []
        named = string_arg(args[1] if name in ("openat", "openat2") else args[0]) or ""
        real = decoration(call.result.split(" ")[0])
        what = f"{name}({flags.split(',')[0] if name == 'openat2' else flags})"
        if real is None:
            real = at(args[0], args[1]) if name in ("openat", "openat2") else paths.real(named, cwd)
        return [(what, real)]
    if name == "mkdir":
        return [("mkdir", paths.real(string_arg(args[0]) or "", cwd))]
    if name == "mkdirat":
        return [("mkdirat", at(args[0], args[1]))]
    if name == "rmdir":
        return [("rmdir", paths.real(string_arg(args[0]) or "", cwd))]
    if name == "unlink":
        return [("unlink", paths.real(string_arg(args[0]) or "", cwd))]
    if name == "unlinkat":
        kind = "unlinkat(AT_REMOVEDIR)" if "AT_REMOVEDIR" in args[2] else "unlinkat"
        return [(kind, at(args[0], args[1]))]
    if name == "rename":
        return [("rename from", paths.real(string_arg(args[0]) or "", cwd)),
                ("rename to", paths.real(string_arg(args[1]) or "", cwd))]
    if name in ("renameat", "renameat2"):
        return [(f"{name} from", at(args[0], args[1])), (f"{name} to", at(args[2], args[3]))]
    if name == "link":
        return [("link", paths.real(string_arg(args[1]) or "", cwd))]
    if name == "linkat":
        return [("linkat", at(args[2], args[3]))]
    if name == "symlink":
        return [("symlink", paths.real(string_arg(args[1]) or "", cwd))]
    if name == "symlinkat":
        return [("symlinkat", at(args[1], args[2]))]
    if name == "truncate":
        return [("truncate", paths.real(string_arg(args[0]) or "", cwd))]
    if name == "ftruncate":
        real = decoration(args[0])
        return [("ftruncate", real)] if real else []
    if name in ("mknod", "mknodat"):
        return [(name, at(args[0], args[1]) if name == "mknodat" else paths.real(string_arg(args[0]) or "", cwd))]
    return []


def remember_open(call, cwd, paths):
    """Keeps what a named path really was when it was opened."""
    if call.name not in ("open", "openat", "openat2") or not call.ok():
        return
    real = decoration(call.result.split(" ")[0])
    named = string_arg(call.args[1] if call.name != "open" else call.args[0])
    if real is None or named is None:
        return
    if not named.startswith("/"):
        base = decoration(call.args[0]) if call.name != "open" else None
        named = os.path.join(base or cwd or "/", named)
    paths.opened[os.path.normpath(named)] = real


PROCESS_CALLS = {"clone", "clone3", "fork", "vfork", "execve", "chdir", "fchdir", "pipe", "pipe2",
                 "recvmsg", "exit"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--server-dir", default="")
    parser.add_argument("--clients", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--program", action="append", default=[])
    parser.add_argument("--allow", action="append", default=[])
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("allow_files", nargs="*")
    options = parser.parse_args()

    allow = Allow()
    try:
        for path in options.allow_files:
            allow.read(path)
    except (OSError, ValueError) as error:
        print(f"write-audit: {error}")
        return 2
    for pattern in options.allow:
        allow.add_pattern(pattern)
    allow.programs += options.program
    if not allow.programs:
        print("write-audit: no program to audit (a 'program IMAGE' line or --program)")
        return 2

    paths = Paths(options.prefix, options.server_dir)
    processes = Processes()
    events = []  # (process id, what, real path, call name, who)

    # The command's own processes: their process tree, their pipes, and what
    # they change themselves.
    changing = []
    for call in read_calls(options.clients, CHANGE_CALLS | PROCESS_CALLS):
        key = processes.note(call)
        remember_open(call, processes.cwd.get(key), paths)
        if call.name in CHANGE_CALLS and call.ok():
            changing.append((key, call, processes.cwd.get(key)))

    # The wineserver: each change belongs to the client whose request it
    # was serving, known by the request pipe it read last.
    server_cwd, client = options.server_dir or None, None
    for call in read_calls(options.server, CHANGE_CALLS | {"read", "fchdir", "chdir"}):
        if call.name == "read":
            pipe = PIPE.search(call.args[0]) if call.args else None
            if pipe:
                client = processes.pipe_owner(pipe.group(1), call.time)
        elif call.name == "fchdir" and call.ok():
            server_cwd = decoration(call.args[0]) or server_cwd
        elif call.name == "chdir" and call.ok():
            server_cwd = string_arg(call.args[0])
        else:
            remember_open(call, server_cwd, paths)
            if call.name in CHANGE_CALLS and call.ok():
                changing.append((client, call, server_cwd))

    for key, call, cwd in changing:
        for what, real in changes_of(call, cwd, paths):
            events.append((key, what, real))

    # A server started inside the command (the traced one gone) would make
    # changes that no trace attributes.
    if any(re.search(r"/wineserver(64)?$", image) for image in processes.image.values()):
        print("write-audit: a wineserver was started inside the command; its changes cannot be attributed")
        return 2
    audited = processes.audited(allow)
    if not audited:
        print(f"write-audit: no audited program ran ({', '.join(allow.programs)})")
        return 2

    outside, allowed, housekeeping, others = [], 0, 0, 0
    seen = set()
    for pid, what, real in events:
        if pid not in audited:
            others += 1
            continue
        if paths.housekeeping(real):
            housekeeping += 1
            if options.verbose:
                print(f"write-audit: Wine's housekeeping {what} {real}")
            continue
        name = paths.windows(real)
        if allow.allows(name):
            allowed += 1
            if options.verbose:
                print(f"write-audit: allowed {what} {name}")
            continue
        image = processes.name(pid)
        key = (what, name, image)
        if key not in seen:
            seen.add(key)
            outside.append(f"write-audit: OUTSIDE {what} {name} (by {image}, pid {processes.pid[pid]})")
    images = sorted({processes.name(k) for k in audited})
    print(f"write-audit: audited {len(audited)} processes ({', '.join(images)}): "
          f"{allowed} allowed changes, {housekeeping} of Wine's housekeeping, "
          f"{len(outside)} outside; {others} changes by other programs not judged")
    for line in outside:
        print(line)
    return 1 if outside else 0


if __name__ == "__main__":
    sys.exit(main())
