#!/usr/bin/env python3
"""Checks of what the build ships beside the code: the installer file, its
checksum, its package manifest, its third-party notices and the payloads'
versions.

  check-release.py reproducible EXE FOLDER...
      EXE has no link time stamp in its PE header and holds none of the
      FOLDERs' paths (the source and build folders), in either encoding;
      EXE.sha256 names EXE's SHA-256 digest first, then that of each file
      it lists beside EXE.
  check-release.py payload-versions TABLE PAYLOAD_DIR VERSION
      Every payload that the install file table (TABLE, its C++ source)
      compares by file version carries VERSION as its file version.
  check-release.py manifest YAML EXE VERSION PRODUCT_CODE DISPLAY_NAME
      The package manifest is valid by the published singleton manifest
      schema of the version it declares (schema/), with no key that the
      schema does not declare, and says what this build made.
  check-release.py notices EXE MAP NOTICES LIBXML2_SRC
      Every third-party file that the linker map MAP shows linked into EXE
      has a section in NOTICES that names it and its version and holds the
      licence text of the source or Debian package it came from, unchanged;
      EXE.sha256 lists NOTICES; a notice dropped or changed is found.
  check-release.py manifest-rules YAML
      Each of a table of faults put into the manifest is caught by the
      schema's rule named for it.

Exit code 0 when every check passes, 1 with one line per fault.
"""
import functools
import hashlib
import json
import os
import re
import struct
import subprocess
import sys

import jsonschema
import yaml


def pe_header_time_stamp(data):
    if data[:2] != b"MZ":
        raise ValueError("not a PE file (no MZ header)")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file (no PE signature)")
    return struct.unpack_from("<I", data, pe + 8)[0]


def check_reproducible(exe, folders):
    faults = []
    with open(exe, "rb") as f:
        data = f.read()
    stamp = pe_header_time_stamp(data)
    if stamp != 0:
        faults.append(f"{exe}: the PE header holds the link time 0x{stamp:08x}, expected 0")
    for folder in folders:
        folder = os.path.realpath(folder)
        for encoding in ("utf-8", "utf-16-le"):
            if folder.encode(encoding) in data:
                faults.append(f"{exe}: holds the path {folder} ({encoding})")
    sums = exe + ".sha256"
    try:
        with open(sums, encoding="ascii") as f:
            lines = f.read().splitlines(keepends=True)
    except OSError as e:
        faults.append(f"{sums}: {e.strerror}")
        return faults
    # The installer first, then each file that ships beside it.
    names = [os.path.basename(exe)] + [line[66:].rstrip("\n") for line in lines[1:]]
    for i, name in enumerate(names):
        path = os.path.join(os.path.dirname(exe), name)
        try:
            with open(path, "rb") as f:
                expected = f"{hashlib.sha256(f.read()).hexdigest()}  {name}\n"
        except OSError as e:
            faults.append(f"{sums}: names {name}: {e.strerror}")
            continue
        line = lines[i] if i < len(lines) else ""
        if line != expected:
            faults.append(f"{sums}: holds {line!r}, expected {expected!r}")
    return faults


def fixed_file_version(data):
    """The file version of a VS_FIXEDFILEINFO in a PE file, as "a.b.c.d"."""
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        return None
    ms, ls = struct.unpack_from("<II", data, at + 8)
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


def versioned_payloads(table_source):
    """Names of the install file table's rows whose rule compares file versions."""
    with open(table_source, encoding="utf-8") as f:
        text = f.read()
    rows = re.findall(r'\{\d+,\s*FILE_KIND_\w+,\s*L"([^"]+)",\s*\w+,\s*L"U([a-z?])', text)
    return [name for name, rule in rows if rule in ("v", "b")]


def check_payload_versions(table_source, payload_dir, version):
    names = versioned_payloads(table_source)
    if not names:
        return [f"{table_source}: no row compared by file version found"]
    faults = []
    for name in names:
        path = os.path.join(payload_dir, name)
        try:
            with open(path, "rb") as f:
                found = fixed_file_version(f.read())
        except OSError as e:
            faults.append(f"{path}: {e.strerror}")
            continue
        if found != version:
            faults.append(f"{name}: file version {found}, the product's is {version}")
    return faults


# The published singleton manifest schema of the version the manifest
# declares, kept beside this file as it was published (schema/, with its
# licence), validated by a real JSON-schema validator.
SCHEMA_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "schema")


def load_schema(manifest_version):
    path = os.path.join(SCHEMA_DIR, f"manifest.singleton.{manifest_version}.json")
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def closed(schema):
    """The schema with every object it describes closed to keys it does not declare.

    The published schema leaves objects open, but the package manager reads
    an unknown key as an error in the manifest, and a misspelt switch name
    would otherwise pass silently."""
    if isinstance(schema, list):
        return [closed(item) for item in schema]
    if not isinstance(schema, dict):
        return schema
    result = {key: closed(value) for key, value in schema.items()}
    if "properties" in schema and "additionalProperties" not in schema:
        result["additionalProperties"] = False
    return result


def schema_errors(manifest, schema):
    """(the schema's keyword, where and why) of each way the manifest breaks the schema."""
    validator = jsonschema.Draft7Validator(closed(schema))
    errors = []
    for error in sorted(validator.iter_errors(manifest), key=lambda e: list(map(str, e.absolute_path))):
        where = "manifest" + "".join(f"[{p}]" if isinstance(p, int) else f".{p}" for p in error.absolute_path)
        errors.append((error.validator, f"{where}: {error.message[:200]}"))
    return errors


def check_manifest(path, exe, version, product_code, display_name):
    with open(path, encoding="utf-8") as f:
        manifest = yaml.safe_load(f)
    faults = [fault for _, fault in schema_errors(manifest, load_schema(manifest["ManifestVersion"]))]
    if faults:
        return faults
    installer = manifest["Installers"][0]
    with open(exe, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    switches = installer.get("InstallerSwitches", {})
    expected = [
        ("PackageVersion", manifest["PackageVersion"], version),
        ("InstallerSha256", installer["InstallerSha256"].lower(), digest),
        ("InstallerType", installer.get("InstallerType"), "exe"),
        ("Architecture", installer["Architecture"], "x86"),
        ("Scope", installer.get("Scope"), "machine"),
        ("Silent", switches.get("Silent"), "/QUIET"),
        ("SilentWithProgress", switches.get("SilentWithProgress"), "/PASSIVE"),
        ("Log", switches.get("Log"), '/LOG "<LOGPATH>"'),
        ("ProductCode", installer.get("ProductCode"), product_code),
    ]
    entries = installer.get("AppsAndFeaturesEntries", [{}])
    expected += [("AppsAndFeaturesEntries.DisplayVersion", entries[0].get("DisplayVersion"), version),
                 ("AppsAndFeaturesEntries.DisplayName", entries[0].get("DisplayName"), display_name),
                 ("AppsAndFeaturesEntries.ProductCode", entries[0].get("ProductCode"), product_code)]
    return [f"{path}: {name} is {seen!r}, expected {want!r}" for name, seen, want in expected if seen != want]


def check_manifest_rules(path):
    """Faults put into a copy of the manifest, one at a time: each must be found."""
    with open(path, encoding="utf-8") as f:
        good = yaml.safe_load(f)
    schema = load_schema(good["ManifestVersion"])

    def drop(field):
        return lambda m: m.pop(field)

    def installer(field, value):
        return lambda m: m["Installers"][0].__setitem__(field, value)

    def root(field, value):
        return lambda m: m.__setitem__(field, value)

    def switch(field, value):
        return lambda m: m["Installers"][0]["InstallerSwitches"].__setitem__(field, value)

    def twice(field):
        return lambda m: m["Installers"][0][field].append(m["Installers"][0][field][0])

    # (what is spoilt, how, the schema's rule that must catch it)
    cases = [
        ("License missing", drop("License"), "required"),
        ("ManifestType not singleton", root("ManifestType", "installer"), "const"),
        ("PackageIdentifier of one part", root("PackageIdentifier", "ARVENTIUM"), "pattern"),
        ("PackageIdentifier of 129 characters",
         root("PackageIdentifier", ".".join(["Q" * 32] * 3) + "." + "A" * 30), "maxLength"),
        ("PackageVersion a number", root("PackageVersion", 9.2), "type"),
        ("PackageVersion of 129 characters", root("PackageVersion", "9" * 129), "maxLength"),
        ("PackageLocale of 21 characters", root("PackageLocale", "en-US-abcdefgh-abcdef"), "maxLength"),
        ("PublisherSupportUrl of 2049 characters", root("PublisherSupportUrl", "https://" + "a" * 2041),
         "maxLength"),
        ("ManifestVersion with a leading zero", root("ManifestVersion", "1.06.0"), "pattern"),
        ("ManifestVersion part over 65535", root("ManifestVersion", "1.65536.0"), "pattern"),
        ("ManifestVersion of two parts", root("ManifestVersion", "1.6"), "pattern"),
        ("root key misspelt", root("Licence", "Proprietary"), "additionalProperties"),
        ("two installers", lambda m: m["Installers"].append(dict(m["Installers"][0])), "maxItems"),
        ("InstallerUrl missing", lambda m: m["Installers"][0].pop("InstallerUrl"), "required"),
        ("Architecture x32", installer("Architecture", "x32"), "enum"),
        ("Scope system", installer("Scope", "system"), "enum"),
        ("InstallerSha256 short", installer("InstallerSha256", "ab" * 31), "pattern"),
        ("Silent switch empty", switch("Silent", ""), "minLength"),
        ("switch name misspelt", switch("SilentWithProgres", "/PASSIVE"), "additionalProperties"),
        ("install mode unknown", installer("InstallModes", ["quiet"]), "enum"),
        ("install mode twice", installer("InstallModes", ["silent", "silent"]), "uniqueItems"),
        ("Apps and Features entry twice", twice("AppsAndFeaturesEntries"), "uniqueItems"),
        ("return code 0", installer("ExpectedReturnCodes", [{"InstallerReturnCode": 0,
                                                             "ReturnResponse": "custom"}]), "not"),
        ("return response unknown", installer("ExpectedReturnCodes", [{"InstallerReturnCode": 1603,
                                                                      "ReturnResponse": "failed"}]), "enum"),
    ]
    faults = [f"{path}: {fault}" for _, fault in schema_errors(good, schema)]
    for label, spoil, rule in cases:
        manifest = yaml.safe_load(yaml.safe_dump(good))
        spoil(manifest)
        found = schema_errors(manifest, schema)
        if not any(keyword == rule for keyword, _ in found):
            faults.append(f"not found by the rule {rule}: {label} ({'; '.join(f for _, f in found) or 'valid'})")
    return faults


def linked_inputs(map_text):
    """The input files that the link placed a section of (archive members by their archive)."""
    body = map_text.split("Linker script and memory map", 1)[-1]
    found = set()
    for m in re.finditer(r"^ \S*\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+([^\s(][^(\n]*)", body, re.M):
        if int(m.group(1), 16):
            found.add(m.group(2).strip())
    return sorted(found)


def notice_sections(text):
    """{linked file name: the licence text of its section} from a notices file."""
    sections = {}
    for section in text.split("\n" + "=" * 78 + "\n")[1:]:
        head, _, body = section.partition("\n" + "-" * 78 + "\n")
        linked = re.search(r"^linked: (.*)$", head, re.M)
        for name in linked.group(1).split() if linked else []:
            sections[name] = (head, body)
    return sections


@functools.lru_cache(maxsize=None)
def expected_notice(path, libxml2_src):
    """(the licence file that a linked input's notice must hold, the version it must name)."""
    if path.startswith("_deps/libxml2/"):
        with open(os.path.join(libxml2_src, "debian", "changelog"), encoding="utf-8") as f:
            version = re.match(r"^\S+ \(([^)]+)\)", f.readline()).group(1)
        return os.path.join(libxml2_src, "Copyright"), version
    query = subprocess.run(["dpkg-query", "-S", os.path.normpath(path)], capture_output=True, text=True)
    if query.returncode:
        return None, None
    package = query.stdout.split(":", 1)[0]
    version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True,
                             text=True).stdout
    return f"/usr/share/doc/{package}/copyright", version


def notices_faults(inputs, notices_text, libxml2_src):
    sections = notice_sections(notices_text)
    faults = []
    for path in inputs:
        if not (os.path.isabs(path) or path.startswith("_deps/")):
            continue  # built here from our own sources
        name = os.path.basename(os.path.normpath(path))
        licence, version = expected_notice(path, libxml2_src)
        if licence is None:
            faults.append(f"{path}: linked, and no package or source of ours says where it came from")
        elif name not in sections:
            faults.append(f"{name}: linked ({path}), but no notice names it")
        else:
            head, body = sections[name]
            with open(licence, encoding="utf-8") as f:
                if body.rstrip("\n") != f.read().rstrip("\n"):
                    faults.append(f"{name}: its notice is not the text of {licence}")
            if version not in head:
                faults.append(f"{name}: its notice does not name the version built, {version}")
    return faults


def check_notices(exe, map_path, notices, libxml2_src):
    """Every third-party file linked into exe has its licence text in the notices, which the
    checksum lists; and the check finds a notice dropped or changed."""
    with open(map_path, encoding="utf-8", errors="replace") as f:
        inputs = linked_inputs(f.read())
    with open(notices, encoding="utf-8") as f:
        text = f.read()
    faults = notices_faults(inputs, text, libxml2_src)
    if not any(os.path.isabs(p) for p in inputs) or not any(p.startswith("_deps/") for p in inputs):
        faults.append(f"{map_path}: names no toolchain library or no library built from _deps")
    with open(exe + ".sha256", encoding="ascii") as f:
        if not re.search(rf"^[0-9a-f]{{64}}  {re.escape(os.path.basename(notices))}$", f.read(), re.M):
            faults.append(f"{exe}.sha256 does not list {os.path.basename(notices)}")
    sections = notice_sections(text)
    spoilt = [
        ("winpthreads' notice dropped", text.replace("libpthread.a", "")),
        ("libxml2's notice changed", text.replace("Daniel Veillard", "D. Veillard")),
    ]
    for label, spoiled in spoilt:
        if spoiled == text or "libpthread.a" not in sections or not notices_faults(inputs, spoiled, libxml2_src):
            faults.append(f"not found: {label}")
    return faults


def main(argv):
    commands = {
        "reproducible": (lambda a: check_reproducible(a[0], a[1:]), 2),
        "payload-versions": (lambda a: check_payload_versions(*a), 3),
        "manifest": (lambda a: check_manifest(*a), 5),
        "manifest-rules": (lambda a: check_manifest_rules(*a), 1),
        "notices": (lambda a: check_notices(*a), 4),
    }
    if len(argv) < 2 or argv[1] not in commands or len(argv) - 2 < commands[argv[1]][1]:
        print(__doc__, file=sys.stderr)
        return 2
    run, _ = commands[argv[1]]
    faults = run(argv[2:])
    for fault in faults:
        print(fault)
    if not faults:
        print(f"ok: {argv[1]}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
