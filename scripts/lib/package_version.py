#!/usr/bin/env python3
"""The version of a product package: the name of its one top-level folder
named as a version (major.minor.patch), the folder the installer lays out
and later removes by that name.

Usage: package_version.py --package <folder or .7z> [--version X.Y.Z]
                          [--header <file.h>] [--7zz <path>]
       package_version.py --version X.Y.Z --header <file.h>

Prints the version. With --version, refuses unless the package agrees; with
--version alone, takes it as given (for a test installer around bytes that
are no readable package). With --header, writes the macros the resource
script builds the version record from. Exits 1 with a message saying what is
wrong otherwise."""

import argparse
import os
import re
import subprocess
import sys

VERSION_NAME = re.compile(r"^[0-9]+\.[0-9]+\.[0-9]+$")
# The version record holds each number in 16 bits.
LARGEST_NUMBER = 65535


class Refused(Exception):
    pass


def canonical(name):
    """A version-like name as the installer writes it back (no leading zeros)."""
    return ".".join(str(int(piece)) for piece in name.split("."))


def top_level_folders_of_directory(folder):
    return {name for name in os.listdir(folder) if os.path.isdir(os.path.join(folder, name))}


def archive_entries(archive, sevenzip):
    """(name, is folder) of every entry, as 7-Zip lists the archive."""
    result = subprocess.run([sevenzip, "l", "-t7z", "-slt", archive], capture_output=True, text=True,
                            env=dict(os.environ, LC_ALL="C.UTF-8"))
    if result.returncode != 0:
        detail = (result.stderr.strip() or result.stdout.strip()).splitlines()
        raise Refused(f"7-Zip cannot list {archive} as a 7z archive"
                      + (f": {detail[-1]}" if detail else ""))
    _, _, body = result.stdout.partition("\n----------\n")
    entries = []
    for block in body.split("\n\n"):
        entry = dict(line.split(" = ", 1) for line in block.splitlines() if " = " in line)
        if "Path" in entry:
            entries.append((entry["Path"], entry.get("Folder") == "+"
                            or "D" in entry.get("Attributes", "").split(" ")[0]))
    return entries


def top_level_folders_of_archive(archive, sevenzip):
    folders = set()
    for name, is_folder in archive_entries(archive, sevenzip):
        pieces = re.split(r"[/\\]", name)
        # A folder either has its own entry or shows in the path of what it holds.
        if len(pieces) > 1 or is_folder:
            folders.add(pieces[0])
    return folders


def check_version_text(text, what):
    if not VERSION_NAME.match(text):
        raise Refused(f"{what} '{text}' is not a version of the form major.minor.patch")
    if canonical(text) != text:
        raise Refused(f"{what} '{text}' has leading zeros; the installer would name it {canonical(text)}")
    if any(int(piece) > LARGEST_NUMBER for piece in text.split(".")):
        raise Refused(f"{what} '{text}': each number must lie between 0 and {LARGEST_NUMBER}")


def package_version(package, sevenzip="7zz", expected=None):
    if os.path.isdir(package):
        folders = top_level_folders_of_directory(package)
    elif os.path.isfile(package):
        folders = top_level_folders_of_archive(package, sevenzip)
    else:
        raise Refused(f"no such package: {package}")
    return version_of_folders(folders, package, expected)


def version_of_folders(folders, package, expected=None):
    """The version among a package's top-level folder names."""
    versions = sorted(name for name in folders if VERSION_NAME.match(name))
    if not versions:
        raise Refused(f"{package} has no top-level folder named as a version (such as 0.1.7); "
                      "the installer takes the product's version from it")
    if len(versions) > 1:
        raise Refused(f"{package} has more than one top-level version folder ({', '.join(versions)}); "
                      "a package carries one version")
    version = versions[0]
    check_version_text(version, "the version folder")
    if expected is not None:
        check_version_text(expected, "--version")
        if expected != version:
            raise Refused(f"--version {expected} does not agree with the package's version folder {version}")
    return version


def header_text(version):
    major, minor, patch = version.split(".")
    return ("// Generated from the package's version folder; the resource script's\n"
            "// version record is built from it.\n"
            f"#define PLOVIX_PACKAGE_VERSION_MAJOR {major}\n"
            f"#define PLOVIX_PACKAGE_VERSION_MINOR {minor}\n"
            f"#define PLOVIX_PACKAGE_VERSION_PATCH {patch}\n"
            f"#define PLOVIX_PACKAGE_VERSION_TEXT \"{version}\"\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--package")
    parser.add_argument("--version")
    parser.add_argument("--header")
    parser.add_argument("--7zz", dest="sevenzip", default="7zz")
    args = parser.parse_args()
    if args.package is None and args.version is None:
        parser.error("--package or --version is required")
    try:
        if args.package is None:
            check_version_text(args.version, "--version")
            version = args.version
        else:
            version = package_version(args.package, args.sevenzip, args.version)
    except Refused as refusal:
        print(f"error: {refusal}", file=sys.stderr)
        sys.exit(1)
    if args.header:
        with open(args.header, "w", encoding="utf-8") as f:
            f.write(header_text(version))
    print(version)


if __name__ == "__main__":
    main()
