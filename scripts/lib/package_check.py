#!/usr/bin/env python3
"""What scripts/make-installer holds a package to before it packs a folder or
wraps a ready .7z: what the installer would refuse, or install into a broken
product, said now and with the name, instead of on the user's machine.

- every entry name is one the installer takes (scripts/lib/entry_name.py,
  the rules of its guard): the installer refuses any other as a damaged
  package;
- pvlauncher.exe is a file at the root: the shortcuts and the Apps &
  Features entry start it;
- an uninstall.exe the product brings is a file at the root (the Apps &
  Features entry and deployment tools run it); without one, make-installer
  puts the project's uninstaller there, or the one --uninstaller names,
  which must be a Windows program; --uninstaller none is refused: an
  installation nobody can remove is not made;
- one top-level folder is named as the version (package_version.py);
- a folder holds only files and folders with UTF-8 names: a link, a device
  or a name 7-Zip cannot store as written has no place in a package.

Usage: package_check.py --package <folder or .7z> [--version X.Y.Z] [--uninstaller <file>|none] [--7zz <path>]
       package_check.py --package <folder or .7z> --uninstaller-entry [--7zz <path>]

Prints the package's version. Exits 1 listing every problem otherwise. With
--uninstaller-entry it prints the name of the package's own uninstall.exe
at its root, as the package spells it, or an empty line."""

import argparse
import os
import re
import stat
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import entry_name  # noqa: E402
import package_version  # noqa: E402

LAUNCHER = "pvlauncher.exe"
UNINSTALLER = "uninstall.exe"


class Entries:
    """A package's entries as the archive names them ("/" between folders),
    and what kept an entry of a folder from being one."""

    def __init__(self):
        self.names = []
        self.folders = set()
        self.problems = []

    def add(self, name, is_folder):
        self.names.append(name)
        if is_folder:
            self.folders.add(name)

    @classmethod
    def of_folder(cls, folder):
        entries = cls()
        for parent, dirs, files in os.walk(folder):
            walked = []
            for name in sorted(dirs + files):
                path = os.path.join(parent, name)
                relative = os.path.relpath(path, folder).replace(os.sep, "/")
                try:
                    relative.encode("utf-8")
                except UnicodeEncodeError:
                    entries.problems.append(f"{ascii(relative)}: the name is not UTF-8, "
                                            "so 7-Zip would store another one")
                    continue
                mode = os.lstat(path).st_mode
                if not (stat.S_ISDIR(mode) or stat.S_ISREG(mode)):
                    entries.problems.append(f"'{relative}': a link or a special file, not a file or a folder")
                    continue
                entries.add(relative, stat.S_ISDIR(mode))
                if stat.S_ISDIR(mode):
                    walked.append(name)
            # Only into the folders taken: never through a link.
            dirs[:] = walked
        return entries

    @classmethod
    def of_archive(cls, archive, sevenzip):
        entries = cls()
        for name, is_folder in package_version.archive_entries(archive, sevenzip):
            entries.add(name, is_folder)
        return entries

    def top_level_folders(self):
        # The installer takes a backslash inside a name as a folder's end too.
        pieces = [(re.split(r"[/\\]", name), name in self.folders) for name in self.names]
        return {parts[0] for parts, is_folder in pieces if len(parts) > 1 or is_folder}


def names_the_installer_takes(entries):
    problems = []
    for name in entries.names:
        reason = entry_name.refusal(name)
        if reason:
            problems.append(f"'{name}': {reason}; the installer would refuse the package as damaged")
    return problems


def launcher_at_root(entries):
    # Windows finds the file whatever the case of its letters.
    if any(name.lower() == LAUNCHER and name not in entries.folders for name in entries.names):
        return []
    return [f"no {LAUNCHER} at the package's root: the shortcuts and the Apps & Features entry start it"]


def uninstaller_entry(entries):
    """The root entry Windows would open as uninstall.exe, or None."""
    return next((name for name in entries.names if name.lower() == UNINSTALLER), None)


def uninstaller_at_root(entries):
    # None at all is fine: the project's goes in.
    name = uninstaller_entry(entries)
    if name is None or name not in entries.folders:
        return []
    return [f"'{name}' is a folder where the uninstaller goes: the Apps & Features entry runs {UNINSTALLER}"]


# Each rule takes the entries and returns its problems.
RULES = (names_the_installer_takes, launcher_at_root, uninstaller_at_root)


def chosen_uninstaller(uninstaller):
    """Problems with what --uninstaller names."""
    if uninstaller is None:
        return []
    if uninstaller.lower() == "none":
        return [f"--uninstaller {uninstaller}: every installation needs an uninstaller (the Apps & Features entry and "
                "deployment tools run it); leave the option out for the project's own"]
    try:
        with open(uninstaller, "rb") as f:
            if os.path.isfile(uninstaller) and f.read(2) == b"MZ":
                return []
    except OSError:
        pass
    return [f"--uninstaller {uninstaller}: not a Windows program (a file beginning with MZ)"]


def entries_of(package, sevenzip):
    if os.path.isdir(package):
        return Entries.of_folder(package)
    if os.path.isfile(package):
        return Entries.of_archive(package, sevenzip)
    raise package_version.Refused(f"no such package: {package}")


def check(package, sevenzip="7zz", expected_version=None, uninstaller=None):
    """The package's version; raises package_version.Refused naming every problem."""
    entries = entries_of(package, sevenzip)
    problems = list(entries.problems) + chosen_uninstaller(uninstaller)
    for rule in RULES:
        problems += rule(entries)
    version = None
    try:
        version = package_version.version_of_folders(entries.top_level_folders(), package, expected_version)
    except package_version.Refused as refusal:
        problems.append(str(refusal))
    if problems:
        raise package_version.Refused(f"{package} cannot be made into an installer:\n"
                                      + "\n".join(f"  - {problem}" for problem in problems))
    return version


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--package", required=True)
    parser.add_argument("--version")
    parser.add_argument("--uninstaller")
    parser.add_argument("--uninstaller-entry", action="store_true")
    parser.add_argument("--7zz", dest="sevenzip", default="7zz")
    args = parser.parse_args()
    try:
        if args.uninstaller_entry:
            print(uninstaller_entry(entries_of(args.package, args.sevenzip)) or "")
            return
        print(check(args.package, args.sevenzip, args.version, args.uninstaller))
    except package_version.Refused as refusal:
        print(f"error: {refusal}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
