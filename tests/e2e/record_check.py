#!/usr/bin/env python3
"""The installation record of an installation directory, held against the
prefix: every folder it lists is there, every file with the size and CRC-32
it lists, every shortcut and per-user file where it says; with --package,
the files and folders it lists below the directory are exactly those of
that tree (the record itself left out). Prints the record's lines other
than folders and files, for a journey to look at (shortcut, removedshortcut,
noshortcuts, value, key, userfile). Exits 1, saying why, when anything does
not hold.

Usage: record_check.py <installation directory> --prefix <WINEPREFIX> [--package <tree>] [--version X.Y.Z]"""

import argparse
import os
import sys
import zlib

HEADING = "installation record 1"


def unix_path(prefix, windows):
    """A drive-letter path of the prefix as a Unix path, through dosdevices."""
    drive = os.path.realpath(os.path.join(prefix, "dosdevices", windows[0].lower() + ":"))
    return os.path.join(drive, *[part for part in windows[3:].split("\\") if part])


def crc_of(path):
    crc = 0
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            crc = zlib.crc32(block, crc)
    return crc


def tree_of(root):
    folders, files = set(), set()
    for folder, subfolders, names in os.walk(root):
        relative = os.path.relpath(folder, root)
        for name in subfolders:
            folders.add(os.path.normpath(os.path.join(relative, name)).replace("/", "\\"))
        for name in names:
            files.add(os.path.normpath(os.path.join(relative, name)).replace("/", "\\"))
    return folders, files


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("directory")
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--package")
    parser.add_argument("--version")
    args = parser.parse_args()
    problems = []
    path = os.path.join(args.directory, "installation.record")
    try:
        with open(path, encoding="utf-8", newline="") as f:
            text = f.read()
    except (OSError, UnicodeDecodeError) as error:
        sys.exit(f"no installation record that reads: {error}")
    lines = text.split("\n")
    if lines[0] != HEADING or lines[-1] != "":
        sys.exit(f"{path} is no whole installation record")
    folders, files = set(), set()
    for line in lines[1:-1]:
        fields = line.split("\t")
        kind = fields[0]
        if kind == "version":
            if args.version and fields[1] != args.version:
                problems.append(f"the record is of {fields[1]}, not {args.version}")
        elif kind == "folder":
            folders.add(fields[1])
            if not os.path.isdir(os.path.join(args.directory, *fields[1].split("\\"))):
                problems.append(f"the folder {fields[1]} is not there")
        elif kind == "file":
            size, crc, name = int(fields[1]), int(fields[2], 16), fields[3]
            files.add(name)
            on_disk = os.path.join(args.directory, *name.split("\\"))
            if not os.path.isfile(on_disk):
                problems.append(f"the file {name} is not there")
            elif (os.path.getsize(on_disk), crc_of(on_disk)) != (size, crc):
                problems.append(f"the file {name} is not as recorded")
        else:
            if kind in ("shortcut", "userfile") and not os.path.isfile(unix_path(args.prefix, fields[-1])):
                problems.append(f"the {kind} {fields[-1]} is not there")
            print(line)
    if args.package:
        package_folders, package_files = tree_of(args.package)
        package_files.discard("installation.record")
        for what, listed, packed in (("folders", folders, package_folders), ("files", files, package_files)):
            if listed != packed:
                problems.append(f"the {what} listed differ from the package's: "
                                f"only listed {sorted(listed - packed)[:5]}, only packed {sorted(packed - listed)[:5]}")
    for problem in problems:
        print(f"record: {problem}", file=sys.stderr)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
