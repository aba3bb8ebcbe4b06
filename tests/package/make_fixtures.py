#!/usr/bin/env python3
"""Builds the small 7z archives the package tests read, each with 7-Zip, and
unpacks the well-formed ones with 7-Zip beside them (<name>.expected) as the
reference the tests compare the installer's output with."""

import argparse
import os
import random
import shutil
import subprocess
import sys

# One archive per coder chain, each a program-like file and a text file in
# one folder, with a dictionary small enough that the program wraps it.
CHAINS = {
    "chain-lzma2-x86": ["-m0=BCJ", "-m1=LZMA2:d=64k"],
    "chain-lzma-arm64": ["-m0=ARM64", "-m1=LZMA:d=64k"],
    "chain-lzma2-arm": ["-m0=ARM", "-m1=LZMA2:d=64k"],
    "chain-lzma2-armt": ["-m0=ARMT", "-m1=LZMA2:d=64k"],
    "chain-lzma2-ppc": ["-m0=PPC", "-m1=LZMA2:d=64k"],
    "chain-lzma2-sparc": ["-m0=SPARC", "-m1=LZMA2:d=64k"],
    "chain-lzma2-ia64": ["-m0=IA64", "-m1=LZMA2:d=64k"],
    "chain-lzma2-riscv": ["-m0=RISCV", "-m1=LZMA2:d=64k"],
    "chain-copy-x86": ["-m0=BCJ", "-m1=Copy"],
    "chain-lzma": ["-m0=LZMA:d=64k"],
    "chain-copy": ["-m0=Copy"],
    # Decoded whole, as before.
    "chain-delta": ["-m0=Delta:4", "-m1=LZMA2"],
    "chain-bcj2": ["-mf=BCJ2"],
}

UNSAFE_NAMES = {
    "unsafe-absolute.7z": "C:\\abs.txt",
    "unsafe-parent.7z": "a/../../up.txt",
    "unsafe-redirected.7z": "TEMP\\\\x.txt",
}


def run(sevenzip, args, cwd):
    # 7-Zip reads file names in the locale's encoding; the Chinese names need UTF-8.
    subprocess.run([sevenzip, *args], cwd=cwd, check=True, env=dict(os.environ, LC_ALL="C.UTF-8"),
                   stdout=subprocess.DEVNULL)


def write(path, content):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)


def listed(sevenzip, archive, field):
    """The first value of a field in 7-Zip's technical listing, or None."""
    out = subprocess.run([sevenzip, "l", "-slt", archive], check=True, capture_output=True, text=True,
                         env=dict(os.environ, LC_ALL="C.UTF-8")).stdout
    for line in out.splitlines():
        if line.startswith(field + " = "):
            return line.split(" = ", 1)[1]
    return None


def pack(sevenzip, out, name, stage, entries, *switches):
    archive = os.path.join(out, name)
    run(sevenzip, ["a", "-bsp0", archive, *switches, "--", *entries], stage)
    return archive


def program_like(rng, blocks):
    """Machine-code-like words, with the call and branch patterns every
    branch filter rewrites, as one 4 KiB block repeated: it packs small and
    still spans many of the decoder's buffers."""
    words = []
    for _ in range(1024):
        kind = rng.randrange(8)
        if kind == 0:
            words.append(bytes([0xE8, rng.randrange(256), rng.randrange(4), 0]))  # x86 call
        elif kind == 1:
            words.append((0x94000000 | rng.randrange(1 << 12)).to_bytes(4, "little"))  # ARM64 bl
        elif kind == 2:
            words.append(bytes([rng.randrange(256), rng.randrange(16), 0, 0xEB]))  # ARM bl
        elif kind == 3:
            words.append(bytes([0x48, 0, rng.randrange(256), 0x01]))  # PPC bl
        elif kind == 4:
            words.append(bytes([0x40, 0, 0, rng.randrange(256)]))  # SPARC call
        elif kind == 5:
            words.append(bytes([0xF0 | rng.randrange(8), rng.randrange(256), 0xF8, rng.randrange(256)]))  # ARMT bl
        elif kind == 6:
            words.append(bytes([0xEF, rng.randrange(256), rng.randrange(256), rng.randrange(256)]))  # RISC-V jal
        else:
            words.append(rng.randbytes(4))
    return b"".join(words) * blocks


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--7zz", dest="sevenzip", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    sevenzip, out = args.sevenzip, os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    stage = os.path.join(out, "stage")
    rng = random.Random(3)

    # No entries at all: everything excluded.
    os.makedirs(os.path.join(stage, "empty"))
    pack(sevenzip, out, "empty.7z", os.path.join(stage, "empty"), ["."], "-x!*")

    folders = os.path.join(stage, "folders")
    for folder in ("a/b/c", "d"):
        os.makedirs(os.path.join(folders, folder))
    pack(sevenzip, out, "folders.7z", folders, ["a", "d"])

    empty_file = os.path.join(stage, "empty-file")
    write(os.path.join(empty_file, "empty.txt"), b"")
    pack(sevenzip, out, "empty-file.7z", empty_file, ["empty.txt"])

    names = os.path.join(stage, "names")
    deep = "目录/子目录/一/二/三/四/五/六"
    write(os.path.join(names, deep, "文件.txt"), "深层文件\n".encode())
    write(os.path.join(names, "数据", "说明.txt"), "说明文字\n".encode() * 40)
    write(os.path.join(names, "top.txt"), b"top level\n")
    pack(sevenzip, out, "names.7z", names, ["目录", "数据", "top.txt"])

    # Two folders: a call-heavy program through the x86 branch filter, then
    # text in plain LZMA2 added by a second update.
    two = os.path.join(stage, "two-folders")
    program = bytearray()
    for _ in range(4000):
        program += bytes([0xE8, rng.randrange(256), rng.randrange(256), 0, 0]) + rng.randbytes(3)
    write(os.path.join(two, "prog.bin"), bytes(program))
    write(os.path.join(two, "text1.txt"), b"hello world\n" * 500)
    write(os.path.join(two, "text2.txt"), b"second file\n" * 300)
    archive = pack(sevenzip, out, "two-folders.7z", two, ["prog.bin"], "-m0=BCJ", "-m1=LZMA2")
    run(sevenzip, ["a", "-bsp0", archive, "-m0=LZMA2", "--", "text1.txt", "text2.txt"], two)
    if listed(sevenzip, archive, "Blocks") != "2":
        sys.exit("two-folders.7z must have two folders")

    chains = os.path.join(stage, "chains")
    write(os.path.join(chains, "prog.bin"), program_like(rng, 160))
    write(os.path.join(chains, "notes.txt"), b"notes on the program\n" * 200)
    for name, switches in CHAINS.items():
        pack(sevenzip, out, name + ".7z", chains, ["prog.bin", "notes.txt"], *switches)

    # One folder far larger than its dictionary, of data that packs at once.
    large = os.path.join(stage, "large")
    for i in range(3):
        write(os.path.join(large, "part%d.bin" % i), (b"%d large folder data " % i) * 800000)
    pack(sevenzip, out, "large.7z", large, ["part0.bin", "part1.bin", "part2.bin"], "-m0=LZMA2:d=1m")

    # The two-call filter over text: its call and jump streams stay empty,
    # which the SDK decodes from buffers it never allocated.
    bcj2 = os.path.join(stage, "bcj2")
    write(os.path.join(bcj2, "text.txt"), b"no call in here\n" * 200)
    archive = pack(sevenzip, out, "bcj2.7z", bcj2, ["text.txt"], "-mf=BCJ2")
    if "BCJ2" not in listed(sevenzip, archive, "Method").split():
        sys.exit("bcj2.7z must use the two-call filter")

    # Solid blocks of 32 KB, as make-installer packs a product in 16 MB ones:
    # programs through the x86 filter and text in folders of their own,
    # beside a folder entry and an empty file.
    blocks = os.path.join(stage, "blocks")
    for i in range(6):
        write(os.path.join(blocks, "bin", "module%d.dll" % i), program_like(rng, 6 + i))
    for i in range(9):
        write(os.path.join(blocks, "data", "part%d" % (i % 3), "text%d.txt" % i), (b"%d text " % i) * (3000 + 700 * i))
    write(os.path.join(blocks, "data", "empty.txt"), b"")
    os.makedirs(os.path.join(blocks, "plugins"))
    archive = pack(sevenzip, out, "blocks.7z", blocks, ["bin", "data", "plugins"], "-ms=32k", "-mmt=2")
    if int(listed(sevenzip, archive, "Blocks")) < 6:
        sys.exit("blocks.7z must have six folders at least")
    # Two entries of one path, told apart only by the case of a letter.
    archive = pack(sevenzip, out, "same-path.7z", blocks, ["data/part0", "data/part1"], "-ms=32k")
    run(sevenzip, ["rn", archive, "data/part1/text1.txt", "DATA/part0/TEXT0.txt"], out)

    # A safe entry, then one whose name the rename makes unsafe.
    unsafe = os.path.join(stage, "unsafe")
    write(os.path.join(unsafe, "a.txt"), b"safe\n")
    write(os.path.join(unsafe, "z.txt"), b"unsafe\n")
    for archive_name, bad_name in UNSAFE_NAMES.items():
        archive = pack(sevenzip, out, archive_name, unsafe, ["a.txt", "z.txt"])
        run(sevenzip, ["rn", archive, "z.txt", bad_name], out)

    for name in ("empty", "folders", "empty-file", "names", "two-folders", "bcj2", "blocks", *CHAINS):
        expected = os.path.join(out, name + ".expected")
        os.makedirs(expected)
        run(sevenzip, ["x", "-bsp0", "-o" + expected, os.path.join(out, name + ".7z")], out)
    shutil.rmtree(stage)


if __name__ == "__main__":
    main()
