#!/usr/bin/env python3
"""A winget manifest for one installer: the three files of a multi-file
manifest of schema 1.10.0 (version, default locale, installer), named as the
community repository names them, for manifests/t/Tavrenco/Plovix/<version>/.

Usage: winget_manifest.py --installer <file.exe> --arch x86|x64 --version X.Y.Z
                          --installer-url <URL> --out <folder>"""

import argparse
import hashlib
import os
import sys

import yaml

SCHEMA_VERSION = "1.10.0"

# The product, as the installer records it (installer/installer_app.cpp,
# steps/registry.cpp): the Apps & Features entry is the Uninstall key
# "Plovix", whose DisplayName is the product's name and version.
IDENTIFIER = "Tavrenco.Plovix"
PUBLISHER = "Tavrenco"
PRODUCT = "Plovix"
UNINSTALL_KEY = "Plovix"
LOCALE = "zh-CN"
LICENSE = "Proprietary"
SHORT_DESCRIPTION = "Tavrenco 的桌面应用 Plovix"

# The installer's unattended interface (docs/unattended.md): add a switch or
# an exit code here. /S is the installer's own silent switch (it takes
# /VERYSILENT, /quiet and the like too, and ignores /NORESTART and its kind,
# but winget passes only what is written here). The directory goes into
# quotes, since winget's paths may hold spaces; the installer completes it
# with Tavrenco\Plovix. No Upgrade switch: an unattended run without /DIR=
# goes into the recorded directory by itself.
SWITCHES = {
    "Silent": "/S",
    "SilentWithProgress": "/S",
    "InstallLocation": '"/DIR=<INSTALLPATH>"',
    "Log": '"/LOG=<LOGPATH>"',
}
# Exit codes of an unattended run: those that mean installed, and the others
# with winget's response to each.
SUCCESS_CODES = (0,)
EXPECTED_RETURN_CODES = {
    1618: "installInProgress",   # another installer is running
    1620: "contactSupport",      # the package is damaged
    1603: "contactSupport",      # copying failed, or any other failure
    112: "diskFull",             # not enough free space on the directory's volume
    267: "invalidParameter",     # the directory is invalid
    1639: "invalidParameter",    # an unknown or malformed switch
    1622: "invalidParameter",    # the file /LOG= names cannot be opened
    1638: "downgrade",           # a newer version is installed: nothing done without /ALLOWDOWNGRADE
}

def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest().upper()


def version_manifest(version):
    return {
        "PackageIdentifier": IDENTIFIER,
        "PackageVersion": version,
        "DefaultLocale": LOCALE,
        "ManifestType": "version",
        "ManifestVersion": SCHEMA_VERSION,
    }


def default_locale_manifest(version):
    return {
        "PackageIdentifier": IDENTIFIER,
        "PackageVersion": version,
        "PackageLocale": LOCALE,
        "Publisher": PUBLISHER,
        "PackageName": PRODUCT,
        "License": LICENSE,
        "ShortDescription": SHORT_DESCRIPTION,
        "ManifestType": "defaultLocale",
        "ManifestVersion": SCHEMA_VERSION,
    }


def installer_manifest(version, arch, url, sha256):
    installer = {
        "Architecture": arch,
        "InstallerType": "exe",
        "Scope": "machine",
        "InstallModes": ["interactive", "silent", "silentWithProgress"],
        "InstallerUrl": url,
        "InstallerSha256": sha256,
        "InstallerSwitches": dict(SWITCHES),
        "ElevationRequirement": "elevatesSelf",
        "ProductCode": UNINSTALL_KEY,
        # DisplayVersion is the package's version, which the schema's
        # documentation says to leave out then.
        "AppsAndFeaturesEntries": [{
            "DisplayName": f"{PRODUCT} {version}",
            "Publisher": PUBLISHER,
            "ProductCode": UNINSTALL_KEY,
        }],
    }
    success = [code for code in SUCCESS_CODES if code != 0]  # winget takes 0 as success itself
    if success:
        installer["InstallerSuccessCodes"] = success
    installer["ExpectedReturnCodes"] = [{"InstallerReturnCode": code, "ReturnResponse": response}
                                        for code, response in EXPECTED_RETURN_CODES.items()]
    return {
        "PackageIdentifier": IDENTIFIER,
        "PackageVersion": version,
        "Installers": [installer],
        "ManifestType": "installer",
        "ManifestVersion": SCHEMA_VERSION,
    }


def file_names():
    return {"version": f"{IDENTIFIER}.yaml",
            "defaultLocale": f"{IDENTIFIER}.locale.{LOCALE}.yaml",
            "installer": f"{IDENTIFIER}.installer.yaml"}


def write(folder, kind, manifest):
    path = os.path.join(folder, file_names()[kind])
    schema = f"https://aka.ms/winget-manifest.{kind.lower()}.{SCHEMA_VERSION}.schema.json"
    with open(path + ".new", "w", encoding="utf-8") as f:
        f.write(f"# yaml-language-server: $schema={schema}\n\n")
        yaml.safe_dump(manifest, f, sort_keys=False, allow_unicode=True)
    os.replace(path + ".new", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--installer", required=True)
    parser.add_argument("--arch", required=True, choices=("x86", "x64"))
    parser.add_argument("--version", required=True)
    parser.add_argument("--installer-url", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    if not os.path.isfile(args.installer):
        sys.exit(f"error: no such installer: {args.installer}")
    os.makedirs(args.out, exist_ok=True)
    write(args.out, "version", version_manifest(args.version))
    write(args.out, "defaultLocale", default_locale_manifest(args.version))
    write(args.out, "installer", installer_manifest(args.version, args.arch, args.installer_url,
                                                    sha256_of(args.installer)))


if __name__ == "__main__":
    main()
