#!/usr/bin/env python3
"""Makes the packages of the reliability tests.

--fixtures DIR: what the in-process tests embed or read, at build time:
  small.7z         a product-like package (7zz): launcher, uninstaller and a
                   version folder with files below sub-folders; the files it
                   was packed from stay beside it in small.expected/
  oversized.7z     one folder of 1 GiB and 1 MiB of zeros, really encoded,
                   so nothing but the size is out of proportion: more than
                   the driver used to take in one block, and more than the
                   1 GiB of free space the tests report
  huge-folder.7z   one folder of 3 GiB of zeros (700 KiB), which the
                   installer whose volumes report 1 GiB free carries for the
                   hostile packages' "huge-folder" case
  no-end.7z        two files in one LZMA2 folder whose packed stream lacks
                   its end marker
  trailing.7z      the same with one byte after the end marker
  malformed-*.7z   the headers of malformed_headers(), which the SDK accepts
                   and then mishandles
  update-4.1.0.7z, update-4.2.0.7z
                   two versions of one product for an update: launcher,
                   uninstaller and a notes file at the root, a shared folder
                   common/ beside the version folder, every file's content
                   naming its version; the files they were packed from stay
                   beside them in update-<version>.expected/

--hostile DIR --canary WINDIR: the packages that installer_hostile wraps
  for the end-to-end runs, and cases.tsv listing "<case> <outcome>
  <installer>", where the outcome is "damaged" or "complete" and the
  installer "custom" (installer_hostile around <case>.7z) or
  "small-disk" (the one built around huge-folder.7z above); a complete case
  has its expected files in <case>.expected/. WINDIR is the Windows form of a
  folder outside the prefix that no entry may reach."""

import argparse
import os
import random
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing of the run lands in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sevenzip_writer  # noqa: E402

GiB = 1 << 30
MiB = 1 << 20


def write_file(path, content):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)


def pack_folder(folder, archive):
    """7zz, as scripts/make-installer packs a folder (the product's own
    methods: LZMA2 with BCJ for programs, solid blocks of 16 MB)."""
    archive = os.path.abspath(archive)
    if os.path.exists(archive):
        os.remove(archive)
    subprocess.run(["7zz", "a", "-t7z", "-mmt=2", "-ms=16m", "-bso0", "-bsp0", archive, "."], cwd=folder, check=True,
                   env=dict(os.environ, LC_ALL="C.UTF-8"))


def product_like_tree(root, rng):
    write_file(os.path.join(root, "pvlauncher.exe"), b"MZ" + rng.randbytes(20000))
    write_file(os.path.join(root, "uninstall.exe"), b"MZ" + rng.randbytes(12000))
    # Compressible but not trivial: the biggest file spans several writes
    # of a part-way failure.
    words = [rng.randbytes(6) for _ in range(64)]
    write_file(os.path.join(root, "0.1.6", "bin", "core.dll"), b"".join(rng.choice(words) for _ in range(60000)))
    write_file(os.path.join(root, "0.1.6", "bin", "ui.dll"), rng.randbytes(40000))
    write_file(os.path.join(root, "0.1.6", "i18n", "说明.txt"), "版本说明\n".encode() * 50)
    write_file(os.path.join(root, "0.1.6", "readme.txt"), b"Plovix 0.1.6\n" * 20)


def update_tree(root, version, rng):
    """Launcher, uninstaller and notes at the root, common/ and the version
    folder beside each other; 4.2.0 adds a file to common/ and a top-level one."""
    tag = ("Plovix %s\n" % version).encode()
    write_file(os.path.join(root, "pvlauncher.exe"), b"MZ" + tag + rng.randbytes(30000))
    write_file(os.path.join(root, "uninstall.exe"), b"MZ" + tag + rng.randbytes(9000))
    write_file(os.path.join(root, "notes.txt"), tag * 40)
    write_file(os.path.join(root, "common", "shared.dat"), tag + rng.randbytes(20000))
    write_file(os.path.join(root, "common", "fonts", "plovix.ttf"), tag + rng.randbytes(15000))
    if version != "4.1.0":
        write_file(os.path.join(root, "common", "added-in-%s.txt" % version), tag)
        write_file(os.path.join(root, "changes-%s.txt" % version), tag * 3)
    for n in range(12):
        write_file(os.path.join(root, version, "bin", "module%02d.dll" % n), b"MZ" + tag + rng.randbytes(8000 + 500 * n))
    for locale in ("zh-CN", "en-US", "de-DE"):
        write_file(os.path.join(root, version, "i18n", locale + ".json"), tag * 30)
    os.makedirs(os.path.join(root, version, "plugins"), exist_ok=True)


def malformed_headers():
    """Headers that pass the SDK's checks and that it then mishandles, one
    for each such fault the fuzzer found; their checksums are right, so
    nothing else is wrong with them. The driver test says what each must
    give."""
    w = sevenzip_writer
    one_folder = bytes([w.K_HEADER, w.K_FILES_INFO]) + w.number(1)
    one_folder += w.header_property(w.K_EMPTY_STREAM, w.bits([True]))
    name = [w.header_property(w.K_NAME, w.names(n)) for n in ("a", "b")]
    time = w.header_property(w.K_MTIME, b"\x01\x00" + bytes(8))
    return {
        # No names property: the SDK leaves its name table unset and reads it
        # anyway when asked for the entry's name.
        "no-names": w.frame(one_folder + bytes([w.K_END, w.K_END])),
        # Names and times twice: the SDK takes the blocks of each property
        # anew over the earlier ones, which it then never frees.
        "repeated-properties": w.frame(one_folder + name[0] + name[1] + time + time + bytes([w.K_END, w.K_END])),
        # A names property of 0 bytes: the SDK reads the byte after it and moves
        # its cursor back by one before it refuses the property.
        "empty-names-property": w.frame(one_folder + w.header_property(w.K_NAME, b"") + bytes([w.K_END, w.K_END])),
    }


def make_fixtures(out):
    os.makedirs(out, exist_ok=True)
    expected = os.path.join(out, "small.expected")
    shutil.rmtree(expected, ignore_errors=True)
    product_like_tree(expected, random.Random(11))
    pack_folder(expected, os.path.join(out, "small.7z"))

    size = GiB + MiB
    stream, prop, crc = sevenzip_writer.zeros_lzma2(size)
    sevenzip_writer.write(os.path.join(out, "oversized.7z"), [("zeros.bin", "file")],
                          [sevenzip_writer.Folder(stream, prop, [size], [crc])])

    # Every byte of both files decodes and matches its CRC; only the end of
    # the folder's stream is wrong.
    contents = [b"first file\n" * 300, b"second file\n" * 200]
    folder = sevenzip_writer.Folder.of_files(contents)
    entries = [("a.txt", "file"), ("b.txt", "file")]
    for name, packed in (("no-end", folder.packed[:-1]), ("trailing", folder.packed + b"\x00")):
        sevenzip_writer.write(os.path.join(out, name + ".7z"), entries,
                              [sevenzip_writer.Folder(packed, folder.prop, folder.sizes, folder.crcs)])

    # Really 3 GiB of zeros: it streams in a few MiB of memory, so only the
    # staging volume's free space stops it, before anything is written.
    size = 3 * GiB
    stream, prop, crc = sevenzip_writer.zeros_lzma2(size)
    sevenzip_writer.write(os.path.join(out, "huge-folder.7z"), [("0.1.6", "dir"), ("0.1.6/zeros.bin", "file")],
                          [sevenzip_writer.Folder(stream, prop, [size], [crc])])

    for case, archive in malformed_headers().items():
        write_file(os.path.join(out, "malformed-%s.7z" % case), archive)

    for version, seed in (("4.1.0", 41), ("4.2.0", 42)):
        expected = os.path.join(out, "update-%s.expected" % version)
        shutil.rmtree(expected, ignore_errors=True)
        update_tree(expected, version, random.Random(seed))
        pack_folder(expected, os.path.join(out, "update-%s.7z" % version))


def hostile_names(canary):
    """One unsafe entry each, between two safe files of the same folder."""
    return {
        "absolute-drive": canary + "\\absolute-drive.txt",
        "absolute-rooted": canary[2:] + "\\absolute-rooted.txt",  # the current drive's root
        "parent": "0.1.6/" + "../" * 12 + "escape-parent.txt",
        "appdata-parent": "AppData\\..\\..\\escape-appdata.txt",
        "appdata-absolute": "AppData\\" + canary + "\\appdata-absolute.txt",
        "temp-parent": "TEMP\\..\\..\\escape-temp.txt",
        "device-name": "0.1.6/nul.txt",  # a device, not a file, wherever it is
        "alternate-stream": "0.1.6/first.txt:hidden",  # Windows: a hidden stream of the file before it
    }


def make_hostile(out, canary):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    cases = []
    for case, name in hostile_names(canary).items():
        entries = [("0.1.6", "dir"), ("0.1.6/first.txt", "file"), (name, "file"), ("0.1.6/last.txt", "file")]
        folder = sevenzip_writer.Folder.of_files([b"first\n", b"must not land anywhere\n", b"last\n"])
        sevenzip_writer.write(os.path.join(out, case + ".7z"), entries, [folder])
        cases.append((case, "damaged", "custom"))

    # 10,000 entries: 100 folders of 99 files each, made by 7zz.
    many = os.path.join(out, "many-entries.expected")
    for d in range(100):
        for f in range(99):
            write_file(os.path.join(many, "d%02d" % d, "f%02d.txt" % f), b"%d/%d\n" % (d, f))
    pack_folder(many, os.path.join(out, "many-entries.7z"))
    cases.append(("many-entries", "complete", "custom"))

    # An empty file between two files of one folder: the decoder must unpack
    # that folder a second time for the file after it.
    between = os.path.join(out, "empty-between.expected")
    contents = [b"before the empty file\n" * 30, b"after the empty file\n" * 40]
    write_file(os.path.join(between, "0.1.6", "a.txt"), contents[0])
    write_file(os.path.join(between, "0.1.6", "b.txt"), b"")
    write_file(os.path.join(between, "0.1.6", "c.txt"), contents[1])
    entries = [("0.1.6", "dir"), ("0.1.6/a.txt", "file"), ("0.1.6/b.txt", "empty"), ("0.1.6/c.txt", "file")]
    sevenzip_writer.write(os.path.join(out, "empty-between.7z"), entries,
                          [sevenzip_writer.Folder.of_files(contents)])
    cases.append(("empty-between", "complete", "custom"))

    write_file(os.path.join(out, "empty-resource.7z"), b"")
    cases.append(("empty-resource", "damaged", "custom"))

    write_file(os.path.join(out, "no-names.7z"), malformed_headers()["no-names"])
    cases.append(("no-names", "damaged", "custom"))

    # The 3 GiB folder of the fixtures, in the installer told 1 GiB is free.
    cases.append(("huge-folder", "damaged", "small-disk"))

    with open(os.path.join(out, "cases.tsv"), "w") as f:
        for case, outcome, installer in cases:
            f.write("%s\t%s\t%s\n" % (case, outcome, installer))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--fixtures")
    parser.add_argument("--hostile")
    parser.add_argument("--canary", help="Windows path, e.g. Z:\\tmp\\canary")
    args = parser.parse_args()
    if args.fixtures:
        make_fixtures(args.fixtures)
    if args.hostile:
        if not args.canary or len(args.canary) < 3 or args.canary[1] != ":":
            parser.error("--hostile needs --canary with a drive letter")
        make_hostile(args.hostile, args.canary)


if __name__ == "__main__":
    main()
