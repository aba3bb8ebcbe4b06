#!/usr/bin/env python3
"""Entry names and whether the installer takes them: the one table behind
both the installer's guard (entry_name_test.cpp, which includes it as C++
written by this script at build time) and the packing-time check of
scripts/lib/entry_name.py (tests/release/package_check_test.py).

Usage: entry_name_cases.py --cpp <entry_name_cases.inc>"""

import argparse

SAFE = True
REFUSED = False

CASES = [
    # relative names inside the folder
    ("pvlauncher.exe", SAFE), ("0.1.6/locales/说明.txt", SAFE), ("0.1.6\\bin\\a.dll", SAFE), ("a..b/c", SAFE),
    ("..a/b", SAFE), (".keep", SAFE), ("AppData\\sub\\f.dat", SAFE), ("TEMP\\t.dat", SAFE),
    ("a b/c d.txt", SAFE), (" leading space", SAFE), ("0.1.6/x64/a.b.c.dll", SAFE), ("AppDataX\\f.dat", SAFE),
    # names that only begin like a device are files
    ("console.txt", SAFE), ("nullsoft/x", SAFE), ("com10", SAFE), ("com0", SAFE), ("lpt", SAFE),
    ("auxiliary.dll", SAFE), ("0.1.6/prnx", SAFE), ("con-1.txt", SAFE),

    # absolute
    ("C:\\Windows\\x.dll", REFUSED), ("c:/x", REFUSED), ("z:x", REFUSED), ("\\x", REFUSED), ("/x", REFUSED),
    ("\\\\server\\share\\x", REFUSED), ("//server/share/x", REFUSED), ("\\\\?\\C:\\x", REFUSED),
    # a ".." component, split at either separator
    ("..", REFUSED), ("../x", REFUSED), ("..\\x", REFUSED), ("a/../../x", REFUSED), ("a\\..\\..\\x", REFUSED),
    ("a/..\\x", REFUSED), ("a/..", REFUSED), ("a\\b\\..", REFUSED),
    # what Windows turns into ".." by dropping trailing dots and spaces
    ("a/.. /x", REFUSED), ("a/.../x", REFUSED), ("a\\. .\\x", REFUSED),
    # absolute after a redirected prefix, any case
    ("AppData\\C:\\x", REFUSED), ("TEMP\\\\x", REFUSED), ("temp\\/x", REFUSED),
    ("APPDATA\\\\\\server\\x", REFUSED), ("AppData\\..\\x", REFUSED),
    # a colon: an alternate data stream of a file or a folder, or a drive
    ("0.1.6/first.txt:hidden", REFUSED), ("pvlauncher.exe::$DATA", REFUSED), ("0.1.6:stream/x", REFUSED),
    ("dir/C:x", REFUSED), ("AppDataX\\C:\\x", REFUSED), ("TEMP\\a:b", REFUSED),
    # the other characters Windows forbids in names
    ("a<b", REFUSED), ("a>b", REFUSED), ('a"b', REFUSED), ("a|b", REFUSED), ("0.1.6/a?b", REFUSED),
    ("0.1.6/*.dll", REFUSED), ("a\x01b", REFUSED), ("a\tb", REFUSED), ("a\x1fb", REFUSED),
    # trailing dots and spaces, which Windows drops: another name
    ("pvlauncher.exe.", REFUSED), ("pvlauncher.exe ", REFUSED), ("0.1.6./a.dll", REFUSED),
    ("0.1.6 /a.dll", REFUSED), ("a/b..", REFUSED), ("a/./b", REFUSED), (".", REFUSED),
    ("AppData\\sub.\\f.dat", REFUSED),
    # devices, in any component, case and extension
    ("CON", REFUSED), ("nul", REFUSED), ("0.1.6/nul.txt", REFUSED), ("0.1.6\\Aux.dll", REFUSED),
    ("prn.", REFUSED), ("com1", REFUSED), ("LPT9.log", REFUSED), ("a/com\u00b9", REFUSED),
    ("CONIN$", REFUSED), ("conout$.txt", REFUSED), ("nul:stream", REFUSED), ("nul .txt", REFUSED),
    ("AppData\\con", REFUSED), ("TEMP\\lpt1\\x.dat", REFUSED),
]


def cpp_literal(name):
    # Every character as its own escape: a hex escape ends at the next
    # backslash, so none swallows the character after it.
    return 'L"' + "".join(f"\\x{ord(c):04x}" for c in name) + '"'


def cpp_table():
    lines = ["// Written by tests/package/entry_name_cases.py; the table is there."]
    for name, safe in CASES:
        if any(ord(c) > 0xFFFF for c in name):
            raise SystemExit(f"{name!r}: the table holds names of 16-bit characters only")
        lines.append(f"{{{cpp_literal(name)}, {'safe' if safe else 'refused'}}},  // {ascii(name)}")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cpp", required=True, help="the C++ table to write")
    args = parser.parse_args()
    with open(args.cpp, "w", encoding="ascii") as f:
        f.write(cpp_table())


if __name__ == "__main__":
    main()
