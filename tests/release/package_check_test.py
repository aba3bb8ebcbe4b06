#!/usr/bin/env python3
"""What scripts/make-installer refuses to make an installer of, and says so
with the name, before anything is packed: a name the installer's guard would
refuse (the same table as the installer's own test, entry_name_cases.py), a
package without pvlauncher.exe at its root, a folder where uninstall.exe
goes, not one version folder, and in a folder a link, a special file or a
name that is not UTF-8; --uninstaller none, or one that is no Windows
program. Folders and .7z archives of them alike. A package without
uninstall.exe is taken: the project's uninstaller goes in
(uninstaller_package.sh)."""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "scripts", "lib"))
sys.path.insert(0, os.path.join(ROOT, "tests", "package"))
import entry_name  # noqa: E402
import entry_name_cases  # noqa: E402

CHECK = os.path.join(ROOT, "scripts", "lib", "package_check.py")
MAKE_INSTALLER = os.path.join(ROOT, "scripts", "make-installer")


def make_tree(root, entries):
    """Entries ending in / are folders, the others files."""
    os.makedirs(root, exist_ok=True)
    for entry in entries:
        path = os.path.join(root, entry)
        if entry.endswith("/"):
            os.makedirs(path, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(entry)


def pack(folder, archive):
    subprocess.run(["7zz", "a", "-t7z", "-mx=0", "-bso0", "-bsp0", archive, "."], cwd=folder, check=True,
                   env=dict(os.environ, LC_ALL="C.UTF-8"))


def check(package, *options):
    return subprocess.run([sys.executable, CHECK, "--package", package, *options], capture_output=True, text=True)


PRODUCT = ["pvlauncher.exe", "uninstall.exe", "0.1.7/version.txt"]

# (case, entries, words each refusal must hold or None for a package taken)
CASES = [
    ("a product", PRODUCT + ["0.1.7/bin/core.dll", "0.1.7/empty/", "AppData\\Tavrenco\\settings.ini"], None),
    ("no uninstall.exe: the project's goes in", ["pvlauncher.exe", "0.1.7/version.txt"], None),
    ("the uninstaller's name in other letters", ["pvlauncher.exe", "Uninstall.EXE", "0.1.7/version.txt"], None),
    ("a folder named as the uninstaller", ["pvlauncher.exe", "uninstall.exe/a.txt", "0.1.7/version.txt"],
     ["'uninstall.exe' is a folder where the uninstaller goes"]),
    ("the launcher's name in other letters", ["PVLauncher.EXE", "0.1.7/version.txt"], None),
    ("no launcher", ["uninstall.exe", "0.1.7/version.txt"], ["no pvlauncher.exe at the package's root"]),
    ("the launcher only in the version folder", ["uninstall.exe", "0.1.7/pvlauncher.exe"],
     ["no pvlauncher.exe at the package's root"]),
    ("a folder named as the launcher", ["pvlauncher.exe/a.txt", "0.1.7/version.txt"],
     ["no pvlauncher.exe at the package's root"]),
    ("a device", PRODUCT + ["0.1.7/nul.txt"], ["'0.1.7/nul.txt': its part 'nul.txt' names a device"]),
    ("a device as a folder", PRODUCT + ["0.1.7/com1/a.txt"], ["'0.1.7/com1': it", "'0.1.7/com1/a.txt'"]),
    ("a stream", PRODUCT + ["0.1.7/a.txt:hidden"], ["'0.1.7/a.txt:hidden'", "forbids"]),
    ("a trailing dot", PRODUCT + ["0.1.7/readme."], ["'0.1.7/readme.'", "ends in a dot or a space"]),
    ("a trailing space", PRODUCT + ["0.1.7/bin /a.dll"], ["'0.1.7/bin '", "'0.1.7/bin /a.dll'"]),
    ("a question mark", PRODUCT + ["0.1.7/what?.txt"], ["'0.1.7/what?.txt'", "forbids"]),
    ("a backslash in a name ends a folder, as the installer reads it", PRODUCT + ["0.1.8\\notes.txt"],
     ["more than one top-level version folder (0.1.7, 0.1.8)"]),
    ("every problem at once", ["0.1.7/a.txt", "0.1.8/a.txt", "aux.log"],
     ["'aux.log'", "no pvlauncher.exe", "more than one top-level version folder (0.1.7, 0.1.8)"]),
]


class PackageCheck(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.addCleanup(self.scratch.cleanup)

    def test_the_installers_table_of_names(self):
        for name, safe in entry_name_cases.CASES:
            with self.subTest(name=name):
                reason = entry_name.refusal(name)
                self.assertEqual(reason is None, safe, reason)

    def test_cases_as_folder_and_archive(self):
        for index, (case, entries, words) in enumerate(CASES):
            folder = os.path.join(self.scratch.name, f"case{index}")
            make_tree(folder, entries)
            archive = folder + ".7z"
            pack(folder, archive)
            for package in (folder, archive):
                with self.subTest(case=case, package=os.path.basename(package)):
                    result = check(package)
                    if words is None:
                        self.assertEqual((result.returncode, result.stdout), (0, "0.1.7\n"), result.stderr)
                    else:
                        self.assertEqual(result.returncode, 1)
                        self.assertEqual(result.stdout, "")
                        for word in words:
                            self.assertIn(word, result.stderr)

    def test_what_a_folder_cannot_hold(self):
        folder = os.path.join(self.scratch.name, "odd")
        make_tree(folder, PRODUCT)
        os.symlink("/etc", os.path.join(folder, "0.1.7", "etc"))
        os.symlink("/etc/hostname", os.path.join(folder, "hostname"))
        os.mkfifo(os.path.join(folder, "0.1.7", "pipe"))
        open(os.path.join(folder.encode(), b"0.1.7", b"latin-\xe9.txt"), "w").close()
        result = check(folder)
        self.assertEqual(result.returncode, 1)
        for words in ("'0.1.7/etc': a link", "'hostname': a link", "'0.1.7/pipe': a link or a special file",
                      "latin-\\udce9.txt': the name is not UTF-8"):
            self.assertIn(words, result.stderr)
        # Nothing below the linked folder was looked at.
        self.assertNotIn("0.1.7/etc/", result.stderr)

    def test_the_uninstaller_chosen(self):
        folder = os.path.join(self.scratch.name, "product")
        make_tree(folder, ["pvlauncher.exe", "0.1.7/version.txt"])
        program = os.path.join(self.scratch.name, "uninstall.exe")
        with open(program, "wb") as f:
            f.write(b"MZ" + bytes(62))
        text = os.path.join(self.scratch.name, "notes.txt")
        with open(text, "w") as f:
            f.write("not a program")
        cases = [
            ("a Windows program", program, None),
            ("none", "none", ["--uninstaller none: every installation needs an uninstaller"]),
            ("None, in other letters", "None", ["--uninstaller None: every installation needs an uninstaller"]),
            ("a text", text, [f"--uninstaller {text}: not a Windows program"]),
            ("nothing there", text + ".missing", ["not a Windows program"]),
            ("a folder", self.scratch.name, ["not a Windows program"]),
        ]
        for case, chosen, words in cases:
            with self.subTest(case=case):
                result = check(folder, "--uninstaller", chosen)
                if words is None:
                    self.assertEqual((result.returncode, result.stdout), (0, "0.1.7\n"), result.stderr)
                    continue
                self.assertEqual(result.returncode, 1)
                for word in words:
                    self.assertIn(word, result.stderr)

    def test_the_packages_own_uninstaller_as_it_spells_it(self):
        for case, entries, expected in [("none", ["pvlauncher.exe"], "\n"),
                                        ("its own", ["pvlauncher.exe", "Uninstall.EXE"], "Uninstall.EXE\n"),
                                        ("only deeper down", ["pvlauncher.exe", "0.1.7/uninstall.exe"], "\n")]:
            folder = os.path.join(self.scratch.name, case)
            make_tree(folder, entries + ["0.1.7/version.txt"])
            pack(folder, folder + ".7z")
            for package in (folder, folder + ".7z"):
                with self.subTest(case=case, package=os.path.basename(package)):
                    result = check(package, "--uninstaller-entry")
                    self.assertEqual((result.returncode, result.stdout), (0, expected), result.stderr)

    def test_make_installer_refuses_before_building(self):
        folder = os.path.join(self.scratch.name, "no-launcher")
        make_tree(folder, ["uninstall.exe", "0.1.7/con.txt"])
        out = os.path.join(self.scratch.name, "never.exe")
        result = subprocess.run(["bash", MAKE_INSTALLER, "--arch", "x64", "--package", folder, "--out", out],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("'0.1.7/con.txt': its part 'con.txt' names a device", result.stderr)
        self.assertIn("no pvlauncher.exe at the package's root", result.stderr)
        self.assertNotIn("==> ", result.stderr)  # no set-up, build or packing began
        self.assertFalse(os.path.exists(out))

        make_tree(folder, ["pvlauncher.exe", "0.1.7/version.txt"])
        os.remove(os.path.join(folder, "0.1.7", "con.txt"))
        result = subprocess.run(["bash", MAKE_INSTALLER, "--arch", "x64", "--package", folder, "--out", out,
                                 "--uninstaller", "none"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("--uninstaller none: every installation needs an uninstaller", result.stderr)
        self.assertNotIn("==> ", result.stderr)
        self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main(verbosity=2)
