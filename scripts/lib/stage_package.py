#!/usr/bin/env python3
"""A copy of a product folder in which nothing of the file system it came
from is left for 7-Zip to store: every file and folder has one time (the
given one, in whole seconds) and one mode (0644 for files, 0755 for
folders, which 7-Zip stores beside the Windows attributes). 7-Zip orders
the entries by name itself. So two copies of one folder, made at different
times, on different file systems or with another umask, pack alike.

The folder must have passed package_check.py (files and folders only).

Usage: stage_package.py --folder <product folder> --into <new folder> --time <seconds since 1970>"""

import argparse
import os
import shutil
import sys

FILE_MODE = 0o644
FOLDER_MODE = 0o755


def stage(folder, into, seconds):
    if os.path.lexists(into):
        shutil.rmtree(into)
    os.mkdir(into)
    staged = [into]
    for parent, dirs, files in os.walk(folder):
        dirs.sort()
        target_parent = os.path.join(into, os.path.relpath(parent, folder))
        for name in dirs:
            os.mkdir(os.path.join(target_parent, name))
            staged.append(os.path.join(target_parent, name))
        for name in sorted(files):
            target = os.path.join(target_parent, name)
            shutil.copyfile(os.path.join(parent, name), target, follow_symlinks=False)
            os.chmod(target, FILE_MODE)
            os.utime(target, ns=(seconds * 10**9, seconds * 10**9))
    # Folders last, deepest first: making an entry inside changes a folder's time.
    for path in reversed(staged):
        os.chmod(path, FOLDER_MODE)
        os.utime(path, ns=(seconds * 10**9, seconds * 10**9))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--into", required=True)
    parser.add_argument("--time", required=True, type=int)
    args = parser.parse_args()
    if args.time < 0:
        sys.exit("error: the time must not lie before 1970")
    stage(args.folder, args.into, args.time)


if __name__ == "__main__":
    main()
