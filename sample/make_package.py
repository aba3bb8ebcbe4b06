#!/usr/bin/env python3
"""Builds the sample product package: the three programs at the root (the
launcher, the project's uninstaller and the product) and a
version folder of generated data, packed by 7-Zip with its defaults (solid
LZMA2, BCJ for executables) and two threads. The data is the same on every
run; timestamps and modes are fixed so that the archive is too, given the
same programs."""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys

VERSION = "0.1.6"
FIXED_TIME = 1717243200  # 2024-06-01 12:00:00 UTC
PROGRAMS = ("pvlauncher.exe", "uninstall.exe", "plovix.exe")
EXPECTED_FOLDERS = 7
EXPECTED_FILES = 163

WORDS = ("plovix tavrenco sync cache profile window layout render theme panel "
         "session update channel network proxy timeout retry buffer locale "
         "font icon shortcut launcher service module option value default "
         "enable disable level debug trace index record stream packet").split()
LOCALES = ("zh-CN zh-TW en-US en-GB ja-JP ko-KR de-DE fr-FR es-ES it-IT pt-BR "
           "ru-RU pl-PL nl-NL sv-SE tr-TR vi-VN th-TH id-ID ar-SA uk-UA cs-CZ "
           "hu-HU el-GR he-IL ro-RO da-DK fi-FI").split()


def sentence(rng, words):
    return " ".join(rng.choice(WORDS) for _ in range(words))


def text_file(rng, lines):
    return "".join(sentence(rng, rng.randint(4, 14)) + "\n" for _ in range(lines)).encode()


def json_file(rng, keys):
    return json.dumps({f"{rng.choice(WORDS)}_{i}": rng.choice(
        [rng.randint(0, 10000), sentence(rng, 3), rng.random() < 0.5]) for i in range(keys)},
        indent=2, sort_keys=True).encode()


def xml_file(rng, items):
    body = "".join(f'  <{rng.choice(WORDS)} id="{i}" value="{sentence(rng, 2)}"/>\n'
                   for i in range(items))
    return f'<?xml version="1.0" encoding="utf-8"?>\n<settings>\n{body}</settings>\n'.encode()


def ini_file(rng, sections):
    out = []
    for s in range(sections):
        out.append(f"[{rng.choice(WORDS)}{s}]\n")
        out += [f"{rng.choice(WORDS)}={rng.randint(0, 999)}\n" for _ in range(rng.randint(3, 12))]
    return "".join(out).encode()


def table_bytes(rng, size):
    """Structured binary: repeated records with small variations, compresses well."""
    record = rng.randbytes(64)
    out = bytearray()
    while len(out) < size:
        out += record[:60] + len(out).to_bytes(4, "little")
    return bytes(out[:size])


def data_files(rng, programs):
    """Relative path -> bytes for everything in the version folder."""
    v = VERSION
    files = {
        f"{v}/version.txt": f"{v}\n".encode(),
        f"{v}/manifest.json": json_file(rng, 30),
        f"{v}/LICENSE.txt": text_file(rng, 400),
        f"{v}/README.md": text_file(rng, 80),
        f"{v}/changelog.txt": text_file(rng, 250),
        f"{v}/.keep": b"",
        # Copies of real programs, so the branch filter covers more than the root.
        f"{v}/bin/pvcore.dll": programs["plovix.exe"],
        f"{v}/bin/pvupdate.dll": programs["pvlauncher.exe"],
    }
    for i in range(8):
        files[f"{v}/bin/plugin{i:02d}.dat"] = rng.randbytes(rng.randint(8_000, 90_000))
    for i in range(12):
        files[f"{v}/config/{rng.choice(WORDS)}{i:02d}.json"] = json_file(rng, rng.randint(5, 60))
    for i in range(7):
        files[f"{v}/config/{rng.choice(WORDS)}{i:02d}.xml"] = xml_file(rng, rng.randint(10, 80))
    for i in range(6):
        files[f"{v}/config/{rng.choice(WORDS)}{i:02d}.ini"] = ini_file(rng, rng.randint(2, 8))
    for locale in LOCALES:
        files[f"{v}/locales/{locale}.json"] = json_file(rng, rng.randint(40, 200))
    files[f"{v}/locales/说明.txt"] = "Plovix 使用说明\n请先关闭正在运行的程序。\n".encode()
    files[f"{v}/locales/empty.json"] = b""
    for i in range(20):
        kind = ("css", "html", "js")[i % 3]
        files[f"{v}/resources/page{i:02d}.{kind}"] = text_file(rng, rng.randint(20, 300))
    for i in range(40):
        files[f"{v}/resources/images/img{i:02d}.png"] = rng.randbytes(rng.randint(1_000, 60_000))
    files[f"{v}/data/blob.bin"] = rng.randbytes(1_000_000)
    files[f"{v}/data/index.bin"] = table_bytes(rng, 300_000)
    for i in range(24):
        files[f"{v}/data/table{i:02d}.db"] = table_bytes(rng, rng.randint(20_000, 150_000))
    for i in range(3):
        files[f"{v}/data/log{i}.txt"] = text_file(rng, rng.randint(100, 400))
    return files


def stage(stage_dir, program_paths):
    shutil.rmtree(stage_dir, ignore_errors=True)
    os.makedirs(stage_dir)
    programs = {}
    for path in program_paths:
        name = os.path.basename(path)
        with open(path, "rb") as f:
            programs[name] = f.read()
    if sorted(programs) != sorted(PROGRAMS):
        sys.exit(f"expected the programs {PROGRAMS}, got {sorted(programs)}")

    entries = {name: programs[name] for name in PROGRAMS}
    entries.update(data_files(random.Random(20240601), programs))
    for relative, content in entries.items():
        path = os.path.join(stage_dir, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
    for folder, dirs, files in os.walk(stage_dir):
        for name in files:
            os.chmod(os.path.join(folder, name), 0o644)
            os.utime(os.path.join(folder, name), (FIXED_TIME, FIXED_TIME))
        for name in dirs:
            os.chmod(os.path.join(folder, name), 0o755)
    for folder, dirs, _ in os.walk(stage_dir, topdown=False):
        for name in dirs:
            os.utime(os.path.join(folder, name), (FIXED_TIME, FIXED_TIME))


def listing(sevenzip, archive):
    """Archive properties and one property dict per entry, from 7zz l -slt."""
    out = subprocess.run([sevenzip, "l", "-slt", archive], check=True, capture_output=True,
                         env=dict(os.environ, LC_ALL="C.UTF-8"), text=True).stdout
    header, _, body = out.partition("\n----------\n")
    archive_props = dict(line.split(" = ", 1) for line in header.splitlines() if " = " in line)
    entries = [dict(line.split(" = ", 1) for line in block.splitlines() if " = " in line)
               for block in body.split("\n\n")]
    return archive_props, [e for e in entries if "Path" in e]


def check(sevenzip, archive):
    """The installer's decoder handles LZMA2 and BCJ only, and its progress and
    tests count on this shape: two solid blocks, the version folder, the programs."""
    props, entries = listing(sevenzip, archive)
    problems = []
    if props.get("Blocks") != "2":
        problems.append(f"expected 2 blocks, found {props.get('Blocks')}")
    methods = set(props.get("Method", "").split())
    if not any(m.startswith("LZMA2") for m in methods) or "BCJ" not in methods or len(methods) != 2:
        problems.append(f"expected LZMA2 and BCJ only, found {props.get('Method')}")
    # The first word of Attributes holds the Windows flags; D marks a folder.
    is_folder = {e["Path"]: "D" in e.get("Attributes", "").split(" ")[0] for e in entries}
    folders = {path for path, folder in is_folder.items() if folder}
    files = {path for path, folder in is_folder.items() if not folder}
    if VERSION not in folders:
        problems.append(f"version folder {VERSION} missing")
    if not set(PROGRAMS) <= files:
        problems.append("a program is missing at the root")
    if (len(folders), len(files)) != (EXPECTED_FOLDERS, EXPECTED_FILES):
        problems.append(f"expected {EXPECTED_FOLDERS} folders and {EXPECTED_FILES} files, "
                        f"found {len(folders)} and {len(files)}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--output", required=True, help="the package to write")
    parser.add_argument("--stage", required=True, help="scratch folder for the package contents")
    parser.add_argument("--7zz", dest="sevenzip", default="7zz")
    parser.add_argument("programs", nargs=len(PROGRAMS), help="the three built programs")
    args = parser.parse_args()

    stage(args.stage, args.programs)
    if os.path.exists(args.output):
        os.remove(args.output)
    names = sorted(os.listdir(args.stage))
    # 7-Zip reads file names in the locale's encoding; the Chinese name needs
    # UTF-8. LZMA2 splits its work by thread: a fixed count keeps the archive
    # the same on machines with more cores.
    subprocess.run([args.sevenzip, "a", "-mmt=2", "-bso0", "-bsp0", os.path.abspath(args.output), "--", *names],
                   cwd=args.stage, check=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
    problems = check(args.sevenzip, args.output)
    if problems:
        os.remove(args.output)
        sys.exit("package has the wrong shape: " + "; ".join(problems))


if __name__ == "__main__":
    main()
