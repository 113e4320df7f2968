#!/usr/bin/env python3
"""third_party_notices.py MAP LIBXML2_SRC EXE VERSION NOTICES BUILD_INFO COMPILER LINKER RC CMAKE_VERSION

Reads the linker map of EXE (MAP, its paths relative to the build folder)
and writes, beside the executable:

  NOTICES     every third-party file that the link placed code or data from,
              grouped by where it came from, each group with the licence
              text that came with it, unchanged: libxml2's "Copyright" file
              from the source tree that was built (LIBXML2_SRC), and for a
              file of the toolchain the copyright file of the Debian package
              that installed it;
  BUILD_INFO  the versions of the toolchain (COMPILER, LINKER, RC, CMake)
              and of each library linked.

A linked file of unknown origin stops the build: nothing is shipped without
its notice. The link's own inputs are the build folder's files; libraries
built here from third-party sources lie below its "_deps" folder.
"""
import os
import re
import shutil
import subprocess
import sys

RULE = "=" * 78
THIN = "-" * 78


def linked_files(map_text):
    """Paths of the input files that the link placed a section of, in map order."""
    body = map_text.split("Linker script and memory map", 1)[-1]
    seen = []
    for line in body.splitlines():
        m = re.match(r"^ (?:\S+)?\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        if not m or int(m.group(1), 16) == 0:
            continue
        path = m.group(2).strip().split("(", 1)[0]
        if path and path not in seen:
            seen.append(path)
    return seen


def is_third_party(path):
    return os.path.isabs(path) or path.startswith("_deps/")


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def debian_package(path):
    """(package, version) of the Debian package that installed the file at path."""
    for candidate in (os.path.normpath(path), os.path.realpath(path)):
        try:
            package = run("dpkg-query", "-S", candidate).split(":", 1)[0].strip()
        except subprocess.CalledProcessError:
            continue
        return package, run("dpkg-query", "-W", "-f=${Version}", package).strip()
    sys.exit(f"third_party_notices: {path} is linked, but no Debian package installed it: "
             "its notice is unknown")


def changelog_version(source):
    with open(os.path.join(source, "debian", "changelog"), encoding="utf-8") as f:
        m = re.match(r"^\S+ \(([^)]+)\)", f.readline())
    if not m:
        sys.exit(f"third_party_notices: {source}/debian/changelog names no version")
    return m.group(1)


def origin(path, libxml2_src):
    """(what it is, its version, the file of its licence text) for a third-party input."""
    if path.startswith("_deps/libxml2/"):
        return "Debian source package libxml2", changelog_version(libxml2_src), \
            os.path.join(libxml2_src, "Copyright")
    if path.startswith("_deps/"):
        sys.exit(f"third_party_notices: {path} is linked, but its notice is unknown")
    package, version = debian_package(path)
    return f"Debian package {package}", version, f"/usr/share/doc/{package}/copyright"


def licence_name(path, libxml2_src):
    if path.startswith(libxml2_src + os.sep):
        return "libxml2's source tree, " + os.path.relpath(path, libxml2_src)
    return path


def tool(command):
    """A tool's own version line and the Debian package that installed it."""
    path = shutil.which(command) or command
    return f"{run(path, '--version').splitlines()[0].strip()} ({' '.join(debian_package(path))})"


def main(argv):
    if len(argv) != 11:
        sys.exit(__doc__.strip())
    (map_path, libxml2_src, exe, version, notices_path, info_path,
     compiler, linker, rc, cmake_version) = argv[1:]
    with open(map_path, encoding="utf-8", errors="replace") as f:
        inputs = [p for p in linked_files(f.read()) if is_third_party(p)]
    if not inputs:
        sys.exit(f"third_party_notices: {map_path} names no third-party input")
    # One group per licence text: packages built from one source share it.
    groups = {}
    for path in inputs:
        what, what_version, licence = origin(path, libxml2_src)
        with open(licence, encoding="utf-8") as f:
            text = f.read()
        group = groups.setdefault(text, {"text": text, "licence": licence, "origins": [], "files": []})
        if (what, what_version) not in group["origins"]:
            group["origins"].append((what, what_version))
        group["files"].append(os.path.basename(os.path.normpath(path)))
    name = os.path.basename(exe)
    out = [f"Third-party software in {name} {version}", "",
           f"{name} contains code of the libraries below, linked into it statically.",
           "Each section names the files that were linked, where they came from,",
           "and the licence text that came with them, unchanged.", ""]
    info = [f"{name} {version}, built with:",
            f"compiler: {tool(compiler)}",
            f"linker: {tool(linker)}",
            f"resource compiler: {tool(rc)}",
            f"cmake: {cmake_version}",
            "linked:"]
    for group in groups.values():
        origins = "; ".join(f"{what} {v}" for what, v in group["origins"])
        out += [RULE, f"from: {origins}", f"linked: {' '.join(group['files'])}",
                f"licence text: {licence_name(group['licence'], libxml2_src)}", THIN, group["text"].rstrip("\n"), ""]
        info.append(f"  {' '.join(group['files'])}: {origins}")
    with open(notices_path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out))
    with open(info_path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(info) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
