#!/usr/bin/env python3
"""Checks of what the build ships beside the code: the installer file, its
checksum, its package manifest and the payloads' versions.

  check-release.py reproducible EXE FOLDER...
      EXE has no link time stamp in its PE header and holds none of the
      FOLDERs' paths (the source and build folders), in either encoding;
      EXE.sha256 names EXE's SHA-256 digest.
  check-release.py payload-versions TABLE PAYLOAD_DIR VERSION
      Every payload that the install file table (TABLE, its C++ source)
      compares by file version carries VERSION as its file version.
  check-release.py manifest YAML EXE VERSION PRODUCT_CODE DISPLAY_NAME
      The package manifest follows the rules of the singleton manifest
      schema 1.6.0 (listed below), and says what this build made.
  check-release.py manifest-rules YAML
      Each of a table of faults put into the manifest breaks a rule.

Exit code 0 when every check passes, 1 with one line per fault.
"""
import hashlib
import os
import re
import struct
import sys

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
    digest = hashlib.sha256(data).hexdigest()
    try:
        with open(sums, encoding="ascii") as f:
            line = f.read()
    except OSError as e:
        faults.append(f"{sums}: {e.strerror}")
    else:
        expected = f"{digest}  {os.path.basename(exe)}\n"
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


# The rules of the singleton manifest schema 1.6.0
# (https://aka.ms/winget-manifest.singleton.1.6.0.schema.json) for the fields
# this manifest uses, and its required fields.
NOT_PATH = r'^[^\\/:*?"<>|\x01-\x1f]+$'
URL = r"^([Hh][Tt][Tt][Pp][Ss]?)://.+$"
ROOT_REQUIRED = ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher", "PackageName",
                 "License", "ShortDescription", "Installers", "ManifestType", "ManifestVersion"]
INSTALLER_REQUIRED = ["Architecture", "InstallerUrl", "InstallerSha256"]
RETURN_RESPONSES = {
    "packageInUse", "packageInUseByApplication", "installInProgress", "fileInUse", "missingDependency",
    "diskFull", "insufficientMemory", "invalidParameter", "noNetwork", "contactSupport",
    "rebootRequiredToFinish", "rebootRequiredForInstall", "rebootInitiated", "cancelledByUser",
    "alreadyInstalled", "downgrade", "blockedByPolicy", "systemNotSupported", "custom"}
# field: (type, rule) where rule is a pattern, (min, max) length, or a set of allowed values.
ROOT_FIELDS = {
    "PackageIdentifier": (str, r'^[^.\s\\/:*?"<>|\x01-\x1f]{1,32}(\.[^.\s\\/:*?"<>|\x01-\x1f]{1,32}){1,7}$'),
    "PackageVersion": (str, NOT_PATH),
    "PackageLocale": (str, r"^([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*$"),
    "Publisher": (str, (2, 256)),
    "PublisherSupportUrl": (str, URL),
    "PackageName": (str, (2, 256)),
    "License": (str, (3, 512)),
    "ShortDescription": (str, (3, 256)),
    "ManifestType": (str, {"singleton"}),
    "ManifestVersion": (str, r"^\d{1,5}(\.\d{1,5}){2}$"),
}
INSTALLER_FIELDS = {
    "Architecture": (str, {"x86", "x64", "arm", "arm64", "neutral"}),
    "InstallerType": (str, {"msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix", "burn", "pwa",
                            "portable"}),
    "Scope": (str, {"user", "machine"}),
    "InstallerUrl": (str, URL),
    "InstallerSha256": (str, r"^[A-Fa-f0-9]{64}$"),
    "ElevationRequirement": (str, {"elevationRequired", "elevationProhibited", "elevatesSelf"}),
    "ProductCode": (str, (1, 255)),
}
SWITCH_FIELDS = {name: (str, (1, 512)) for name in
                 ("Silent", "SilentWithProgress", "Interactive", "InstallLocation", "Log", "Upgrade")}
ENTRY_FIELDS = {"DisplayName": (str, (1, 256)), "Publisher": (str, (1, 256)),
                "DisplayVersion": (str, (1, 128)), "ProductCode": (str, (1, 255))}


def check_fields(where, node, fields, required, faults):
    if not isinstance(node, dict):
        faults.append(f"{where}: not a mapping")
        return
    for name in required:
        if name not in node:
            faults.append(f"{where}: required field {name} missing")
    for name, value in node.items():
        if name not in fields:
            continue
        kind, rule = fields[name]
        if not isinstance(value, kind) or isinstance(value, bool):
            faults.append(f"{where}.{name}: {value!r} is not a {kind.__name__}")
        elif isinstance(rule, set) and value not in rule:
            faults.append(f"{where}.{name}: {value!r} is not one of {sorted(rule)}")
        elif isinstance(rule, tuple) and not rule[0] <= len(value) <= rule[1]:
            faults.append(f"{where}.{name}: length {len(value)} outside {rule[0]}..{rule[1]}")
        elif isinstance(rule, str) and not re.match(rule, value):
            faults.append(f"{where}.{name}: {value!r} does not match {rule}")


def check_manifest_schema(manifest):
    faults = []
    check_fields("manifest", manifest, ROOT_FIELDS, ROOT_REQUIRED, faults)
    known = set(ROOT_FIELDS) | {"Installers"}
    for name in manifest if isinstance(manifest, dict) else []:
        if name not in known:
            faults.append(f"manifest.{name}: a field this check does not know")
    installers = manifest.get("Installers") if isinstance(manifest, dict) else None
    if not isinstance(installers, list) or len(installers) != 1:
        faults.append("manifest.Installers: a singleton manifest has exactly one installer")
        return faults
    installer = installers[0]
    check_fields("Installers[0]", installer, INSTALLER_FIELDS, INSTALLER_REQUIRED, faults)
    if not isinstance(installer, dict):
        return faults
    known = set(INSTALLER_FIELDS) | {"InstallModes", "InstallerSwitches", "AppsAndFeaturesEntries",
                                     "ExpectedReturnCodes"}
    for name in installer:
        if name not in known:
            faults.append(f"Installers[0].{name}: a field this check does not know")
    modes = installer.get("InstallModes", [])
    if (not isinstance(modes, list) or len(modes) > 3 or len(set(modes)) != len(modes)
            or not set(modes) <= {"interactive", "silent", "silentWithProgress"}):
        faults.append(f"Installers[0].InstallModes: {modes!r} is not a list of distinct install modes")
    check_fields("Installers[0].InstallerSwitches", installer.get("InstallerSwitches", {}), SWITCH_FIELDS, [],
                 faults)
    entries = installer.get("AppsAndFeaturesEntries", [])
    if not isinstance(entries, list) or len(entries) > 128:
        faults.append("Installers[0].AppsAndFeaturesEntries: not a list of at most 128 entries")
    else:
        for i, entry in enumerate(entries):
            check_fields(f"Installers[0].AppsAndFeaturesEntries[{i}]", entry, ENTRY_FIELDS, [], faults)
    codes = installer.get("ExpectedReturnCodes", [])
    if not isinstance(codes, list) or len(codes) > 128:
        faults.append("Installers[0].ExpectedReturnCodes: not a list of at most 128 entries")
        return faults
    for i, code in enumerate(codes):
        where = f"Installers[0].ExpectedReturnCodes[{i}]"
        value = code.get("InstallerReturnCode") if isinstance(code, dict) else None
        if (not isinstance(value, int) or isinstance(value, bool) or value == 0
                or not -2147483648 <= value <= 4294967295):
            faults.append(f"{where}.InstallerReturnCode: {value!r} is not a non-zero 32-bit exit code")
        response = code.get("ReturnResponse") if isinstance(code, dict) else None
        if response not in RETURN_RESPONSES:
            faults.append(f"{where}.ReturnResponse: {response!r} is not one the schema allows")
    return faults


def check_manifest(path, exe, version, product_code, display_name):
    with open(path, encoding="utf-8") as f:
        manifest = yaml.safe_load(f)
    faults = check_manifest_schema(manifest)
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

    def drop(field):
        return lambda m: m.pop(field)

    def installer(field, value):
        return lambda m: m["Installers"][0].__setitem__(field, value)

    cases = [
        ("License missing", drop("License")),
        ("ManifestType not singleton", lambda m: m.__setitem__("ManifestType", "installer")),
        ("PackageIdentifier of one part", lambda m: m.__setitem__("PackageIdentifier", "ARVENTIUM")),
        ("PackageVersion a number", lambda m: m.__setitem__("PackageVersion", 9.2)),
        ("two installers", lambda m: m["Installers"].append(dict(m["Installers"][0]))),
        ("InstallerUrl missing", lambda m: m["Installers"][0].pop("InstallerUrl")),
        ("Architecture x32", installer("Architecture", "x32")),
        ("Scope system", installer("Scope", "system")),
        ("InstallerSha256 short", installer("InstallerSha256", "ab" * 31)),
        ("Silent switch empty", lambda m: m["Installers"][0]["InstallerSwitches"].__setitem__("Silent", "")),
        ("install mode unknown", installer("InstallModes", ["quiet"])),
        ("return code 0", installer("ExpectedReturnCodes", [{"InstallerReturnCode": 0,
                                                             "ReturnResponse": "custom"}])),
        ("return response unknown", installer("ExpectedReturnCodes", [{"InstallerReturnCode": 1603,
                                                                      "ReturnResponse": "failed"}])),
    ]
    faults = [f"{path}: {fault}" for fault in check_manifest_schema(good)]
    for label, spoil in cases:
        manifest = yaml.safe_load(yaml.safe_dump(good))
        spoil(manifest)
        if not check_manifest_schema(manifest):
            faults.append(f"not found: {label}")
    return faults


def main(argv):
    commands = {
        "reproducible": (lambda a: check_reproducible(a[0], a[1:]), 2),
        "payload-versions": (lambda a: check_payload_versions(*a), 3),
        "manifest": (lambda a: check_manifest(*a), 5),
        "manifest-rules": (lambda a: check_manifest_rules(*a), 1),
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
