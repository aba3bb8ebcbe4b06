#!/usr/bin/env python3
"""scripts/make-installer --winget-manifest: the three files of a winget
multi-file manifest, checked against winget's manifest schema 1.10.0 as its
documentation gives it (doc/manifest/schema/1.10.0/{version,defaultLocale,
installer}.md of the community repository, with the JSON schemas they point
to): every required field, only documented fields, their enumerations,
patterns and lengths, and the documentation's notes that a JSON schema
cannot say. Then what the manifest says of this installer: its SHA-256 and
URL, the unattended switches and every exit code of the table in
docs/unattended.md with winget's response, and the Apps & Features entry the
installer records."""

import copy
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import unittest

import jsonschema
import yaml

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
MAKE_INSTALLER = os.path.join(ROOT, "scripts", "make-installer")
GENERATOR = os.path.join(ROOT, "scripts", "lib", "winget_manifest.py")
URL = "https://downloads.example/plovix/0.1.7/plovix-0.1.7-x64.exe"

# --- winget manifest schema 1.10.0, from its documentation -----------------
IDENTIFIER = {"type": "string", "maxLength": 128,
              "pattern": r'^[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}(\.[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}){1,7}$'}
VERSION = {"type": "string", "maxLength": 128, "pattern": r'^[^\\/:\*\?"<>\|\x01-\x1f]+$'}
LOCALE = {"type": "string", "maxLength": 20,
          "pattern": r"^([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*$"}
MANIFEST_VERSION = {"const": "1.10.0"}
URL_FIELD = {"type": "string", "maxLength": 2048, "pattern": r"^([Hh][Tt][Tt][Pp][Ss]?)://.+$"}
SHA256 = {"type": "string", "pattern": r"^[A-Fa-f0-9]{64}$"}
INSTALLER_TYPE = {"enum": ["msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix", "burn", "pwa",
                           "portable", "advancedInstaller"]}
SWITCH = {"type": "string", "minLength": 1, "maxLength": 512}
RETURN_CODE = {"type": "integer", "not": {"enum": [0]}, "minimum": -2147483648, "maximum": 4294967295}
RETURN_RESPONSES = ["packageInUse", "packageInUseByApplication", "installInProgress", "fileInUse",
                    "missingDependency", "diskFull", "insufficientMemory", "invalidParameter", "noNetwork",
                    "contactSupport", "rebootRequiredToFinish", "rebootRequiredForInstall", "rebootInitiated",
                    "cancelledByUser", "alreadyInstalled", "downgrade", "blockedByPolicy", "systemNotSupported",
                    "custom"]
ANY = {}

# Fields an installer may carry at the root or per installer.
INSTALLER_FIELDS = {
    "InstallerLocale": LOCALE, "Platform": {"type": "array", "items": {"enum": ["Windows.Desktop",
                                                                                "Windows.Universal"]}},
    "MinimumOSVersion": {"type": "string"}, "InstallerType": INSTALLER_TYPE, "NestedInstallerType": ANY,
    "NestedInstallerFiles": ANY, "Scope": {"enum": ["user", "machine"]},
    "InstallModes": {"type": "array", "uniqueItems": True, "maxItems": 3,
                     "items": {"enum": ["interactive", "silent", "silentWithProgress"]}},
    "InstallerSwitches": {"type": "object", "additionalProperties": False,
                          "properties": {name: SWITCH for name in (
                              "Silent", "SilentWithProgress", "Interactive", "InstallLocation", "Log",
                              "Upgrade", "Repair")} | {"Custom": {"type": "string", "minLength": 1,
                                                                  "maxLength": 2048}}},
    "InstallerSuccessCodes": {"type": "array", "items": RETURN_CODE, "maxItems": 16, "uniqueItems": True},
    "ExpectedReturnCodes": {"type": "array", "maxItems": 128, "items": {
        "type": "object", "additionalProperties": False,
        "required": ["InstallerReturnCode", "ReturnResponse"],
        "properties": {"InstallerReturnCode": RETURN_CODE, "ReturnResponse": {"enum": RETURN_RESPONSES},
                       "ReturnResponseUrl": URL_FIELD}}},
    "UpgradeBehavior": {"enum": ["install", "uninstallPrevious", "deny"]}, "Commands": ANY, "Protocols": ANY,
    "FileExtensions": ANY, "Dependencies": ANY, "PackageFamilyName": ANY,
    "ProductCode": {"type": "string", "minLength": 1, "maxLength": 255}, "Capabilities": ANY,
    "RestrictedCapabilities": ANY, "Markets": ANY, "InstallerAbortsTerminal": {"type": "boolean"},
    "ReleaseDate": ANY, "InstallLocationRequired": {"type": "boolean"},
    "RequireExplicitUpgrade": {"type": "boolean"}, "DisplayInstallWarnings": {"type": "boolean"},
    "UnsupportedOSArchitectures": ANY, "UnsupportedArguments": {"type": "array", "items": {"enum": ["log",
                                                                                                "location"]}},
    "AppsAndFeaturesEntries": {"type": "array", "maxItems": 128, "items": {
        "type": "object", "additionalProperties": False,
        "properties": {"DisplayName": {"type": "string", "minLength": 1, "maxLength": 256},
                       "Publisher": {"type": "string", "minLength": 1, "maxLength": 256},
                       "DisplayVersion": {"type": "string", "minLength": 1, "maxLength": 128},
                       "ProductCode": {"type": "string", "minLength": 1, "maxLength": 255},
                       "UpgradeCode": {"type": "string", "minLength": 1, "maxLength": 255},
                       "InstallerType": INSTALLER_TYPE}}},
    "ElevationRequirement": {"enum": ["elevationRequired", "elevationProhibited", "elevatesSelf"]},
    "InstallationMetadata": ANY, "DownloadCommandProhibited": {"type": "boolean"},
    "RepairBehavior": {"enum": ["modify", "uninstaller", "installer"]},
    "ArchiveBinariesDependOnPath": {"type": "boolean"},
}

SCHEMAS = {
    "version": {
        "type": "object", "additionalProperties": False,
        "required": ["PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType", "ManifestVersion"],
        "properties": {"PackageIdentifier": IDENTIFIER, "PackageVersion": VERSION, "DefaultLocale": LOCALE,
                       "ManifestType": {"const": "version"}, "ManifestVersion": MANIFEST_VERSION}},
    "defaultLocale": {
        "type": "object", "additionalProperties": False,
        "required": ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher", "PackageName",
                     "License", "ShortDescription", "ManifestType", "ManifestVersion"],
        "properties": {
            "PackageIdentifier": IDENTIFIER, "PackageVersion": VERSION, "PackageLocale": LOCALE,
            "Publisher": {"type": "string", "minLength": 2, "maxLength": 256},
            "PublisherUrl": URL_FIELD, "PublisherSupportUrl": URL_FIELD, "PrivacyUrl": URL_FIELD,
            "Author": {"type": "string", "minLength": 2, "maxLength": 256},
            "PackageName": {"type": "string", "minLength": 2, "maxLength": 256}, "PackageUrl": URL_FIELD,
            "License": {"type": "string", "minLength": 3, "maxLength": 512}, "LicenseUrl": URL_FIELD,
            "Copyright": {"type": "string", "minLength": 3, "maxLength": 512}, "CopyrightUrl": URL_FIELD,
            "ShortDescription": {"type": "string", "minLength": 3, "maxLength": 256},
            "Description": {"type": "string", "minLength": 3, "maxLength": 10000},
            "Moniker": ANY, "Tags": ANY, "Agreements": ANY, "ReleaseNotes": ANY, "ReleaseNotesUrl": URL_FIELD,
            "PurchaseUrl": URL_FIELD, "InstallationNotes": ANY, "Documentations": ANY, "Icons": ANY,
            "ManifestType": {"const": "defaultLocale"}, "ManifestVersion": MANIFEST_VERSION}},
    "installer": {
        "type": "object", "additionalProperties": False,
        "required": ["PackageIdentifier", "PackageVersion", "Installers", "ManifestType", "ManifestVersion"],
        "properties": {
            "PackageIdentifier": IDENTIFIER, "PackageVersion": VERSION, "Channel": ANY,
            **INSTALLER_FIELDS,
            "Installers": {"type": "array", "minItems": 1, "maxItems": 1024, "items": {
                "type": "object", "additionalProperties": False,
                "required": ["Architecture", "InstallerUrl", "InstallerSha256"],
                "properties": {"Architecture": {"enum": ["x86", "x64", "arm", "arm64", "neutral"]},
                               "InstallerUrl": URL_FIELD, "InstallerSha256": SHA256, "SignatureSha256": SHA256,
                               **INSTALLER_FIELDS}}},
            "ManifestType": {"const": "installer"}, "ManifestVersion": MANIFEST_VERSION}},
}


def documentation_notes(manifests):
    """What the documentation asks beyond the JSON schemas."""
    problems = []
    version, locale, installer = manifests["version"], manifests["defaultLocale"], manifests["installer"]
    for kind in ("defaultLocale", "installer"):
        for key in ("PackageIdentifier", "PackageVersion"):
            if manifests[kind].get(key) != version.get(key):
                problems.append(f"{kind}'s {key} differs from the version file's")
    if locale.get("PackageLocale") != version.get("DefaultLocale"):
        problems.append("the default locale file is not of the version file's DefaultLocale")
    for entry in installer.get("Installers", []):
        # "InstallerType is required in either root level or individual Installer level"
        if "InstallerType" not in entry and "InstallerType" not in installer:
            problems.append("an installer has no InstallerType")
        for arp in entry.get("AppsAndFeaturesEntries", []):
            # "When the PackageVersion and DisplayVersion are the same, the
            # DisplayVersion should be omitted from the AppsAndFeaturesEntries"
            if arp.get("DisplayVersion") == installer.get("PackageVersion"):
                problems.append("DisplayVersion repeats PackageVersion")
            # "the ProductCode should be placed both within the installer and the AppsAndFeaturesEntries"
            if "ProductCode" in arp and arp["ProductCode"] != entry.get("ProductCode", installer.get("ProductCode")):
                problems.append("the installer's ProductCode is not its Apps & Features entry's")
    return problems


def problems_of(manifests):
    problems = []
    for kind, schema in SCHEMAS.items():
        problems += [f"{kind}: {error.message}" for error in jsonschema.Draft7Validator(schema).iter_errors(
            manifests[kind])]
    return problems + documentation_notes(manifests)


def documented_exit_codes():
    """The exit codes of docs/unattended.md's table of an unattended run."""
    with open(os.path.join(ROOT, "docs", "unattended.md"), encoding="utf-8") as f:
        text = f.read()
    table = text[text.index("Exit codes of an unattended run"):]
    table = table[:table.index("\n\n", table.index("| Code |"))]
    return {int(code) for code in re.findall(r"^\| (\d+) \|", table, re.MULTILINE)}


def read_manifests(folder):
    manifests, headers = {}, {}
    for kind, name in (("version", "Tavrenco.Plovix.yaml"), ("defaultLocale", "Tavrenco.Plovix.locale.zh-CN.yaml"),
                       ("installer", "Tavrenco.Plovix.installer.yaml")):
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            text = f.read()
        headers[kind] = text.splitlines()[0]
        manifests[kind] = yaml.safe_load(text)
    return manifests, headers


class WingetManifest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        product = os.path.join(cls.scratch.name, "product")
        os.makedirs(os.path.join(product, "0.1.7"))
        for name in ("pvlauncher.exe", "uninstall.exe", "0.1.7/version.txt"):
            with open(os.path.join(product, name), "w") as f:
                f.write(name)
        cls.installer = os.path.join(cls.scratch.name, "plovix-0.1.7-x64.exe")
        cls.folder = os.path.join(cls.scratch.name, "manifests", "t", "Tavrenco", "Plovix", "0.1.7")
        result = subprocess.run(["bash", MAKE_INSTALLER, "--arch", "x64", "--package", product,
                                 "--out", cls.installer, "--winget-manifest", cls.folder, "--installer-url", URL],
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise AssertionError(f"make-installer failed: {result.stderr[-2000:]}")
        cls.manifests, cls.headers = read_manifests(cls.folder)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_three_files_named_as_the_repository_names_them(self):
        self.assertEqual(sorted(os.listdir(self.folder)), ["Tavrenco.Plovix.installer.yaml",
                                                          "Tavrenco.Plovix.locale.zh-CN.yaml",
                                                          "Tavrenco.Plovix.yaml"])
        for kind, header in self.headers.items():
            self.assertEqual(header, "# yaml-language-server: $schema=https://aka.ms/winget-manifest."
                                     f"{kind.lower()}.1.10.0.schema.json")

    def test_the_schema_holds(self):
        self.assertEqual(problems_of(self.manifests), [])

    def test_what_it_says_of_the_installer(self):
        installer = self.manifests["installer"]
        self.assertEqual((installer["PackageIdentifier"], installer["PackageVersion"]), ("Tavrenco.Plovix", "0.1.7"))
        [entry] = installer["Installers"]
        with open(self.installer, "rb") as f:
            self.assertEqual(entry["InstallerSha256"], hashlib.sha256(f.read()).hexdigest().upper())
        self.assertEqual(entry["InstallerUrl"], URL)
        expected = {"Architecture": "x64", "InstallerType": "exe", "Scope": "machine",
                    "ElevationRequirement": "elevatesSelf", "ProductCode": "Plovix"}
        self.assertEqual({key: entry.get(key) for key in expected}, expected)
        self.assertEqual(entry["InstallerSwitches"], {"Silent": "/S", "SilentWithProgress": "/S",
                                                      "InstallLocation": '"/DIR=<INSTALLPATH>"',
                                                      "Log": '"/LOG=<LOGPATH>"'})
        # What the installer records under the Uninstall key Plovix.
        self.assertEqual(entry["AppsAndFeaturesEntries"], [{"DisplayName": "Plovix 0.1.7", "Publisher": "Tavrenco",
                                                            "ProductCode": "Plovix"}])
        self.assertEqual((self.manifests["defaultLocale"]["Publisher"],
                          self.manifests["defaultLocale"]["PackageName"]), ("Tavrenco", "Plovix"))

    def test_every_documented_exit_code(self):
        [entry] = self.manifests["installer"]["Installers"]
        responses = {code["InstallerReturnCode"]: code["ReturnResponse"] for code in entry["ExpectedReturnCodes"]}
        # 0 is the one success, which winget knows without being told.
        self.assertNotIn("InstallerSuccessCodes", entry)
        self.assertEqual(set(responses) | {0}, documented_exit_codes())
        self.assertEqual(responses, {1618: "installInProgress", 1620: "contactSupport", 1603: "contactSupport",
                                     112: "diskFull", 267: "invalidParameter", 1639: "invalidParameter",
                                     1622: "invalidParameter", 1638: "downgrade"})

    def test_the_check_finds_what_breaks_the_schema(self):
        def installer_entry(m):
            return m["installer"]["Installers"][0]
        breakages = {
            "a required field missing": lambda m: m["version"].pop("DefaultLocale"),
            "a field the schema does not know": lambda m: m["defaultLocale"].__setitem__("Homepage", "x"),
            "an identifier without a publisher": lambda m: [m[k].__setitem__("PackageIdentifier", "Plovix")
                                                            for k in m],
            "another schema version": lambda m: m["version"].__setitem__("ManifestVersion", "1.9.0"),
            "a publisher of one letter": lambda m: m["defaultLocale"].__setitem__("Publisher", "T"),
            "no architecture": lambda m: installer_entry(m).pop("Architecture"),
            "an unknown installer type": lambda m: installer_entry(m).__setitem__("InstallerType", "setup"),
            "no installer type anywhere": lambda m: installer_entry(m).pop("InstallerType"),
            "a hash that is none": lambda m: installer_entry(m).__setitem__("InstallerSha256", "ABC"),
            "an ftp URL": lambda m: installer_entry(m).__setitem__("InstallerUrl", "ftp://downloads.example/a"),
            "a switch the schema does not know": lambda m: installer_entry(m)["InstallerSwitches"].__setitem__(
                "Quiet", "/S"),
            "an empty switch": lambda m: installer_entry(m)["InstallerSwitches"].__setitem__("Silent", ""),
            "0 as an expected code": lambda m: installer_entry(m)["ExpectedReturnCodes"][0].__setitem__(
                "InstallerReturnCode", 0),
            "a response winget does not have": lambda m: installer_entry(m)["ExpectedReturnCodes"][0].__setitem__(
                "ReturnResponse", "packageDamaged"),
            "DisplayVersion repeating the version": lambda m: installer_entry(m)["AppsAndFeaturesEntries"][0]
            .__setitem__("DisplayVersion", "0.1.7"),
            "files of two versions": lambda m: m["installer"].__setitem__("PackageVersion", "0.1.8"),
        }
        for case, breakage in breakages.items():
            with self.subTest(case=case):
                manifests = copy.deepcopy(self.manifests)
                breakage(manifests)
                self.assertNotEqual(problems_of(manifests), [])

    def test_x86_installer(self):
        folder = os.path.join(self.scratch.name, "x86")
        subprocess.run([sys.executable, GENERATOR, "--installer", self.installer, "--arch", "x86", "--version", "0.1.7",
                        "--installer-url", URL, "--out", folder], check=True)
        manifests, _ = read_manifests(folder)
        self.assertEqual(problems_of(manifests), [])
        self.assertEqual(manifests["installer"]["Installers"][0]["Architecture"], "x86")

    def test_a_manifest_needs_the_installers_url(self):
        product = os.path.join(self.scratch.name, "product")
        never = os.path.join(self.scratch.name, "never")
        for case, args, words in (
                ("a manifest without a URL", ["--winget-manifest", never], "--winget-manifest needs --installer-url"),
                ("a URL that is no http(s) one", ["--winget-manifest", never, "--installer-url", "downloads.example/a"],
                 "--winget-manifest needs --installer-url"),
                ("a URL without a manifest", ["--installer-url", URL], "give --winget-manifest <folder> too")):
            with self.subTest(case=case):
                result = subprocess.run(["bash", MAKE_INSTALLER, "--arch", "x64", "--package", product,
                                         "--out", never + ".exe", *args], capture_output=True, text=True)
                self.assertEqual(result.returncode, 1)
                self.assertIn(words, result.stderr)
                self.assertFalse(os.path.exists(never) or os.path.exists(never + ".exe"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
