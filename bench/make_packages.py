#!/usr/bin/env python3
"""Makes the benchmark packages, each a folder tree packed by 7-Zip with its
defaults, two threads and solid blocks of 16 MB (as scripts/make-installer
packs a folder), but for the one that is one large folder:

  realistic  about 200 MB of what a desktop product ships: x86-64 Windows
             executables and DLLs (Wine's PE builds from Debian), source and
             header text (mingw-w64 and JUCE from Debian), and media that is
             already compressed (PNG images made here, a TrueType collection).
  files      10,000 small text files in 100 folders, for the event load of
             one progress report per entry and per file.
  huge       one folder of 1.7 GB (1.6 GiB): thirteen files, each a 64 KiB
             block of noise repeated, which LZMA2 packs quickly into a few MB,
             in one solid block. For the memory of a package far larger than
             its dictionary.

Everything is taken in sorted order and stamped with a fixed time, so the same
Debian packages give the same archive. A package is remade only when its
recipe or its inputs changed (recorded beside it in a .recipe file)."""

import argparse
import hashlib
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import zlib

VERSION = "0.1.6"
FIXED_TIME = 1717243200  # 2024-06-01 12:00:00 UTC
MB = 1_000_000

PE_DIR = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
HEADER_DIR = "/usr/share/mingw-w64/include"
JUCE_DIR = "/usr/share/juce/modules"
FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"

WORDS = ("plovix tavrenco sync cache profile window layout render theme panel "
         "session update channel network proxy timeout retry buffer locale "
         "font icon shortcut launcher service module option value default "
         "enable disable level debug trace index record stream packet").split()


def sorted_files(root, suffixes):
    found = []
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            if name.lower().endswith(suffixes) and os.path.isfile(path) and not os.path.islink(path):
                found.append(path)
    return found


def take(paths, budget):
    """The leading paths whose sizes add up to at most `budget` bytes."""
    chosen, total = [], 0
    for path in paths:
        size = os.path.getsize(path)
        if total + size > budget:
            continue
        chosen.append(path)
        total += size
    return chosen


def png(width, height, rng, bits):
    """A real PNG of noisy pixels: `bits` random bits per channel, so zlib
    leaves it about as dense as a photograph's PNG."""
    mask = bytes(b & ((1 << bits) - 1) for b in range(256))
    raw = b"".join(b"\0" + rng.randbytes(width * 3).translate(mask) for _ in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")


class Repeated:
    """Content written as one block over and over, never held whole."""

    def __init__(self, block, count):
        self.block, self.count = block, count

    def size(self):
        return len(self.block) * self.count


def realistic_entries():
    """Relative path -> source path (str), content (bytes) or Repeated."""
    v = VERSION
    entries = {}
    programs = take(sorted_files(PE_DIR, (".dll", ".exe")), 90 * MB)
    for path in programs:
        entries[f"{v}/bin/{os.path.basename(path)}"] = path
    for path in take(sorted_files(HEADER_DIR, (".h", ".idl", ".hpp", ".inl")), 42 * MB):
        entries[f"{v}/sdk/include/{os.path.relpath(path, HEADER_DIR)}"] = path
    for path in take(sorted_files(JUCE_DIR, (".h", ".cpp", ".c", ".txt", ".md")), 22 * MB):
        entries[f"{v}/sdk/source/{os.path.relpath(path, JUCE_DIR)}"] = path
    rng = random.Random(20240601)
    for i in range(22):
        width, height = rng.choice(((1280, 720), (1024, 768), (800, 600), (1920, 1080)))
        entries[f"{v}/media/images/scene{i:02d}.png"] = png(width, height, rng, rng.choice((4, 5, 6)))
    entries[f"{v}/media/fonts/{os.path.basename(FONT)}"] = FONT
    entries[f"{v}/version.txt"] = f"{v}\n".encode()
    return entries


def files_entries():
    v = VERSION
    rng = random.Random(10000)
    entries = {}
    for folder in range(100):
        for i in range(100):
            lines = rng.randint(3, 25)
            text = "".join(" ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 12))) + "\n"
                           for _ in range(lines))
            entries[f"{v}/data/d{folder:03d}/f{folder:03d}{i:02d}.txt"] = text.encode()
    return entries


def huge_entries():
    v = VERSION
    rng = random.Random(1500)
    return {f"{v}/data/part{i:02d}.bin": Repeated(rng.randbytes(1 << 16), 2048) for i in range(13)}


RECIPES = {"realistic": realistic_entries, "files": files_entries, "huge": huge_entries}


def fingerprint(name, entries):
    """Changes whenever the recipe, an input file or this script changes."""
    digest = hashlib.sha256()
    with open(__file__, "rb") as f:
        digest.update(f.read())
    digest.update(name.encode())
    for relative in sorted(entries):
        source = entries[relative]
        digest.update(relative.encode())
        if isinstance(source, bytes):
            digest.update(hashlib.sha256(source).digest())
        elif isinstance(source, Repeated):
            digest.update(hashlib.sha256(source.block).digest() + str(source.count).encode())
        else:
            st = os.stat(source)
            digest.update(f"{source}:{st.st_size}:{int(st.st_mtime)}".encode())
    return digest.hexdigest()


def stage(folder, entries):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for relative, source in entries.items():
        path = os.path.join(folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if isinstance(source, bytes):
            with open(path, "wb") as f:
                f.write(source)
        elif isinstance(source, Repeated):
            with open(path, "wb") as f:
                for _ in range(source.count):
                    f.write(source.block)
        else:
            shutil.copyfile(source, path)
        os.chmod(path, 0o644)
        os.utime(path, (FIXED_TIME, FIXED_TIME))
    for here, dirs, _ in os.walk(folder, topdown=False):
        for name in dirs:
            os.chmod(os.path.join(here, name), 0o755)
            os.utime(os.path.join(here, name), (FIXED_TIME, FIXED_TIME))


def size_of(source):
    if isinstance(source, bytes):
        return len(source)
    if isinstance(source, Repeated):
        return source.size()
    return os.path.getsize(source)


def make(name, out_dir, sevenzip):
    entries = RECIPES[name]()
    archive = os.path.join(out_dir, f"{name}.7z")
    recipe = archive + ".recipe"
    mark = fingerprint(name, entries)
    if os.path.exists(archive) and os.path.exists(recipe):
        with open(recipe) as f:
            if json.load(f).get("fingerprint") == mark:
                return archive
    print(f"making the {name} package ({len(entries)} files)", file=sys.stderr)
    folder = os.path.join(out_dir, f"{name}.stage")
    stage(folder, entries)
    if os.path.exists(archive):
        os.remove(archive)
    blocks = "-ms=on" if name == "huge" else "-ms=16m"
    subprocess.run([sevenzip, "a", "-t7z", "-mmt=2", blocks, "-bso0", "-bsp0", os.path.abspath(archive), "."],
                   cwd=folder, check=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
    shutil.rmtree(folder)
    with open(recipe, "w") as f:
        json.dump({"fingerprint": mark, "files": len(entries),
                   "bytes": sum(size_of(s) for s in entries.values())}, f)
    return archive


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True, help="folder for the packages")
    parser.add_argument("--7zz", dest="sevenzip", default="7zz")
    parser.add_argument("names", nargs="*", default=sorted(RECIPES), help="which packages (default: all)")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for name in args.names:
        if name not in RECIPES:
            sys.exit(f"unknown package {name}; known: {', '.join(sorted(RECIPES))}")
        print(make(name, args.out, args.sevenzip))


if __name__ == "__main__":
    main()
